/*
 * Runs a top-level host window and reads a window's pixels back through GDI while keeping the
 * thread's message queue moving. wait_for_change joins the two: between captures it pumps a frame,
 * so the window gets a chance to paint. HostWindow hands its own pointer through window creation
 * into the window's user data, where the static procedure finds it again. A handler's exception is
 * parked in close_error_ until close() rethrows it. Windows queues a window's messages to the
 * thread that created it, so pumping and close() belong on that thread.
 */
#include "tools/orvel-host/window.hpp"

#if defined(_WIN32)

#include <algorithm>
#include <set>
#include <utility>

#include <tlhelp32.h>

#include "tools/orvel-host/error.hpp"

namespace orvel::host {

namespace {

constexpr wchar_t kHostClass[] = L"orvel-host-view";

}  // namespace

void pump_for(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    for (;;) {
        MSG msg;
        // The queue is drained before the clock is read, so even a zero duration dispatches what
        // is already pending.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        // Wakes early when a message arrives. With 0.4 ms left the cast gives 0, and the minimum
        // of 1 keeps the loop from spinning.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::max<long long>(left, 1)), QS_ALLINPUT);
    }
}

std::optional<std::vector<DWORD>> process_thread_ids() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const DWORD self = GetCurrentProcessId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    std::vector<DWORD> ids;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot lists the threads of the whole system, whatever process id it was given,
        // hence this filter.
        if (entry.th32OwnerProcessID == self) {
            ids.push_back(entry.th32ThreadID);
        }
    }
    CloseHandle(snapshot);
    return ids;
}

int process_thread_count() {
    const std::optional<std::vector<DWORD>> ids = process_thread_ids();
    return ids ? static_cast<int>(ids->size()) : -1;
}

std::size_t Capture::colours() const {
    std::set<std::uint32_t> seen;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            seen.insert(at(x, y));
        }
    }
    return seen.size();
}

Capture capture(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    Capture c;
    // The rectangle starts zeroed, so a failed GetClientRect also ends in the empty-area error.
    c.width = static_cast<std::uint32_t>(std::max<LONG>(rect.right - rect.left, 0));
    c.height = static_cast<std::uint32_t>(std::max<LONG>(rect.bottom - rect.top, 0));
    if (c.width == 0 || c.height == 0) {
        throw HostError("the editor window has an empty client area");
    }
    HDC source = GetDC(window);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(c.width);
    // A negative height asks for top-down rows. At 32 bits rows have no padding, so pixel (x, y)
    // starts at byte (y * width + x) * 4, as Capture::at expects.
    info.bmiHeader.biHeight = -static_cast<LONG>(c.height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // A failure is only noted here and thrown after both device contexts are released.
    const bool ok = bitmap != nullptr;
    if (ok) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, static_cast<int>(c.width), static_cast<int>(c.height), source, 0, 0, SRCCOPY);
        // GDI may batch drawing calls; the blit must be finished before the bits are read
        // directly.
        GdiFlush();
        const auto* bgra = static_cast<const std::uint8_t*>(bits);
        c.rgba.resize(std::size_t{c.width} * c.height * 4);
        // Swaps blue and red and makes the pixel opaque: bytes 10, 20, 30, 0 become 30, 20, 10,
        // 255.
        for (std::size_t i = 0; i < c.rgba.size(); i += 4) {
            c.rgba[i] = bgra[i + 2];
            c.rgba[i + 1] = bgra[i + 1];
            c.rgba[i + 2] = bgra[i];
            c.rgba[i + 3] = 255;
        }
        // A bitmap must be out of the device context before it can be deleted.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(window, source);
    if (!ok) {
        throw HostError("cannot read the editor window back (CreateDIBSection failed)");
    }
    return c;
}

Capture wait_for_change(HWND window, const Capture& before) {
    Capture now;
    const auto changed = [&] {
        now = capture(window);
        // A single-colour image doesn't count as a frame, even if it differs from `before`.
        return now.colours() > 1 && now.rgba != before.rgba;
    };
    wait_until(changed);
    // wait_until doesn't report whether it timed out, so the last capture is tested again.
    if (!(now.colours() > 1 && now.rgba != before.rgba)) {
        throw HostError("the editor window showed no new frame within 10 s");
    }
    return now;
}

HostWindow::HostWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &HostWindow::procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kHostClass;
    // An already registered class is accepted, so a second window in the process can reuse it.
    if (RegisterClassW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw HostError("cannot register the host's window class");
    }
    hwnd_ = CreateWindowExW(0, kHostClass, L"orvel-host view", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 640,
                            480, nullptr, nullptr, wc.hInstance, this);
    if (hwnd_ == nullptr) {
        throw HostError("cannot create the host's window");
    }
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
}

HostWindow::~HostWindow() {
    // The window goes first, because a class can't be unregistered while a window of it exists.
    DestroyWindow(hwnd_);
    UnregisterClassW(kHostClass, GetModuleHandleW(nullptr));
}

LRESULT CALLBACK HostWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Null until WM_NCCREATE has stored the pointer; WM_GETMINMAXINFO can arrive earlier, so its
    // branch doesn't use it.
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_GETMINMAXINFO) {
        // The host sizes its window to what the view asks, even beyond the
        // screen.
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMaxTrackSize = POINT{32767, 32767};
        return 0;
    }
    if (message == WM_CLOSE && self != nullptr && self->on_close_) {
        // No exception crosses the system's frames.
        try {
            self->on_close_();
        } catch (...) {
            self->close_error_ = std::current_exception();
        }
        // Skipping DefWindowProcW is what keeps the window alive after WM_CLOSE.
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void HostWindow::set_client_size(int width, int height) {
    RECT rect{0, 0, width, height};
    // Grows the client rectangle by the frame: with 8-pixel side borders, 0..640 becomes -8..648,
    // a width of 656.
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(hwnd_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

ViewSize HostWindow::client_size(HWND window) const {
    RECT rect{};
    GetClientRect(window, &rect);
    return ViewSize{static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top)};
}

void HostWindow::close() {
    // Drops an exception left by a WM_CLOSE that was dispatched outside this method.
    close_error_ = nullptr;
    if (PostMessageW(hwnd_, WM_CLOSE, 0, 0) == 0) {
        throw HostError("cannot post WM_CLOSE to the host's window");
    }
    MSG msg;
    if (PeekMessageW(&msg, hwnd_, WM_CLOSE, WM_CLOSE, PM_REMOVE) == 0) {
        throw HostError("the host's WM_CLOSE did not reach its queue");
    }
    DispatchMessageW(&msg);
    if (const std::exception_ptr error = std::exchange(close_error_, nullptr)) {
        std::rethrow_exception(error);
    }
}

}  // namespace orvel::host

#endif
