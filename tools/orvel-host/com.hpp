#pragma once
// Counted references to interface objects, and the reference count shared by
// the host's own objects.

#include <atomic>
#include <cstddef>
#include <utility>

#include "orvel/vst3/abi/funknown.hpp"

namespace orvel::host {

namespace abi = orvel::vst3::abi;

// Owns one reference of an interface object.
template <class I>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}

    // Takes over a reference the caller already holds.
    static ComPtr adopt(I* object) noexcept {
        ComPtr p;
        p.object_ = object;
        return p;
    }

    // Adds a reference of its own.
    static ComPtr share(I* object) noexcept {
        if (object != nullptr) {
            object->addRef();
        }
        return adopt(object);
    }

    ComPtr(const ComPtr& other) noexcept : object_(other.object_) {
        if (object_ != nullptr) {
            object_->addRef();
        }
    }
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() noexcept {
        if (I* object = std::exchange(object_, nullptr)) {
            object->release();
        }
    }

    // Gives the reference up without releasing it.
    I* detach() noexcept { return std::exchange(object_, nullptr); }

    I* get() const noexcept { return object_; }
    I* operator->() const noexcept { return object_; }
    I& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    I* object_ = nullptr;
};

// A new host object holding the creation reference.
template <class T, class... Args>
ComPtr<T> make_object(Args&&... args) {
    return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

// Reference count of a host object: starts at 1 (the creation reference).
class RefCount {
public:
    abi::uint32 add() noexcept { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The new count; 0 means that the caller deletes the object.
    abi::uint32 drop() noexcept { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    abi::uint32 value() const noexcept { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<abi::uint32> count_{1};
};

// addRef and release of a heap-allocated host object of final class `Self`
// whose interfaces all derive from FUnknown; queryInterface stays the class's.
#define ORVEL_HOST_REFCOUNTED(Self)                                            \
public:                                                                        \
    ::orvel::vst3::abi::uint32 ORVEL_VST3_API addRef() override { return refs_.add(); } \
    ::orvel::vst3::abi::uint32 ORVEL_VST3_API release() override {             \
        const ::orvel::vst3::abi::uint32 n = refs_.drop();                     \
        if (n == 0) {                                                          \
            delete static_cast<Self*>(this);                                   \
        }                                                                      \
        return n;                                                              \
    }                                                                          \
    ::orvel::vst3::abi::uint32 ref_count() const noexcept { return refs_.value(); } \
                                                                               \
private:                                                                       \
    ::orvel::host::RefCount refs_

// Asks `object` for interface U; null when refused.
template <class U, class T>
ComPtr<U> query(T* object) {
    if (object == nullptr) {
        return {};
    }
    void* out = nullptr;
    if (!abi::is_ok(object->queryInterface(U::iid.data(), &out)) || out == nullptr) {
        return {};
    }
    return ComPtr<U>::adopt(static_cast<U*>(out));
}

// Stores `object` (with a reference added) into *obj when the identifier is
// `I`'s; answers whether it did.
template <class I, class T>
bool answer_interface(const char* iid, T* object, void** obj) noexcept {
    if (!I::iid.matches(iid)) {
        return false;
    }
    I* facet = object;
    facet->addRef();
    *obj = facet;
    return true;
}

}  // namespace orvel::host
