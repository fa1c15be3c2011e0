#pragma once
// Small COM helpers: an owning interface pointer, the thread's OLE session and
// a storage medium that is always released.

#include <utility>

#include "fenestra-orvel/src/wrappers/win32/win32.hpp"

namespace fenestra::win32 {

template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes over one reference.
    static ComRef adopt(T* p) {
        ComRef r;
        r.p_ = p;
        return r;
    }
    // Adds a reference.
    static ComRef share(T* p) {
        if (p != nullptr) {
            p->AddRef();
        }
        return adopt(p);
    }
    ComRef(const ComRef& other) : p_(other.p_) {
        if (p_ != nullptr) {
            p_->AddRef();
        }
    }
    ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComRef() { reset(); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr)) {
            p->Release();
        }
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// OleInitialize for the window's life, balanced by OleUninitialize when it
// succeeded (also when OLE was already initialised on the thread).
class OleSession {
public:
    OleSession() : initialized_(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleSession() {
        if (initialized_) {
            OleUninitialize();
        }
    }
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;

private:
    bool initialized_;
};

// A STGMEDIUM filled by IDataObject::GetData; ReleaseStgMedium runs whenever
// GetData succeeded.
class StgMedium {
public:
    StgMedium() = default;
    StgMedium(const StgMedium&) = delete;
    StgMedium& operator=(const StgMedium&) = delete;
    ~StgMedium() {
        if (held_) {
            ReleaseStgMedium(&medium_);
        }
    }

    HRESULT get_data(IDataObject* data, FORMATETC* format) {
        const HRESULT hr = data->GetData(format, &medium_);
        held_ = SUCCEEDED(hr);
        return hr;
    }
    const STGMEDIUM& medium() const { return medium_; }

private:
    STGMEDIUM medium_{};
    bool held_ = false;
};

}  // namespace fenestra::win32
