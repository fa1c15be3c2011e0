// Editor host costs for the canvas test UI: UI-thread time per frame (the
// toolkit frame with tessellation, and posting it), render-thread time per
// frame (offscreen: draw and read back, as the GDI path does), both at 100 %
// and 200 %; the offscreen screenshot; and resident memory after 10 000
// frames against after 100.
//
//   orvel-canvas-bench [frames]

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvel/canvas/bench/timed_renderer.hpp"
#include "orvel/canvas/canvas_editor.hpp"
#include "orvel/canvas/render_thread.hpp"
#include "orvel/canvas/ui_context.hpp"
#include "orvel/canvas/tests/plugin/canvas_test_plugin.hpp"
#include "orvel/core/host_context.hpp"

#if defined(_WIN32)
#include "orvel/core/windows.hpp"
#include <psapi.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
using orvel::canvas::FrameJob;
using orvel::canvas::FrameRenderer;
using orvel::canvas::UiContext;

// Measures the canvas editor by running a test UI frame by frame against an offscreen render
// thread and averaging the times. For each scale, main calls measure, which builds a frame on this
// thread, posts it and waits until it has been drawn before starting the next. The render thread
// reports back through two shared atomic counters, one for nanoseconds and one for frames drawn.
// Screenshots are timed afterwards, and a last long run compares resident memory early and late.
double resident_mib() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    // GetProcessMemoryInfo needs the structure's size to be filled in before the call.
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return static_cast<double>(counters.WorkingSetSize) / (1024.0 * 1024.0);
#else
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    // The first two fields are total and resident size, both in pages. At 4096 bytes a page, 25600
    // resident pages are 100 MiB.
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
#endif
}

// Averages in microseconds per timed frame. The first two are both spent on the UI thread, so main
// adds them for its total.
struct Figures {
    double ui_us = 0;
    double post_us = 0;
    double render_us = 0;
};

