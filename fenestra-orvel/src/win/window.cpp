#include "fenestra/window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>
#include <vector>

#include "fenestra-orvel/src/cursor.hpp"
#include "fenestra-orvel/src/report.hpp"
#include "fenestra-orvel/src/win/drop_target.hpp"
#include "fenestra-orvel/src/win/keyboard_win32.hpp"
#include "fenestra-orvel/src/win/window_state.hpp"
#include "fenestra-orvel/src/wrappers/win32/dpi_scope.hpp"
#include "fenestra-orvel/src/wrappers/win32/error.hpp"
#include "fenestra-orvel/src/wrappers/win32/srw_lock.hpp"
#include "fenestra-orvel/src/wrappers/win32/wide.hpp"
#include "fenestra/error.hpp"

namespace fenestra {

namespace detail {

namespace {

// Null stands for timeSetEvent. Constant initialisation makes it valid before any dynamic
// initialiser runs.
constinit std::atomic<MultimediaTimerStart> g_timer_start{nullptr};

// How long a close waits for the thread that owns the window.
constexpr UINT kForeignCloseTimeoutMs = 2000;

// Every window of the process whose state is alive, for close_all_windows.
class OpenWindows {
public:
    void add(HWND hwnd) {
        const std::lock_guard guard(lock_);
        windows_.push_back(hwnd);
    }
    void remove(HWND hwnd) noexcept {
        const std::lock_guard guard(lock_);
        std::erase(windows_, hwnd);
    }
    std::vector<HWND> list() {
        const std::lock_guard guard(lock_);
        return windows_;
    }

private:
    win32::SrwLock lock_;
    std::vector<HWND> windows_;
};

constinit OpenWindows g_open_windows;

// Marks a cell in use for a scope.
class InUse {
public:
    // Does not test the flag: callers check it first, because a second InUse on the same flag
    // would clear it while the outer scope still runs. The destructor also clears it when the
    // scope is left by an exception.
    explicit InUse(bool& flag) : flag_(flag) { flag_ = true; }
    ~InUse() { flag_ = false; }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    bool& flag_;
};

// Counts the messages of a window being handled for a scope.
class Nesting {
public:
    explicit Nesting(int& depth) : depth_(depth) { ++depth_; }
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

private:
    int& depth_;
};

// Win32 takes signed lengths: 3000000000 becomes 2147483647 here, where a plain cast would turn
// negative.
int window_length(std::uint32_t length) {
    return static_cast<int>(std::min<std::uint32_t>(length, INT_MAX));
}

// AdjustWindowRectEx of the client size, then a resize without moving.
void resize_client(WindowState& state, PhysicalSize size) {
    RECT rect{0, 0, window_length(size.width), window_length(size.height)};
    AdjustWindowRectEx(&rect, state.style, FALSE, 0);
    // SWP_NOMOVE and SWP_NOZORDER make the position and the insert-after argument ignored. The
    // call sends WM_SIZE before it returns, so wnd_proc is entered again from here.
    SetWindowPos(state.hwnd, state.hwnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOMOVE);
}

// Runs on the timer's thread, so it touches just the record. The exchange lets one frame message
// wait at a time: if the window is busy for 50 ms, the first tick posts and the following ones
// find the flag set and do nothing, so frames don't pile up in the queue.
void CALLBACK frame_timer_callback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) noexcept {
    auto* record = reinterpret_cast<FrameClockRecord*>(user);
    if (!record->pending->exchange(true, std::memory_order_acq_rel)) {
        if (!PostMessageW(record->hwnd, kFrameMessage, 0, 0)) {
            record->pending->store(false, std::memory_order_release);  // nothing waits: the next tick posts
        }
    }
}

// Prefers the multimedia timer and falls back to a window timer when it can't be started. Either
// way stop_frame_clock undoes it, guided by timer_id and window_timer.
void start_frame_clock(WindowState& state) {
    auto record = std::make_unique<FrameClockRecord>(FrameClockRecord{state.frame_pending, state.hwnd});
    // The timer keeps the record's raw address. TIME_KILL_SYNCHRONOUS is what allows the record to
    // be freed right after timeKillEvent.
    const UINT id = multimedia_timer_start()(kFramePeriodMs, 1, &frame_timer_callback,
                                             reinterpret_cast<DWORD_PTR>(record.get()),
                                             TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    if (id != 0) {
        state.timer_id = id;
        // Moving the unique_ptr leaves the record at the same address, so a tick that has already
        // come is unaffected.
        state.timer_record = std::move(record);
        return;
    }
    record.reset();
    // Without a callback the ticks arrive as WM_TIMER on the window's own thread, so no record is
    // needed.
    SetTimer(state.hwnd, kFallbackTimerId, kFramePeriodMs, nullptr);
    state.window_timer = true;
}

// Makes the state without a handler; the build closure stays in init for on_window_created. The
// keyboard starts with the layout of the current thread.
std::unique_ptr<WindowState> window_init(HWND hwnd, WindowInit& init) {
    auto state = std::make_unique<WindowState>(hwnd, init.options.scale, init.physical, init.scale,
                                               init.window_class, init.alive);
    state->keyboard = std::make_unique<KeyboardState>(std::make_unique<Win32KeyboardPlatform>(hwnd),
                                                      reinterpret_cast<std::uintptr_t>(GetKeyboardLayout(0)));
    return state;
}

void on_window_created(WindowState& state, WindowInit& init, const std::weak_ptr<WindowData>& cell) {
    state.hook = KeyboardHook::instance().register_window(state.hwnd);

    // The window was created per-monitor aware (open_child), so it reports its
    // own monitor's DPI.
    bool size_changed = false;
    if (state.policy.kind == ScalePolicy::Kind::System) {
        const UINT dpi = GetDpiForWindow(state.hwnd);
        const double scale = dpi != 0 ? static_cast<double>(dpi) / 96.0 : state.scale;
        if (scale != state.scale) {
            state.scale = scale;
            state.physical = physical_size(init.options.width, init.options.height, scale);
            size_changed = true;
        }
    }

    state.drop_target = win32::ComRef<DropTarget>::adopt(new DropTarget(cell));
    state.ole = std::make_unique<win32::OleSession>();
    state.drag_drop_registered = SUCCEEDED(RegisterDragDrop(state.hwnd, state.drop_target.get()));

    if (size_changed) {
        resize_client(state, state.physical);
        if (state.handler && !state.handler_in_use) {
            state.send(WindowEvent{window::Resized{window_metrics(state.physical, state.scale)}});
        }
    }

    if (!init.build) {
        fail("window handler build closure is missing");
    }
    if (state.handler_in_use) {
        fail("window handler is already in use");
    }
    Window window(state);
    HandlerBuilder build = std::move(init.build);
    state.handler = build(window);

    start_frame_clock(state);
    g_open_windows.add(state.hwnd);
}

void initialize(WindowData& data, HWND hwnd) {
    if (!data.init) {
        fail("WindowData is already initialized");
    }
    WindowInit init = std::move(*data.init);
    data.init.reset();
    if (data.state) {
        fail("internal error: entered unreachable code: WindowData is already initialized");
    }
    data.state = window_init(hwnd, init);
    on_window_created(*data.state, init, data.weak_from_this());
}

LRESULT on_create(HWND hwnd, LPARAM lparam) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* raw = create != nullptr ? static_cast<WindowData*>(create->lpCreateParams) : nullptr;
    if (raw == nullptr) {
        return -1;
    }
    // The raw pointer is valid here because open_child holds its own shared_ptr until
    // CreateWindowExW returns.
    const std::shared_ptr<WindowData> data = raw->shared_from_this();
    try {
        // This heap-held copy is the window's own reference; on_nc_destroy deletes it.
        auto* own = new std::shared_ptr<WindowData>(data);
        // SetWindowLongPtrW returns the previous value, which is 0 here on success too, so only
        // the last error, cleared first, can show a failure. In that case nothing points to the
        // copy and it is deleted at once.
        SetLastError(0);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(own));
        if (GetLastError() != 0) {
            delete own;
            return -1;
        }
        initialize(*data, hwnd);
        return 0;
    } catch (...) {
        // Reaches the opener through open_child, never through the system's frames.
        data->creation_failure = std::current_exception();
        return -1;
    }
}

// Stops what could still call into the window: the frame clock and OLE drags.
void stop_window(WindowData& data) {
    // Both WM_DESTROY and WM_NCDESTROY lead here; the second call does nothing.
    if (data.destroyed) {
        return;
    }
    // Set first, so that messages sent during the teardown go to DefWindowProcW and not to the
    // handler.
    data.destroyed = true;
    if (WindowState* state = data.state.get()) {
        state->stop_frame_clock();
        if (state->drag_drop_registered) {
            // Done here, not in ~WindowState, because it needs a live HWND and the state can
            // outlast the window while someone holds the data.
            RevokeDragDrop(state->hwnd);
            state->drag_drop_registered = false;
        }
    }
}

void on_destroy(HWND hwnd) {
    if (const auto data = window_data(hwnd)) {
        stop_window(*data);
    }
}

// The window's own reference goes on the window's last message; WM_DESTROY
// is skipped when WM_CREATE refused the window.
void on_nc_destroy(HWND hwnd) {
    auto* own = reinterpret_cast<std::shared_ptr<WindowData>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (own == nullptr) {
        return;
    }
    stop_window(**own);
    // Cleared before the delete, so window_data returns null for later messages instead of
    // following a freed pointer. The state goes with the last reference, which may be one held by
    // a wnd_proc call further up the stack.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    delete own;
}

// Moves the window to the rectangle the system suggests and reports the change. The empty result
// lets DefWindowProcW see the message as well.
std::optional<LRESULT> on_dpi_changed(WindowState& state, WPARAM wparam, LPARAM lparam) {
    const auto* suggested = reinterpret_cast<const RECT*>(lparam);
    if (suggested == nullptr) {
        return std::nullopt;
    }
    const int w = suggested->right - suggested->left;
    const int h = suggested->bottom - suggested->top;
    // Clamped before the cast: a width of -1 would otherwise become 4294967295.
    const PhysicalSize size{static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
    // The nested WM_SIZE stores the new size: compare with the size before.
    const PhysicalSize before = state.physical;
    const double old_scale = state.scale;
    if (state.policy.kind == ScalePolicy::Kind::System) {
        const UINT dpi = LOWORD(wparam);
        if (dpi != 0) {
            // Stored before SetWindowPos, so the nested WM_SIZE reports its metrics with the new
            // scale. 192 DPI gives 2.0; a fixed policy keeps its own scale.
            state.scale = static_cast<double>(dpi) / 96.0;
        }
    }
    SetWindowPos(state.hwnd, nullptr, suggested->left, suggested->top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    // A new scale with an unchanged pixel size is still reported, since the logical size differs.
    if (size == before && state.scale == old_scale) {
        return std::nullopt;
    }
    state.physical = size;
    state.send(WindowEvent{window::Resized{window_metrics(size, state.scale)}});
    return std::nullopt;
}

std::optional<LRESULT> handle_window_message(WindowState& state, HWND hwnd, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
    switch (message) {
        case kFrameMessage:
            state.frame_pending->store(false, std::memory_order_release);
            state.call_frame();
            return 0;
        case WM_TIMER:
            if (wparam == kFallbackTimerId) {
                state.call_frame();
            }
            return 0;
        case WM_SIZE: {
            const PhysicalSize size{LOWORD(lparam), HIWORD(lparam)};
            if (size != state.physical) {
                state.physical = size;
                state.send(WindowEvent{window::Resized{window_metrics(size, state.scale)}});
            }
            return std::nullopt;
        }
        case WM_SETFOCUS:
            state.send(WindowEvent{window::Focused{}});
            return std::nullopt;
        case WM_KILLFOCUS:
            state.send(WindowEvent{window::Unfocused{}});
            return std::nullopt;
        case WM_CLOSE:
            state.send(WindowEvent{window::WillClose{}});
            return DefWindowProcW(hwnd, message, wparam, lparam);
        case WM_DPICHANGED:
            return on_dpi_changed(state, wparam, lparam);
        case WM_SETCURSOR:
            if (LOWORD(lparam) == HTCLIENT) {
                const std::optional<std::uint16_t> idc = cursor_to_idc(state.cursor);
                SetCursor(idc ? LoadCursorW(nullptr, MAKEINTRESOURCEW(*idc)) : nullptr);
                return 1;
            }
            return std::nullopt;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
        case WM_INPUTLANGCHANGE: {
            std::optional<KeyboardEvent> event;
            if (!state.keyboard_in_use) {
                const InUse busy(state.keyboard_in_use);
                event = state.keyboard->translate(message, wparam, static_cast<std::uintptr_t>(lparam));
            }
            if (event) {
                state.send(ShellEvent{std::move(*event)});
            }
            if (message == WM_SYSKEYDOWN) {
                return std::nullopt;  // the system keeps its menu keys
            }
            return message == WM_INPUTLANGCHANGE ? 1 : 0;
        }
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
            handle_mouse_message(state, message, wparam, lparam);
            return std::nullopt;
        case WM_MOUSELEAVE:
            state.mouse_outside = true;
            state.send(MouseEvent{mouse::CursorLeft{}});
            return 0;
        case WM_CAPTURECHANGED:
            // Another window took the capture (a modal dialog, a host drag):
            // the buttons counted here will never see their release.
            if (reinterpret_cast<HWND>(lparam) != hwnd) {
                release_pressed_buttons(state);
            }
            return std::nullopt;
        case WM_CANCELMODE:
            release_pressed_buttons(state);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// pop has cleared its flag before a task runs. That matters because SetFocus and resize_client
// send messages at once, and the handler may queue further tasks from them; the loop takes those
// too. A resize uses the scale at this moment, not the one when it was queued.
void run_tasks(WindowState& state) {
    while (const std::optional<WindowTask> task = state.tasks.pop()) {
        if (task->kind == WindowTask::Kind::Focus) {
            SetFocus(state.hwnd);
        } else {
            resize_client(state, physical_size(task->width, task->height, state.scale));
        }
    }
}

}  // namespace

void TaskQueue::push(const WindowTask& task) {
    if (in_use_) {
        fail("window task queue is already in use");
    }
    const InUse busy(in_use_);
    tasks_.push_back(task);
}

std::optional<WindowTask> TaskQueue::pop() {
    if (in_use_) {
        fail("window task queue is already in use");
    }
    const InUse busy(in_use_);
    if (tasks_.empty()) {
        return std::nullopt;
    }
    const WindowTask task = tasks_.front();
    tasks_.pop_front();
    return task;
}

WindowState::WindowState(HWND hwnd_in, ScalePolicy policy_in, PhysicalSize physical_in, double scale_in,
                         std::shared_ptr<win32::WindowClass> window_class_in,
                         std::shared_ptr<std::atomic<bool>> alive_in)
    : hwnd(hwnd_in),
      policy(policy_in),
      physical(physical_in),
      scale(scale_in),
      frame_pending(std::make_shared<std::atomic<bool>>(false)),
      alive(std::move(alive_in)),
      window_class(std::move(window_class_in)) {}

WindowState::~WindowState() {
    g_open_windows.remove(hwnd);
    stop_frame_clock();
    keyboard.reset();
    handler.reset();
    tasks = TaskQueue();
    frame_pending.reset();
    if (alive) {
        alive->store(false, std::memory_order_release);
    }
    hook.reset();
    drop_target.reset();
    ole.reset();
    window_class.reset();
}

// May be called repeatedly; stop_window and the destructor both do. The record is freed only after
// timeKillEvent, and waiting there can't deadlock, since the callback just posts and never waits
// for this thread.
void WindowState::stop_frame_clock() {
    if (timer_id != 0) {
        timeKillEvent(timer_id);  // waits for a running callback
        timer_id = 0;
    }
    timer_record.reset();
    if (window_timer) {
        KillTimer(hwnd, kFallbackTimerId);
        window_timer = false;
    }
}

void WindowState::call_frame() {
    if (!handler || handler_in_use) {
        return;
    }
    const InUse busy(handler_in_use);
    Window window(*this);
    handler->on_frame(window);
}

// std::nullopt means the event was dropped, as opposed to any status the handler returns. The busy
// flag lives in the state, so the state must outlive the call; wnd_proc ensures that by holding
// the data.
std::optional<EventStatus> WindowState::send(const ShellEvent& event) {
    if (!handler || handler_in_use) {
        return std::nullopt;
    }
    const InUse busy(handler_in_use);
    Window window(*this);
    return handler->on_event(window, event);
}

// Null before WM_CREATE has stored the reference and after WM_NCDESTROY. The returned copy keeps
// the data alive for the caller.
std::shared_ptr<WindowData> window_data(HWND hwnd) {
    auto* own = reinterpret_cast<std::shared_ptr<WindowData>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return own != nullptr ? *own : nullptr;
}

void destroy_window(HWND hwnd) {
    if (const std::shared_ptr<WindowData> data = window_data(hwnd)) {

        if (data->destroyed) {
            return;
        }
        if (data->depth > 0) {
            data->close_requested = true;
            return;
        }
        // DestroyWindow sends messages of its own (WM_SHOWWINDOW, focus):
        // they must not start another destruction.
        data->close_requested = false;
    }
    // WM_DESTROY and WM_NCDESTROY run inside: the frame clock stops, the
    // handler goes (and with it whatever it owns), and the system drops
    // every message still queued for the window.
    DestroyWindow(hwnd);
    win32::release_deferred_classes();
}

MultimediaTimerStart multimedia_timer_start() {
    const MultimediaTimerStart start = g_timer_start.load(std::memory_order_acquire);
    return start != nullptr ? start : &timeSetEvent;
}

void set_multimedia_timer_start(MultimediaTimerStart start) { g_timer_start.store(start, std::memory_order_release); }

LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    try {
        switch (message) {
            case WM_CREATE:
                return on_create(hwnd, lparam);
            case WM_DESTROY:
                if (GetWindowLongPtrW(hwnd, GWLP_USERDATA) == 0) {
                    return DefWindowProcW(hwnd, message, wparam, lparam);
                }
                on_destroy(hwnd);
                return 0;
            case WM_NCDESTROY:
                on_nc_destroy(hwnd);
                return DefWindowProcW(hwnd, message, wparam, lparam);
            default:
                break;
        }
        const std::shared_ptr<WindowData> data = window_data(hwnd);  // held for the whole message
        if (!data || !data->state || data->destroyed) {
            return DefWindowProcW(hwnd, message, wparam, lparam);
        }
        LRESULT answer = 0;
        {
            const Nesting nesting(data->depth);
            if (message == kCloseMessage) {
                data->close_requested = true;
            } else {
                WindowState& state = *data->state;
                const std::optional<LRESULT> result = handle_window_message(state, hwnd, message, wparam, lparam);
                if (!data->destroyed) {
                    run_tasks(state);
                    flush_unreported_releases(state);
                }
                answer = result ? *result : DefWindowProcW(hwnd, message, wparam, lparam);
            }
        }
        // A close asked for while a message of this window was being
        // handled: the handler is off the stack now.
        if (data->depth == 0 && data->close_requested && !data->destroyed) {
            destroy_window(hwnd);
        }
        return answer;
    } catch (...) {
        report_failure("window procedure", std::current_exception());
        return message == WM_CREATE ? -1 : 0;
    }
}

}  // namespace detail

std::string debug_string(const RawWindowHandle& handle) {
    return fmt::format("RawWindowHandle {{ kind: {}, handle: {} }}", handle.kind, fmt::ptr(handle.handle));
}

void WindowHandle::close() {
    if (!open_) {
        return;
    }
    open_ = false;
    // A handle value can be reused once the window is gone: close only ours.
    if (is_alive()) {
        close_window(static_cast<HWND>(hwnd_));
    }
}

void close_window(void* window) {
    HWND hwnd = static_cast<HWND>(window);
    const DWORD owner = GetWindowThreadProcessId(hwnd, nullptr);
    if (owner == 0) {
        return;
    }
    if (owner == GetCurrentThreadId()) {
        detail::destroy_window(hwnd);
        return;
    }
    // Only the owning thread can destroy a window: it does so on the close
    // message, and the call waits for that (the owner must read its
    // messages; a hung one is not waited for).
    DWORD_PTR ignored = 0;
    if (SendMessageTimeoutW(hwnd, detail::kCloseMessage, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                            detail::kForeignCloseTimeoutMs, &ignored) == 0) {
        report_warning(fmt::format("the thread that owns window {} did not close it within {} ms ({}); it "
                                   "closes when that thread reads its messages",
                                   fmt::ptr(window), detail::kForeignCloseTimeoutMs, win32::last_error_text()));
    }
}

void close_all_windows() {
    for (HWND hwnd : detail::g_open_windows.list()) {
        if (IsWindow(hwnd)) {
            close_window(hwnd);
        }
    }
    win32::release_deferred_classes();
}

WindowHandle Window::open_child(RawWindowHandle parent, WindowOptions options, HandlerBuilder build) {
    if (parent.kind != RawWindowHandle::kWin32) {
        fail("unsupported parent handle " + debug_string(parent));
    }
    const double scale = options.scale.kind == ScalePolicy::Kind::Fixed ? options.scale.scale : 1.0;
    const PhysicalSize physical = physical_size(options.width, options.height, scale);
    auto alive = std::make_shared<std::atomic<bool>>(true);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (instance == nullptr) {
        fail("Failed to get HInstance pointer: GetModuleHandleW failed: " + win32::last_error_text());
    }
    win32::ClassRegistration registration = win32::register_window_class(instance, &detail::wnd_proc);
    if (!registration.record) {
        fail("RegisterClassW failed: " + win32::system_error_text(registration.error));
    }

    const std::wstring title = win32::to_wide(options.title);
    const ATOM atom = registration.record->atom();
    auto data = std::make_shared<detail::WindowData>();
    data->init = detail::WindowInit{std::move(options), physical, scale, std::move(registration.record), alive,
                                    std::move(build)};

    HWND hwnd = nullptr;
    DWORD error = 0;
    {
        // Only this window becomes per-monitor aware; the host's process and
        // thread keep their own awareness.
        const win32::ThreadDpiAwarenessScope dpi(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
        hwnd = CreateWindowExW(0, MAKEINTATOM(atom), title.c_str(), detail::kWindowStyle, 0, 0,
                               detail::window_length(physical.width), detail::window_length(physical.height),
                               static_cast<HWND>(parent.handle), nullptr, instance, data.get());
        error = GetLastError();
    }
    if (hwnd == nullptr) {
        if (data->creation_failure) {
            std::rethrow_exception(data->creation_failure);
        }
        fail("CreateWindowExW failed: " + win32::system_error_text(error));
    }
    PostMessageW(hwnd, WM_SHOWWINDOW, 0, 0);
    return WindowHandle(hwnd, std::move(alive));
}

// Queued because handlers call this while marked busy: an immediate SetFocus would send
// WM_SETFOCUS at once and its Focused event would be dropped.
void Window::focus() { state_.tasks.push(detail::WindowTask{detail::WindowTask::Kind::Focus, 0.0, 0.0}); }

void Window::resize(double logical_width, double logical_height) {
    state_.tasks.push(detail::WindowTask{detail::WindowTask::Kind::Resize, logical_width, logical_height});
}

// GetFocus knows just the calling thread's focus, so this is false on other threads and when a
// child of the window has it.
bool Window::has_focus() const { return GetFocus() == state_.hwnd; }

RawWindowHandle Window::raw_window_handle() const { return RawWindowHandle::win32(state_.hwnd); }

bool window_hidden_or_minimized(RawWindowHandle handle) {
    if (handle.kind != RawWindowHandle::kWin32) {
        return false;
    }
    HWND hwnd = static_cast<HWND>(handle.handle);
    // IsWindowVisible is also false when a parent is hidden, while IsIconic looks at this window
    // alone.
    return hwnd == nullptr || !IsWindowVisible(hwnd) || IsIconic(hwnd);
}

}  // namespace fenestra
