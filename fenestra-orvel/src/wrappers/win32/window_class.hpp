#pragma once
// A window class of its own for every window: "Fenestra-" and a fresh UUID,
// unregistered when the last reference to the record goes.

#include <memory>
#include <string>

#include "fenestra-orvel/src/wrappers/win32/win32.hpp"

namespace fenestra::win32 {

class WindowClass {
public:
    WindowClass(ATOM atom, HINSTANCE instance, std::wstring name)
        : atom_(atom), instance_(instance), name_(std::move(name)) {}
    ~WindowClass();
    WindowClass(const WindowClass&) = delete;
    WindowClass& operator=(const WindowClass&) = delete;

    ATOM atom() const { return atom_; }
    HINSTANCE instance() const { return instance_; }
    const std::wstring& name() const { return name_; }

private:
    ATOM atom_;
    HINSTANCE instance_;
    std::wstring name_;
};

struct ClassRegistration {
    std::shared_ptr<WindowClass> record;  // null on failure
    DWORD error = 0;
};

// Unregisters the classes whose last reference went while one of their
// windows still existed (inside its own destruction).
void release_deferred_classes() noexcept;

// Class style CS_OWNDC, the given procedure, the arrow cursor, no icon, brush
// or menu.
ClassRegistration register_window_class(HINSTANCE instance, WNDPROC procedure);

}  // namespace fenestra::win32
