/*
 * Lets a widget test play user input and check the host calls that result. Events queued on Ui are
 * delivered by its next frame call, whose body draws the widgets under test with a context built
 * by FakeHost. The callbacks of that context log each edit and store the performed value, and the
 * getters read the same store, so a later frame can see what an earlier one wrote. The two helpers
 * at the end search that log. The callbacks hold the address of the FakeHost, which must therefore
 * stay in place while a context is in use.
 */
#pragma once
// A headless UI context with synthetic input, a small parameter set and a
// host context that records every edit call and stores the values.

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvel/canvas/ui_context.hpp"
#include "orvel/core/host_context.hpp"
#include "orvel/params/params.hpp"
#include "src/gui/stereo_link.hpp"
#include "src/gui/textures.hpp"

namespace kit_test {

inline constexpr std::uint32_t kGainL = 11;      // linear 0..100, default 25
inline constexpr std::uint32_t kGainR = 12;      // linear 0..100, default 75
inline constexpr std::uint32_t kSteps = 13;      // integer 0..4, default 1
inline constexpr std::uint32_t kPercent = 14;    // linear 0..1, percent, default 0.5
inline constexpr std::uint32_t kLink = 15;       // integer 0..1: the link of gain L/R
// Its declared default of 1 is what set_link writes when no row is linked, in step with kLink's
// default of 0.
inline constexpr std::uint32_t kMode = 16;       // the link mode
// Absent from KitParams, so get_plain finds no range for it and returns 0.0.
inline constexpr std::uint32_t kMeter = 0x1000000;

// `def` is a plain value in the units of the range, such as 25 on 0..100, not a normalised one.
inline orvel::ParamInfo info(std::uint32_t id, orvel::ParamRange range, double def,
                             orvel::ParamUnit unit = orvel::ParamUnit::None) {
    orvel::ParamInfo i;
    i.range = range;
    i.name = "p";
    i.short_name = "p";
    i.id = id;
    i.default_value = def;
    i.unit = unit;
    return i;
}

class KitParams final : public orvel::Params {
public:
    std::vector<orvel::ParamInfo> param_infos() const override {
        return {info(kGainL, orvel::ParamRange::linear(0, 100), 25), info(kGainR, orvel::ParamRange::linear(0, 100), 75),
                info(kSteps, orvel::ParamRange::integer(0, 4), 1),
                info(kPercent, orvel::ParamRange::linear(0, 1), 0.5, orvel::ParamUnit::Percent),
                info(kLink, orvel::ParamRange::integer(0, 1), 0), info(kMode, orvel::ParamRange::linear(0, 1), 1)};
    }
    // Has to equal the length of the list above; change both together.
    std::size_t param_count() const override { return 6; }
    std::vector<std::uint32_t> meter_ids() const override { return {}; }
    // Nothing is stored in this class: the values a test works with are in FakeHost's map.
    std::optional<double> get_normalized(std::uint32_t) const override { return std::nullopt; }
    void set_normalized(std::uint32_t, double) override {}
    std::optional<double> get_plain(std::uint32_t) const override { return std::nullopt; }
    void set_plain(std::uint32_t, double) override {}
    std::optional<std::string> format_value(std::uint32_t, double) const override { return std::nullopt; }
    void reset_smoothers() override {}
    void set_sample_rate(double) override {}
    orvel::ParamIdsAndValues param_ids() const override { return {}; }
};

// Edit calls as "begin 11", "perform 11 0.5" (the value as f32), "end 11";
// values by id.
struct FakeHost {
    std::vector<std::string> calls;
    std::map<std::uint32_t, double> values;  // normalised
    std::map<std::uint32_t, float> meters;
    std::shared_ptr<orvel::Params> params = std::make_shared<KitParams>();

