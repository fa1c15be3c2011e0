// A real render thread on the machine's Vulkan driver. Natively: frames drawn
// offscreen and read back through a sink. Under Wine: a render thread on a
// window shell child window of a test window presents frames (the child's
// pixels, read back with GDI, show them), and a device loss is reported
// through the flag.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvel/canvas/render_thread.hpp"
#include "orvel/canvas/ui_context.hpp"
#include "orvel/canvas/tests/software_driver.hpp"
#include "orvel/core/log.hpp"

#ifdef _WIN32
#include "fenestra-orvel/tests/shell_fixture.hpp"
#endif

namespace {

using namespace std::chrono_literals;
using orvel::canvas::FrameJob;
using orvel::canvas::new_device_lost_flag;
using orvel::canvas::RenderShutdown;
using orvel::canvas::RenderStatus;
using orvel::canvas::RenderThread;
using orvel::canvas::UiContext;

struct Bgr {
    int b, g, r;
};

// A frame of the test UI: a red rectangle at (20, 20)-(120, 80) points on a
// transparent root area, so the thread's black clear shows elsewhere. Two
// toolkit frames are run (the first measures) and the second's output is
// posted with the textures of both.
FrameJob test_frame(UiContext& context, float width, float height, float ppp) {
    orvel::canvas::FrameInput input;
    input.width = width;
    input.height = height;
    input.pixels_per_point = ppp;
    const auto ui = [] {
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(20, 20), ImVec2(120, 80), IM_COL32(220, 30, 30, 255));
        ImGui::SetCursorScreenPos(ImVec2(20, 100));
        ImGui::TextUnformatted("render thread");
    };
    orvel::canvas::FrameOutput first = context.run_frame(input, ui);
    input.time = 1.0 / 60.0;
    orvel::canvas::FrameOutput second = context.run_frame(input, ui);
    first.textures.append(std::move(second.textures));
    FrameJob job;
    job.textures = std::move(first.textures);
    job.primitives = std::move(second.primitives);
    job.pixels_per_point = second.pixels_per_point;
    return job;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The frames a sink received, the newest kept.
struct Received {
    std::mutex mutex;
    int frames = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;