// Runs the warm-up and then the given number of timed frames at one scale. Ends the program if no
// renderer becomes ready.
Figures measure(float scale, int frames, bool report_memory) {
    using namespace orvel_canvas_test_plugin;
    auto params = std::make_shared<TestParams>();
    const orvel::EditorContext context = orvel::offscreen_host_context(params);
    std::unique_ptr<orvel::canvas::EditorUi> ui = make_test_ui();

    // Shared with the renderer, which lives on the render thread; atomics let this thread read
    // them while frames are drawn.
    auto render_ns = std::make_shared<std::atomic<std::int64_t>>(0);
    auto drawn = std::make_shared<std::atomic<int>>(0);
    // The render target is in physical pixels, so a scale of 2 doubles each side, while the UI
    // input below stays in logical units.
    const auto width = static_cast<std::uint32_t>(kEditorWidth * scale);
    const auto height = static_cast<std::uint32_t>(kEditorHeight * scale);
    orvel::canvas::RendererFactory offscreen = orvel::canvas::offscreen_renderer([](auto, auto, auto, auto) {});
    std::optional<orvel::canvas::RenderThread> thread = orvel::canvas::RenderThread::spawn_with(
        [&](std::uint32_t w, std::uint32_t h) {
            return std::make_unique<orvel::canvas::TimedRenderer>(offscreen(w, h), render_ns, drawn);
        },
        width, height, orvel::canvas::new_device_lost_flag());
    const auto ready_deadline = Clock::now() + std::chrono::seconds(20);
    // Gives up early when the renderer reports failure, and otherwise after 20 seconds.
    while (thread && !thread->is_ready() && thread->status() != orvel::canvas::RenderStatus::failed &&
           Clock::now() < ready_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!thread || !thread->is_ready()) {
        std::fprintf(stderr, "no GPU to draw with\n");
        std::exit(1);
    }

    auto ui_context = orvel::canvas::new_editor_ui_context(orvel::gui::dark_visuals(),
                                                           orvel::gui::embedded_default_font());
    std::int64_t ui_ns = 0;
    std::int64_t post_ns = 0;
    double rss_100 = 0;
    // The first frames build the font atlas and upload textures: not timed.
    constexpr int kWarmUp = 50;
    std::int64_t render_warm_ns = 0;
    int drawn_warm = 0;
    // Negative indices are the warm-up. At 0 the UI sums are cleared, and the render counters,
    // which keep running, are noted for subtraction at the end.
    for (int i = -kWarmUp; i < frames; ++i) {
        if (i == 0) {
            ui_ns = post_ns = 0;
            render_warm_ns = render_ns->load();
            drawn_warm = drawn->load();
        }
        orvel::canvas::FrameInput input;
        input.width = static_cast<float>(kEditorWidth);
        input.height = static_cast<float>(kEditorHeight);
        input.pixels_per_point = scale;
        // Starts at 0 with the warm-up and advances by a 60th of a second per frame, so the UI's
        // time does not jump when timing begins.
        input.time = (i + kWarmUp) / 60.0;
        // The pointer sweeps the slider, so every frame has work to do.
        input.events.push_back(orvel::canvas::input::PointerMoved{20.0f + static_cast<float>(i % 300), 152.0f});
        const auto t0 = Clock::now();
        orvel::canvas::FrameOutput out = ui_context->run_frame(input, [&] { ui->ui(context); });
        const auto t1 = Clock::now();
        FrameJob job{std::move(out.textures), std::move(out.primitives), out.pixels_per_point};
        // Has to be read before posting: the frame could otherwise be drawn and counted first, and
        // the wait below would never end.
        const int before = drawn->load();
        thread->post_frame(std::move(job));
        const auto t2 = Clock::now();
        ui_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        post_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count();
        // Lies outside both timed spans, so waiting for the drawing is not charged to the UI
        // thread.
        while (drawn->load() == before) {
            std::this_thread::yield();
        }
        // Frames come every 15 ms or so: the render thread is idle again
        // when the next one is posted.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        // True at i = 99, the hundredth timed frame; the warm-up frames come on top of these.
        if (i + 1 == 100) {
            rss_100 = resident_mib();
        }
    }
    if (report_memory) {
        std::printf("resident memory: %.1f MiB after 100 frames, %.1f MiB after %d frames\n", rss_100,
                    resident_mib(), frames);
    }
    orvel::canvas::shutdown_render_thread(std::move(*thread));
    Figures f;
    f.ui_us = static_cast<double>(ui_ns) / frames / 1000.0;
    f.post_us = static_cast<double>(post_ns) / frames / 1000.0;
    // Takes off the warm-up's share of both counters. The minimum of 1 avoids a division by zero.
    f.render_us = static_cast<double>(render_ns->load() - render_warm_ns) / std::max(drawn->load() - drawn_warm, 1) /
                  1000.0;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is no number reads as 0 and so becomes 100, the smallest count allowed.
    const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 100) : 2000;
    for (const float scale : {1.0f, 2.0f}) {
        const Figures f = measure(scale, frames, false);
        std::printf("%3.0f %%: UI thread %.1f us per frame (toolkit frame and tessellation %.1f, posting %.2f); "
                    "render thread %.1f us per frame\n",
                    scale * 100.0f, f.ui_us + f.post_us, f.ui_us, f.post_us, f.render_us);
    }

    auto params = std::make_shared<orvel_canvas_test_plugin::TestParams>();
    std::unique_ptr<orvel::Editor> editor = orvel_canvas_test_plugin::create_editor(params);
    editor->set_scale(1.0);
    constexpr int kShots = 10;
    const auto t0 = Clock::now();
    for (int i = 0; i < kShots; ++i) {
        if (!editor->screenshot(params)) {
            std::fprintf(stderr, "no GPU to draw with\n");
            return 1;
        }
    }
    const double shot_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kShots;
    std::printf("offscreen screenshot %u x %u: %.1f ms each (GPU set-up included)\n",
                orvel_canvas_test_plugin::kEditorWidth, orvel_canvas_test_plugin::kEditorHeight, shot_ms);

    // Always 10000 frames, whatever the argument; the returned times are dropped because only the
    // printed memory line matters here.
    measure(1.0f, 10000, true);
    return 0;
}
