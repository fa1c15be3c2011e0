// Timings of the widget kit on the UI thread: the pot's dynamic layer, one
// frame of the widget sheet, and the images and fonts a new UI context loads.
// kit_bench [repetitions]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "src/gui/images/images.hpp"
#include "src/gui/pot_toggle.hpp"
#include "src/gui/tests/widget_sheet.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The median of `runs` timings of `body`, in microseconds.
double median_us(int runs, const std::function<void()>& body) {
    std::vector<double> us;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        body();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    using namespace vantrel::gui;

    const PixelImage colour = decode_embedded_png(images::dyn_colour());
    const PixelImage mask = decode_embedded_png(images::dyn_mask());
    float angle = 0.0f;
    std::size_t sink = 0;
    const double layer = median_us(runs, [&] {
        angle += 0.01f;
        sink += render_rotated_layer(angle, colour, mask).rgba[104 * 209 * 4 + 104 * 4 + 3];
    });
    std::printf("render_rotated_layer 209x209: %.1f us\n", layer);

    // A new context's first frames: the images decoded and uploaded, then
    // the fonts installed and their atlas built (the frame after).
    std::vector<double> images_us;
    std::vector<double> fonts_us;
    for (int i = 0; i < std::max(3, runs / 20); ++i) {
        orvel::canvas::UiContext context;
        orvel::canvas::FrameInput in;
        in.width = 600.0f;
        in.height = 400.0f;
        context.run_frame(in, {});
        in.time = 1.0 / 60.0;
        auto start = Clock::now();
        context.run_frame(in, [&] { load_ui_texture(context, "bench:bg", images::pot_l8()); });
        images_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        in.time = 2.0 / 60.0;
        start = Clock::now();
        context.run_frame(in, [&] { install_fonts(context); });
        in.time = 3.0 / 60.0;
        context.run_frame(in, {});
        fonts_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(images_us.begin(), images_us.end());
    std::sort(fonts_us.begin(), fonts_us.end());
    std::printf("per context, once: images decoded and uploaded %.0f us, fonts installed and built %.0f us\n",
                images_us[images_us.size() / 2], fonts_us[fonts_us.size() / 2]);

    kit_test::WidgetSheet sheet;
    kit_test::Ui ui;
    const auto frame = [&] { sink += ui.frame([&] { sheet.draw(ui.context); }).primitives.vertices.size(); };
    frame();
    frame();
    const double still = median_us(runs, frame);
    std::printf("widget sheet frame, nothing moving: %.1f us\n", still);
    const double turning = median_us(runs, [&] {
        // Every pot turns by more than the layer's threshold each frame.
        for (const std::uint32_t id : {kit_test::kGainL, kit_test::kGainR, kit_test::kPercent}) {
            sheet.host.values[id] = std::fmod(sheet.host.values[id] + 0.01, 1.0);
        }
        frame();
    });
    std::printf("widget sheet frame, three pots turning: %.1f us\n", turning);
    return sink == 42 ? 1 : 0;
}
