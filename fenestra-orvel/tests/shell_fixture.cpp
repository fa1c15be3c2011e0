/*
 * Gives the window tests a real parent window, a handler that logs into a HandlerLog shared with
 * the test, and a message loop with a deadline. A test creates a ParentWindow, opens a child with
 * open_recorded and pumps; dispatched messages reach the handler, which appends to the log that
 * the test then reads. Posted messages move only while the thread pumps, so waiting in another way
 * would stall the test. Failure reports collect in one string for the whole process, behind a
 * mutex.
 */
#include "fenestra-orvel/tests/shell_fixture.hpp"

#include <mutex>

#include "fenestra-orvel/src/report.hpp"

namespace fenestra::test {

namespace {

std::mutex g_report_lock;
std::string g_reports;

void collect(std::string_view text) {
    const std::lock_guard guard(g_report_lock);
    g_reports.append(text);
}

// Counts the handler calls in progress. A call entered at depth 1 adds one to `reentered`. The
// destructor lowers the depth even when a test's callback throws, so the next call does not look
// nested.
struct Depth {
    explicit Depth(HandlerLog& log) : log_(log) {
        if (log_.depth > 0) {
            ++log_.reentered;
        }
        ++log_.depth;
    }
    ~Depth() { --log_.depth; }
    HandlerLog& log_;
};

const wchar_t kParentClass[] = L"FenestraTestParent";

}  // namespace

std::vector<KeyboardEvent> HandlerLog::keys() const {
    std::vector<KeyboardEvent> out;
    for (const ShellEvent& e : events) {
        if (const auto* k = std::get_if<KeyboardEvent>(&e)) {
            out.push_back(*k);
        }
    }
    return out;
}

std::vector<std::string> HandlerLog::mouse_kinds() const {
    // Indexed by the variant's index: the order must follow the alternatives of MouseEvent, and a
    // new alternative needs a name here.
    static const char* const kNames[] = {"Moved",   "Pressed", "Released", "Wheel",   "Entered",
                                         "Left",    "DragEntered", "DragMoved", "DragLeft", "DragDropped"};
    std::vector<std::string> out;
    for (const ShellEvent& e : events) {
        if (const auto* m = std::get_if<MouseEvent>(&e)) {
            out.emplace_back(kNames[m->index()]);
        }
    }
    return out;
}

void RecordingHandler::on_frame(Window& window) {
    const Depth depth(*log_);
    ++log_->frames;
    if (log_->on_frame) {
        log_->on_frame(window);
    }
}

EventStatus RecordingHandler::on_event(Window& window, const ShellEvent& event) {
    const Depth depth(*log_);
    // Logged before the callback runs, so the event is kept even if the callback throws.
    log_->events.push_back(event);
    if (log_->on_event) {
        return log_->on_event(window, event);
    }
    return log_->answer;
}

ParentWindow::ParentWindow(int width, int height) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    // The first parent registers the class and it stays registered; later parents find it and skip
    // this.
    if (!GetClassInfoW(instance, kParentClass, &wc)) {
        wc = WNDCLASSW{};
        wc.lpfnWndProc = &ParentWindow::proc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kParentClass;
        RegisterClassW(&wc);
    }
    // `this` travels as the creation parameter, so `proc` can record messages that arrive before
    // this call returns.
    hwnd_ = CreateWindowExW(0, kParentClass, L"parent", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0,
                            width, height, nullptr, nullptr, instance, this);
    EXPECT_NE(hwnd_, nullptr);
}

ParentWindow::~ParentWindow() {
    destroy();
    // Dispatches what the destruction left in the queue, so it does not spill into the next test.
    pump_for(20ms);
}

void ParentWindow::destroy() {
    if (hwnd_ != nullptr) {
        // Cleared first, because DestroyWindow runs window procedures before it returns; a second
        // destroy() then does nothing.
        HWND hwnd = std::exchange(hwnd_, nullptr);
        DestroyWindow(hwnd);
    }
}

int ParentWindow::count(UINT message) const {
    int n = 0;
    for (const MSG& m : received) {
        n += m.message == message ? 1 : 0;
    }
    return n;
}

LRESULT CALLBACK ParentWindow::proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<ParentWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
        self->received.push_back(MSG{hwnd, message, wparam, lparam, 0, POINT{0, 0}});
        // The window's last message: dropping the pointer keeps `proc` from reaching an object
        // that may be gone.
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        }
    }
    if (message == WM_SYSCOMMAND) {
        return 0;  // recorded, never acted on
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                const MessageObserver& observer) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Sees posted messages only; sent ones go straight to the window procedure inside
            // PeekMessageW.
            if (observer) {
                observer(msg);
            }
            DispatchMessageW(&msg);
            // Tested after each dispatch, so the pump stops at the message that met the condition
            // and leaves the rest queued.
            if (done && done()) {
                return true;
            }
        }
        if (done && done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return done ? done() : true;
        }
        // Wakes after 5 ms even without a message, to notice a condition set by another thread.
        MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

void pump_for(std::chrono::milliseconds duration, const MessageObserver& observer) {
    pump_until({}, duration, observer);
}

WindowOptions options(double width, double height, ScalePolicy scale) {
    WindowOptions o;
    o.scale = scale;
    o.title = "fenestra test";
    o.width = width;
    o.height = height;
    return o;
}

WindowHandle open_recorded(const ParentWindow& parent, const std::shared_ptr<HandlerLog>& log, WindowOptions opts) {
    // The lambda holds its own reference to the log, and on_build runs before the handler exists.
    return Window::open_child(parent.handle(), std::move(opts), [log](Window& window) {
        if (log->on_build) {
            log->on_build(window);
        }
        return std::make_unique<RecordingHandler>(log);
    });
}

HWND hwnd_of(const WindowHandle& handle) { return static_cast<HWND>(handle.hwnd()); }

SIZE client_size(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

std::wstring class_name(HWND hwnd) {
    wchar_t buffer[256] = {};
    const int n = GetClassNameW(hwnd, buffer, 256);
    return std::wstring(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

bool class_registered(const std::wstring& name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    return GetClassInfoExW(GetModuleHandleW(nullptr), name.c_str(), &wc) != 0;
}

ReportCapture::ReportCapture() {
    {
        // Captures share one string, so a new one discards the text of the last. Clearing comes
        // before the sink is set, so no report of this scope is lost.
        const std::lock_guard guard(g_report_lock);
        g_reports.clear();
    }
    set_failure_sink(&collect);
}

ReportCapture::~ReportCapture() { set_failure_sink(nullptr); }

std::string ReportCapture::text() const {
    const std::lock_guard guard(g_report_lock);
    return g_reports;
}

}  // namespace fenestra::test