    Bgr at(std::uint32_t x, std::uint32_t y) {
        const std::lock_guard lock(mutex);
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {bgra[i], bgra[i + 1], bgra[i + 2]};
    }
    int count() {
        const std::lock_guard lock(mutex);
        return frames;
    }
};

::testing::AssertionResult close_to(const Bgr& got, const Bgr& want, int tolerance = 3) {
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel (r " << got.r << ", g " << got.g << ", b " << got.b
                                         << "), expected (r " << want.r << ", g " << want.g << ", b " << want.b
                                         << ")";
}

constexpr Bgr kBlack{0, 0, 0};
constexpr Bgr kRed{30, 30, 220};

TEST(OffscreenRenderThread, DrawsFramesAndFollowsResizes) {
    auto received = std::make_shared<Received>();
    const auto sink = [received](std::uint32_t w, std::uint32_t h, const std::uint8_t* bgra, std::size_t pitch) {
        const std::lock_guard lock(received->mutex);
        ++received->frames;
        received->width = w;
        received->height = h;
        received->bgra.resize(std::size_t{w} * h * 4);
        for (std::uint32_t y = 0; y < h; ++y) {
            std::memcpy(received->bgra.data() + std::size_t{y} * w * 4, bgra + y * pitch, std::size_t{w} * 4);
        }
    };
    const auto lost = new_device_lost_flag();
    std::optional<RenderThread> thread =
        RenderThread::spawn_with(orvel::canvas::offscreen_renderer(sink), 400, 300, lost);
    ASSERT_TRUE(thread.has_value());
    ASSERT_TRUE(wait_until([&] { return thread->status() != RenderStatus::starting; }));
    ASSERT_TRUE(thread->take_ready()) << "no GPU: is a Vulkan driver (mesa-vulkan-drivers) installed?";

    UiContext context;
    thread->post_frame(test_frame(context, 400, 300, 1.0f));
    ASSERT_TRUE(wait_until([&] { return received->count() >= 1; }));
    EXPECT_EQ(received->width, 400u);
    EXPECT_EQ(received->height, 300u);
    EXPECT_TRUE(close_to(received->at(70, 50), kRed));
    EXPECT_TRUE(close_to(received->at(200, 50), kBlack));
    EXPECT_TRUE(close_to(received->at(399, 299), kBlack));

    // Twice the pixels per point on a target of twice the size.
    thread->post_resize(800, 600);
    thread->post_frame(test_frame(context, 400, 300, 2.0f));
    ASSERT_TRUE(wait_until([&] { return received->count() >= 2; }));
    EXPECT_EQ(received->width, 800u);
    EXPECT_EQ(received->height, 600u);
    EXPECT_TRUE(close_to(received->at(140, 100), kRed));
    EXPECT_TRUE(close_to(received->at(260, 100), kBlack));

    EXPECT_FALSE(lost->load());
    EXPECT_EQ(shutdown_render_thread(std::move(*thread)), RenderShutdown::joined);
}

#ifndef _WIN32
TEST(WindowRenderThread, NoEditorWindowsNativelyMeansASetupFailure) {
    const auto lost = new_device_lost_flag();
    std::optional<RenderThread> thread = RenderThread::spawn(static_cast<void*>(nullptr), 100, 100, lost);
    ASSERT_TRUE(thread.has_value());
    ASSERT_TRUE(wait_until([&] { return thread->status() != RenderStatus::starting; }));
    EXPECT_EQ(thread->status(), RenderStatus::failed);
    EXPECT_FALSE(lost->load());
}
#endif

#ifdef _WIN32

namespace ft = fenestra::test;

// The child window's handler does nothing: the test drives the render thread.
class QuietHandler final : public fenestra::WindowHandler {
public:
    void on_frame(fenestra::Window&) override {}
    fenestra::EventStatus on_event(fenestra::Window&, const fenestra::ShellEvent&) override {
        return fenestra::EventStatus::Ignored;
    }
};

// The child's client area as it is on the screen, read back with GDI.
struct Capture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;

    Bgr at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {bgra[i], bgra[i + 1], bgra[i + 2]};
    }
};

