// UI-thread time per frame of the whole editor (the toolkit frame with its
// tessellation, and posting it) at 100 % and 200 %, with every meter moving
// each frame and the pointer sweeping the utilities area; the first frames
// of a context (images, fonts, the atlas) are timed apart. The frames are
// drawn by a render thread offscreen on the machine's GPU (draw and read
// back, as the window path under Wine does), timed on that thread.
//
//   brindamor-gui-bench [frames]

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "orvel/canvas/bench/timed_renderer.hpp"
#include "orvel/canvas/render_thread.hpp"
#include "orvel/canvas/ui_context.hpp"
#include "orvel/core/host_context.hpp"
#include "orvel/gui/platform.hpp"
#include "plugins/brindamor/gui/editor.hpp"
#include "plugins/brindamor/params.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double first_ms = 0.0;   // the first two frames of a new context
    double median_us = 0.0;  // later frames
    double p99_us = 0.0;
    double post_us = 0.0;    // posting a frame to the render thread
    double render_us = 0.0;  // the render thread's time per frame
};

Figures measure(float scale, int frames) {
    auto params = std::shared_ptr<brindamor::BrindamorParams>(brindamor::build_params());
    auto meters = std::make_shared<std::vector<float>>(256, 0.0f);
    orvel::HostCallables c;
    c.get_normalized = [params](std::uint32_t id) { return params->get_normalized(id).value_or(0.0); };
    c.get_plain = [params](std::uint32_t id) { return params->get_plain(id).value_or(0.0); };
    c.format_value = [params](std::uint32_t id) {
        return params->format_value(id, params->get_plain(id).value_or(0.0)).value_or(std::string());
    };
    c.meter_value = [meters](std::uint32_t id) { return (*meters)[(id - brindamor::kMeterIdBase) & 0xFF]; };
    const orvel::EditorContext context = orvel::box_gui_context(std::move(c), params);
    const std::unique_ptr<orvel::canvas::EditorUi> ui = brindamor::gui::make_editor_ui(params);
    orvel::canvas::UiContext toolkit;
    toolkit.style() = orvel::gui::dark_visuals().style;
    orvel::gui::install_default_font(toolkit.imgui(), orvel::gui::embedded_default_font());

    auto render_ns = std::make_shared<std::atomic<std::int64_t>>(0);
    auto drawn = std::make_shared<std::atomic<int>>(0);
    const auto width = static_cast<std::uint32_t>(1521.0f * scale);
    const auto height = static_cast<std::uint32_t>(975.0f * scale);
    orvel::canvas::RendererFactory offscreen = orvel::canvas::offscreen_renderer([](auto, auto, auto, auto) {});
    std::optional<orvel::canvas::RenderThread> thread = orvel::canvas::RenderThread::spawn_with(
        [&](std::uint32_t w, std::uint32_t h) {
            return std::make_unique<orvel::canvas::TimedRenderer>(offscreen(w, h), render_ns, drawn);
        },
        width, height, orvel::canvas::new_device_lost_flag());
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (thread && !thread->is_ready() && thread->status() != orvel::canvas::RenderStatus::failed &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!thread || !thread->is_ready()) {
        fmt::print(stderr, "no GPU to draw with\n");
        std::exit(1);
    }

    Figures out;
    std::int64_t post_ns = 0;
    std::int64_t render_before = 0;
    int drawn_before = 0;
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(frames));
    for (int i = -2; i < frames; ++i) {
        for (std::size_t m = 0; m < meters->size(); ++m) {
            (*meters)[m] = 0.5f + 0.4f * std::sin(0.05f * static_cast<float>(i) + static_cast<float>(m));
        }
        orvel::canvas::FrameInput input;
        input.width = 1521.0f;
        input.height = 975.0f;
        input.pixels_per_point = scale;
        input.time = (i + 2) / 30.0;
        input.events.push_back(
            orvel::canvas::input::PointerMoved{20.0f + static_cast<float>((i * 7) % 1480), 800.0f});
        const auto t0 = Clock::now();
        orvel::canvas::FrameOutput frame = toolkit.run_frame(input, [&] { ui->ui(context); });
        const auto t1 = Clock::now();
        const int before = drawn->load();
        thread->post_frame(orvel::canvas::FrameJob{std::move(frame.textures), std::move(frame.primitives),
                                                   frame.pixels_per_point});
        const auto t2 = Clock::now();
        const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
        if (i < 0) {
            out.first_ms += us / 1000.0;
        } else {
            times.push_back(us);
            post_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count();
        }
        while (drawn->load() == before) {
            std::this_thread::yield();
        }
        if (i == -1) {  // the first frames' uploads are not timed
            render_before = render_ns->load();
            drawn_before = drawn->load();
        }
        // Frames come every 33 ms or so: the render thread is idle again
        // when the next one is posted.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    orvel::canvas::shutdown_render_thread(std::move(*thread));
    out.post_us = static_cast<double>(post_ns) / frames / 1000.0;
    out.render_us = static_cast<double>(render_ns->load() - render_before) /
                    std::max(drawn->load() - drawn_before, 1) / 1000.0;
    std::sort(times.begin(), times.end());
    out.median_us = times[times.size() / 2];
    out.p99_us = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 10) : 2000;
    for (const float scale : {1.0f, 2.0f}) {
        const Figures f = measure(scale, frames);
        fmt::print("{:>4.0f} %: first two frames {:.2f} ms; then per frame median {:.0f} us, p99 {:.0f} us, "
                   "posting {:.1f} us; render thread {:.2f} ms per frame ({} frames)\n",
                   scale * 100.0f, f.first_ms, f.median_us, f.p99_us, f.post_us, f.render_us / 1000.0, frames);
    }
    return 0;
}