    // An id that was never written reads as 0.0, not as its default: gain L is at 0 until 0.25 is
    // stored for its 25.
    double normalized(std::uint32_t id) const {
        const auto it = values.find(id);
        return it == values.end() ? 0.0 : it->second;
    }
    orvel::EditorContext context() {
        orvel::HostCallables c;
        c.begin_edit = [this](std::uint32_t id) { calls.push_back(fmt::format("begin {}", id)); };
        c.perform_edit = [this](std::uint32_t id, double v) {
            // The widgets work in single precision: their writes read best so.
            calls.push_back(fmt::format("perform {} {}", id, static_cast<float>(v)));
            // The map keeps the full double; only the logged text is rounded to single precision.
            values[id] = v;
        };
        c.end_edit = [this](std::uint32_t id) { calls.push_back(fmt::format("end {}", id)); };
        c.get_normalized = [this](std::uint32_t id) { return normalized(id); };
        // The normalised value goes through the range of the matching parameter, so 0.25 for gain
        // L gives 25.
        c.get_plain = [this](std::uint32_t id) {
            for (const orvel::ParamInfo& i : params->param_infos()) {
                if (i.id == id) {
                    return i.range.denormalize(normalized(id));
                }
            }
            return 0.0;
        };
        c.format_value = [this](std::uint32_t id) { return fmt::format("text {} {}", id, normalized(id)); };
        c.meter_value = [this](std::uint32_t id) {
            const auto it = meters.find(id);
            return it == meters.end() ? 0.0f : it->second;
        };
        return orvel::box_gui_context(std::move(c), params);
    }
};

// One link row over gain L/R.
class TestLink final : public vantrel::gui::StereoLinkProvider {
public:
    // The span views `rows` directly, so adding or removing rows can invalidate one obtained
    // earlier.
    std::span<const vantrel::gui::LinkRecord> link_rows() const override { return rows; }
    std::uint32_t link_mode_id() const override { return kMode; }
    std::vector<vantrel::gui::LinkRecord> rows{{"Input Gain", "Input", kGainL, kGainR, kLink}};
};

// A UI context fed with synthetic input, one frame per call.
class Ui {
public:
    orvel::canvas::UiContext context;
    std::vector<orvel::canvas::UiInput> pending;
    orvel::canvas::UiModifiers modifiers;
    double time = 0.0;

    // A new toolkit window takes input from its third frame on.
    Ui() {
        // Two frames are used up here, so the first frame a test runs is already the third.
        frame({});
        frame({});
    }

    orvel::canvas::FrameOutput frame(const std::function<void()>& body) {
        orvel::canvas::FrameInput in;
        in.width = 600.0f;
        in.height = 400.0f;
        in.time = time;
        time += 1.0 / 60.0;
        in.events = std::move(pending);
        // A moved-from vector has no specified content, so it is emptied before new events are
        // queued.
        pending.clear();
        in.modifiers = modifiers;
        return context.run_frame(in, body);
    }
    void move(float x, float y) { pending.push_back(orvel::canvas::input::PointerMoved{x, y}); }
    // The event copies the modifiers when it is queued, so set them before this call; the frame
    // takes its own copy when it runs.
    void button(float x, float y, bool pressed, int which = 0) {
        pending.push_back(orvel::canvas::input::PointerButton{x, y, which, pressed, modifiers});
    }
    void wheel(float lines_y, float lines_x = 0.0f) {
        pending.push_back(orvel::canvas::input::Wheel{lines_x * orvel::canvas::kPointsPerWheelLine,
                                                       lines_y * orvel::canvas::kPointsPerWheelLine, modifiers});
    }
    void key(ImGuiKey k, bool pressed) { pending.push_back(orvel::canvas::input::Key{k, pressed, false, modifiers}); }
    void text(char32_t c) { pending.push_back(orvel::canvas::input::Text{c}); }

    // A click at (x, y): move, press, release over three frames.
    void click(const std::function<void()>& body, float x, float y, int which = 0) {
        // Each step gets its own frame, so the body runs once with the pointer in place before the
        // press, and once between press and release.
        move(x, y);
        frame(body);
        button(x, y, true, which);
        frame(body);
        button(x, y, false, which);
        frame(body);
    }
    // A primary drag from (x, y) by (dx, dy) in `steps` moves, released at the end.
    void drag(const std::function<void()>& body, float x, float y, float dx, float dy, int steps) {
        move(x, y);
        frame(body);
        button(x, y, true);
        frame(body);
        for (int i = 1; i <= steps; ++i) {
            // Positions are computed from the start point, so no rounding error builds up: dx = 10
            // in 4 steps gives offsets 2.5, 5, 7.5 and 10.
            move(x + dx * static_cast<float>(i) / static_cast<float>(steps),
                 y + dy * static_cast<float>(i) / static_cast<float>(steps));
            frame(body);
        }
        button(x + dx, y + dy, false);
        frame(body);
    }
};

// Keeps the order of the calls. The match is on plain text, so "begin 1" also selects "begin 11".
inline std::vector<std::string> only(const std::vector<std::string>& calls, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
        if (c.rfind(prefix, 0) == 0) {
            out.push_back(c);
        }
    }
    return out;
}

// The result is the single-precision value from the log, or NaN when the id was never performed;
// NaN equals nothing, so an equality check on it fails.
inline double last_perform(const std::vector<std::string>& calls, std::uint32_t id) {
    // The space after the id keeps 1 from matching the calls of 11.
    const std::string prefix = fmt::format("perform {} ", id);
    double out = std::nan("");
    for (const std::string& c : calls) {
        if (c.rfind(prefix, 0) == 0) {
            out = std::stod(c.substr(prefix.size()));
        }
    }
    return out;
}

}  // namespace kit_test