Capture capture(HWND hwnd) {
    Capture c;
    const SIZE size = ft::client_size(hwnd);
    c.width = static_cast<std::uint32_t>(size.cx);
    c.height = static_cast<std::uint32_t>(size.cy);
    HDC window_dc = GetDC(hwnd);
    HDC memory_dc = CreateCompatibleDC(window_dc);
    HBITMAP bitmap = CreateCompatibleBitmap(window_dc, size.cx, size.cy);
    HGDIOBJ old = SelectObject(memory_dc, bitmap);
    BitBlt(memory_dc, 0, 0, size.cx, size.cy, window_dc, 0, 0, SRCCOPY);
    SelectObject(memory_dc, old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    c.bgra.resize(std::size_t{c.width} * c.height * 4);
    GetDIBits(memory_dc, bitmap, 0, static_cast<UINT>(size.cy), c.bgra.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory_dc);
    ReleaseDC(hwnd, window_dc);
    return c;
}

TEST(WindowRenderThread, PresentsFramesOnAChildWindowAndReportsADeviceLoss) {
    ft::ParentWindow parent(640, 480);
    fenestra::WindowHandle handle = fenestra::Window::open_child(
        parent.handle(), ft::options(400, 300, fenestra::ScalePolicy::fixed(1.0)),
        [](fenestra::Window&) { return std::make_unique<QuietHandler>(); });
    HWND child = static_cast<HWND>(handle.hwnd());
    ASSERT_NE(child, nullptr);
    ft::pump_for(50ms);
    const SIZE size = ft::client_size(child);
    ASSERT_EQ(size.cx, 400);
    ASSERT_EQ(size.cy, 300);

    const auto lost = new_device_lost_flag();
    std::optional<RenderThread> thread = RenderThread::spawn(static_cast<void*>(child), 400, 300, lost);
    ASSERT_TRUE(thread.has_value());
    ASSERT_TRUE(ft::pump_until([&] { return thread->status() != RenderStatus::starting; }, 20s));
    ASSERT_TRUE(thread->take_ready()) << "no GPU under Wine: is the session's DISPLAY set?";

    // A frame on the window: the rectangle shows where it was drawn, the
    // clear colour elsewhere. Frames are posted until one shows, as the
    // window may take a moment to be on the screen.
    UiContext context;
    Capture shown;
    const bool presented = ft::pump_until(
        [&] {
            thread->post_frame(test_frame(context, 400, 300, 1.0f));
            std::this_thread::sleep_for(20ms);
            shown = capture(child);
            return close_to(shown.at(70, 50), kRed);
        },
        20s);
    ASSERT_TRUE(presented) << "the child window's pixels never showed the frame";
    EXPECT_TRUE(close_to(shown.at(200, 50), kBlack));
    EXPECT_TRUE(close_to(shown.at(399, 299), kBlack));
    // Text was drawn too: light pixels in its line.
    int light = 0;
    for (std::uint32_t y = 100; y < 116; ++y) {
        for (std::uint32_t x = 20; x < 140; ++x) {
            light += shown.at(x, y).g > 120 ? 1 : 0;
        }
    }
    EXPECT_GT(light, 20);

    // A device loss reaches the window through the flag.
    EXPECT_FALSE(lost->load());
    thread->simulate_device_loss();
    EXPECT_TRUE(ft::pump_until([&] { return lost->load(); }, 10s));

    EXPECT_EQ(shutdown_render_thread(std::move(*thread)), RenderShutdown::joined);
    handle.close();
    EXPECT_TRUE(ft::pump_until([&] { return !handle.is_alive(); }));
}

// Captures log lines.
struct LogLines {
    static inline std::mutex mutex;
    static inline std::string text;
    orvel::log::Sink previous;
    LogLines() : previous(orvel::log::set_sink(&sink)) {}
    ~LogLines() { orvel::log::set_sink(previous); }
    static void sink(orvel::log::Level, std::string_view target, std::string_view message) {
        const std::lock_guard lock(mutex);
        text.append(target).append(": ").append(message).append("\n");
    }
    static std::string all() {
        const std::lock_guard lock(mutex);
        return text;
    }
};

// A top-level window does get a surface under Wine: frames go through the
// swap chain there.
TEST(WindowRenderThread, PresentsThroughASwapChainWhereTheWindowHasASurface) {
    const LogLines log;
    ft::ParentWindow window(400, 300);
    ft::pump_for(50ms);
    const SIZE size = ft::client_size(window.hwnd());
    const auto lost = new_device_lost_flag();
    std::optional<RenderThread> thread = RenderThread::spawn(
        static_cast<void*>(window.hwnd()), static_cast<std::uint32_t>(size.cx), static_cast<std::uint32_t>(size.cy),
        lost);
    ASSERT_TRUE(thread.has_value());
    ASSERT_TRUE(ft::pump_until([&] { return thread->status() != RenderStatus::starting; }, 20s));
    ASSERT_TRUE(thread->take_ready()) << LogLines::all();
    UiContext context;
    for (int i = 0; i < 20; ++i) {
        thread->post_frame(test_frame(context, static_cast<float>(size.cx), static_cast<float>(size.cy), 1.0f));
        thread->post_resize(static_cast<std::uint32_t>(size.cx) - static_cast<std::uint32_t>(i % 2),
                            static_cast<std::uint32_t>(size.cy));
        ft::pump_for(5ms);
    }
    EXPECT_EQ(shutdown_render_thread(std::move(*thread)), RenderShutdown::joined);
    EXPECT_FALSE(lost->load());
    EXPECT_EQ(LogLines::all().find("copied in with GDI"), std::string::npos) << LogLines::all();
    EXPECT_EQ(LogLines::all().find("failed"), std::string::npos) << LogLines::all();
}

#endif

}  // namespace
