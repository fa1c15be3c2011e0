#include "fenestra-orvel/src/wrappers/win32/window_class.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "fenestra-orvel/src/class_name.hpp"
#include "fenestra-orvel/src/wrappers/win32/srw_lock.hpp"
#include "fenestra-orvel/src/wrappers/win32/wide.hpp"
#include "fenestra/error.hpp"

namespace fenestra::win32 {

namespace {

// The system refuses to unregister a class while one of its windows still
// exists, which is the case when the last reference goes inside the window's
// own WM_DESTROY / WM_NCDESTROY. Such classes wait here and are unregistered
// once that window is gone: right after a closing DestroyWindow returns, and
// on the next registration or release otherwise (the host destroying its
// parent window).
struct DeferredClasses {
    SrwLock lock;
    std::vector<std::pair<ATOM, HINSTANCE>> classes;
};

constinit DeferredClasses g_deferred;

bool unregister(ATOM atom, HINSTANCE instance) {
    if (UnregisterClassW(MAKEINTATOM(atom), instance)) {
        return true;
    }
    return GetLastError() != ERROR_CLASS_HAS_WINDOWS;  // any other failure: nothing to retry
}

UuidFields new_uuid() {
    UUID id{};
    const RPC_STATUS status = UuidCreate(&id);
    if (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY) {
        fail("UuidCreate failed");
    }
    UuidFields fields;
    fields.data1 = id.Data1;
    fields.data2 = id.Data2;
    fields.data3 = id.Data3;
    for (std::size_t i = 0; i < 8; ++i) {
        fields.data4[i] = id.Data4[i];
    }
    return fields;
}

}  // namespace

void release_deferred_classes() noexcept {
    const std::lock_guard guard(g_deferred.lock);
    std::erase_if(g_deferred.classes, [](const auto& entry) { return unregister(entry.first, entry.second); });
}

WindowClass::~WindowClass() {
    try {
        if (!unregister(atom_, instance_)) {
            const std::lock_guard guard(g_deferred.lock);
            g_deferred.classes.emplace_back(atom_, instance_);
            return;
        }
        release_deferred_classes();
    } catch (...) {
        // Out of memory while deferring: the class stays registered.
    }
}

ClassRegistration register_window_class(HINSTANCE instance, WNDPROC procedure) {
    release_deferred_classes();
    std::wstring name = to_wide(window_class_name(new_uuid()));
    WNDCLASSW wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = procedure;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = nullptr;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = nullptr;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = name.c_str();
    const ATOM atom = RegisterClassW(&wc);
    if (atom == 0) {
        return ClassRegistration{nullptr, GetLastError()};
    }
    return ClassRegistration{std::make_shared<WindowClass>(atom, instance, std::move(name)), 0};
}

}  // namespace fenestra::win32
