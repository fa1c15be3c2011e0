// The background of one module strip: the panel, the sockets the pots and
// toggles sit in, every caption the widgets do not draw, the unlit LED row
// and the unlit clip wedges. It is drawn for both modules, so it names
// neither.

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "plugins/brindamor/enums.hpp"
#include "plugins/brindamor/gui/images/generator/background.hpp"

namespace brindamor::imagegen {

using namespace vantrel::imagegen;

namespace {

// Size of the strip in points. The canvas is 1521 by 1285 pixels, two per point, so a change here
// needs the same change there to keep the scale.
constexpr double kW = 760.5;
constexpr double kH = 642.5;

// Centre of a pot's socket in points, and the name drawn below it in capitals.
struct PotPlace {
    double x, y;
    std::string_view name;
};

// Four rows at y = 95, 240, 385 and 530, 145 points apart; kSections uses the same four heights
// for its titles.
constexpr std::array<PotPlace, 16> kPots{{
    {78.25, 95, "Input Gain"},   {238.25, 95, "Filter Freq"},  {398.25, 95, "RMS Time"},
    {499.5, 95, "Feed Mix"},     {78.25, 240, "Threshold"},    {238.25, 240, "Ratio"},
    {398.25, 240, "Soft Knee"},  {558.25, 240, "Auto Knee Smooth"},
    {78.25, 385, "Attack"},      {238.25, 385, "Release"},     {398.25, 385, "Auto Attack"},
    {499.5, 385, "Auto Release"}, {78.25, 530, "Output Gain"}, {238.25, 530, "Warm Gain"},
    {398.25, 530, "Diff Mix"},   {558.25, 530, "Wet Gain"},
}};

// Centre of a toggle's socket, its name and its position labels. The first label is drawn above
// the toggle and the last below, so the list must not be empty; a middle one is drawn beside it
// when there are exactly three.
struct TogglePlace {
    double x, y;
    std::string_view name;
    std::span<const std::string_view> labels;  // top first
    bool middle_left = false;                   // the middle label sits left of the toggle
};

// Returns a view, not a copy, so the enum's kLabels must be static data that outlives the toggle
// table.
template <class E>
std::span<const std::string_view> labels_of() {
    return E::kLabels;
}

const std::array<TogglePlace, 14> kToggles{{
    {162, 95, "Filter Function", labels_of<brindamor::FilterFunction>(), true},
    {314.5, 95, "Filter Response", labels_of<brindamor::FilterResponse>()},
    {158.25, 190, "Gain Computer Input", labels_of<brindamor::GainComputerInput>()},
    {318.25, 190, "Ratio Polarity", labels_of<brindamor::RatioPolarity>()},
    {158.25, 267.5, "Upward Downward", labels_of<brindamor::UpwardDownward>()},
    {318.25, 267.5, "Expand Compress", labels_of<brindamor::ExpandCompress>()},
    {474.5, 240, "Knee Mode", labels_of<brindamor::KneeMode>()},
    {154.5, 385.1, "Attack Mode", labels_of<brindamor::TimeMode>()},
    {314.5, 385.1, "Release Mode", labels_of<brindamor::TimeMode>()},
    {158.25, 480, "Output Gain Mode", labels_of<brindamor::OutputGainMode>()},
    {318.25, 480, "Warm Mode", labels_of<brindamor::WarmMode>()},
    {158.25, 557.5, "Stereo Mode", labels_of<brindamor::StereoMode>()},
    {318.25, 557.5, "Warm Blend", labels_of<brindamor::WarmBlend>()},
    {474.5, 530, "Diff Mix Mode", labels_of<brindamor::DiffMixMode>()},
}};

// A title and the centre height of its plate at the right of the strip.
struct Section {
    double y;
    std::string_view title;
};
constexpr std::array<Section, 4> kSections{{
    {95, "INPUT & DETECTOR"}, {240, "GAIN COMPUTER"}, {385, "ENVELOPE"}, {530, "OUTPUT"}}};

// Clip wedges: base centre, apex.
constexpr std::array<std::array<double, 4>, 4> kWedges{{
    {22.38, 72.63, 22.38, 85.12},
    {22.38, 110.63, 22.38, 98.12},
    {22.38, 506.3, 22.38, 518.8},
    {22.38, 544.3, 22.38, 531.8},
}};

// LED row.
constexpr double kLedTop = 318.06;
constexpr double kLedSize = 8.9;
// Reduction LEDs run leftwards from here, so higher indices lie further from the centre, mirroring
// the gain LEDs.
constexpr double kLedReductionX = 334.05;  // left edge of reduction LED 0; further ones to the left
constexpr double kLedGainX = 352.45;       // left edge of gain LED 0; further ones to the right
// With LEDs 8.9 wide this leaves 3.8 points between neighbours.
constexpr double kLedPitch = 12.7;
// Halfway between the two innermost LEDs: reduction LED 0 ends at 334.05 + 8.9 = 342.95 and gain
// LED 0 begins at 352.45, which gives 347.7. Moving either group means recomputing it.
constexpr double kLedCentreTick = 347.7;

// The light's direction within the panel, scaled to length 1, so that its dot product with another
// unit vector lies between -1 and 1.
const double kLightX = kLight.x / std::hypot(kLight.x, kLight.y);
const double kLightY = kLight.y / std::hypot(kLight.x, kLight.y);

// Also supplies the floor of the sockets and title plates, which darken it, so recesses follow the
// panel's gradient at their position.
Rgb panel_colour(double x, double y) {
    // Satin dark grey, brighter towards the light (top left).
    const double v = y / kH, h = x / kW;
    Rgb c = mix(rgb8(55, 56, 59), rgb8(39, 40, 43), v);
    return c * mix(1.05, 0.93, h);
}

void draw_panel(Canvas& c) {
    c.paint(0, 0, kW, kH, [&](double x, double y) {
        Rgb col = panel_colour(x, y);
        // Bevelled edges: lit on the top and left, shaded on the bottom and right.
        const double e = 1.4;
        // The edges are given in reverse, so the result is 1 at the border and falls to 0 at 1.4
        // points inside.
        const double lit = std::max(smoothstep(e, 0, x), smoothstep(e, 0, y));
        const double dark = std::max(smoothstep(e, 0, kW - x), smoothstep(e, 0, kH - y));
        // Shade wins where a lit and a shaded edge meet: in the top right corner both are 1, so
        // the highlight is cancelled and the colour is multiplied by 0.55.
        col = col * (1 - 0.45 * dark) + Rgb{0.09, 0.09, 0.09} * lit * (1 - dark);
        return Paint{col, 1.0};
    });
}

// A round recess of radius r at (cx, cy): darker floor, the wall facing
// away from the light in shadow, the far wall lit, a lit lip outside.
void draw_socket(Canvas& c, double cx, double cy, double r) {
    // The painted area reaches 2 points past the radius to make room for the lip, which fades out
    // 1.3 points outside the rim.
    c.paint(cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 2, [&](double x, double y) {
        const double d = sd_circle(x, y, cx, cy, r);
        const double dist = std::hypot(x - cx, y - cy);
        // Unit vector from the centre to the pixel. At the centre itself there is no direction, so
        // it is set to 0 instead of dividing by zero.
        const double fx = dist > 1e-9 ? (x - cx) / dist : 0, fy = dist > 1e-9 ? (y - cy) / dist : 0;
        const double facing = fx * kLightX + fy * kLightY;  // > 0 on the side towards the light
        if (d > 0) {
            // Lip: a thin highlight on the side away from the light.
            const double lip = smoothstep(1.3, 0.0, d) * std::max(0.0, -facing);
            return Paint{rgb8(120, 120, 124), 0.35 * lip};
        }
        // The wall takes up the outermost 1.8 points inside the rim; further in it is 0 and just
        // the flat floor remains.
        const double wall = smoothstep(-1.8, 0.0, d);
        // The wall nearest the light falls into shadow and the opposite one catches the light,
        // which makes the circle look sunk in. Swapping the signs would make it look raised.
        const double shadow = wall * std::max(0.0, facing);
        const double lit = wall * std::max(0.0, -facing);
        Rgb col = panel_colour(x, y) * 0.62;
        col = col * (1 - 0.55 * shadow) + Rgb{0.05, 0.05, 0.05} * lit;
        return Paint{col, c.cover(d)};
    });
}

void draw_screw(Canvas& c, double cx, double cy) {
    const Material head{rgb8(118, 119, 124), 0.36, 0.62, 0.35, 20};
    const double r = 3.6;
    // The drop shadow is painted before the head, so the head covers all but its lower right rim.
    // It is offset by 0.5 and 0.7 points, hence the larger margin on those sides.
    c.paint(cx - r - 2, cy - r - 2, cx + r + 3, cy + r + 3, [&](double x, double y) {
        const double d = sd_circle(x, y, cx + 0.5, cy + 0.7, r);
        return Paint{rgb8(0, 0, 0), 0.45 * (1 - smoothstep(-0.8, 1.2, d))};
    });
    c.paint(cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1, [&](double x, double y) {
        const double cov = c.cover(sd_circle(x, y, cx, cy, r));
        if (cov <= 0) return Paint{};
        const double nx = (x - cx) / r, ny = (y - cy) / r;
        // Builds a shallow dome: the normal points straight up in the middle and leans outwards to
        // the rim, where nz is sqrt(0.4) = 0.63. The lower bound keeps the root real for any pixel
        // beyond the rim.
        const double nz = std::sqrt(std::max(0.05, 1 - 0.6 * (nx * nx + ny * ny)));
        Rgb col = shade(head, normalize({0.6 * nx, 0.6 * ny, nz}));
        // Cross recess, set at an angle.
        const double a = 0.45, ca = std::cos(a), sa = std::sin(a);
        const double u = (x - cx) * ca + (y - cy) * sa, v = -(x - cx) * sa + (y - cy) * ca;
        // Each max is one bar, 4.6 points long and 0.8 wide, negative inside; the min joins the
        // two into a cross.
        const double slot = std::min(std::max(std::abs(u) - 2.3, std::abs(v) - 0.4),
                                     std::max(std::abs(v) - 2.3, std::abs(u) - 0.4));
        col = col * (1 - 0.7 * c.cover(slot));
        return Paint{col, cov};
    });
}

// `left` is the LED's left edge; the height comes from kLedTop. `gain` picks a dark orange lens,
// otherwise a dark blue one.
void draw_led(Canvas& c, double left, bool gain) {
    const double cx = left + kLedSize / 2, cy = kLedTop + kLedSize / 2, h = kLedSize / 2;
    const Rgb lens = gain ? rgb8(58, 30, 16) : rgb8(16, 36, 52);
    c.paint(left - 1, kLedTop - 1, left + kLedSize + 1, kLedTop + kLedSize + 1, [&](double x, double y) {
        const double d = sd_round_rect(x, y, cx, cy, h, h, 0.7);
        const double cov = c.cover(d);
        if (cov <= 0) return Paint{};
        // Unlit lens: darker towards the lower right, a faint reflection at
        // the upper left, a dark edge.
        const double u = (x - left) / kLedSize, v = (y - kLedTop) / kLedSize;
        // u + v runs from 0 at the upper left to 2 at the lower right, so the brightness factor
        // falls from 1.25 to 0.7.
        Rgb col = lens * mix(1.25, 0.7, 0.5 * (u + v));
        // A soft spot centred at 30 and 28 percent of the lens; at a distance of 0.2 lens widths
        // it has dropped to exp(-2) = 0.14.
        const double glint = std::exp(-((u - 0.3) * (u - 0.3) + (v - 0.28) * (v - 0.28)) / 0.02);
        col = col + Rgb{0.07, 0.07, 0.07} * glint;
        col = col * (1 - 0.5 * smoothstep(-0.7, 0.0, d));
        return Paint{col, cov};
    });
}

void draw_led_row(Canvas& c, const Fonts& f) {
    // The tray spans the outermost LEDs plus 2.4 points on each side: 334.05 - 241.3 - 2.4 = 90.35
    // on the left and 478.05 on the right. The 19 and 9 are the last indices of the 20 and 10 LEDs
    // drawn below, so counts and tray must change together.
    const double left = kLedReductionX - kLedPitch * 19 - 2.4;
    const double right = kLedGainX + kLedPitch * 9 + kLedSize + 2.4;
    const double top = kLedTop - 2.4, bottom = kLedTop + kLedSize + 2.4;
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    c.paint(left - 2, top - 2, right + 2, bottom + 2, [&](double x, double y) {
        const double d = sd_round_rect(x, y, cx, cy, (right - left) / 2, (bottom - top) / 2, 2.0);
        if (d > 0) {
            // The second factor limits the lip to the lower part of the tray, where a recess lit
            // from above catches light.
            const double lip = smoothstep(1.0, 0.0, d) * smoothstep(cy - 1, cy + 3, y);
            return Paint{rgb8(120, 120, 124), 0.3 * lip};
        }
        Rgb col = rgb8(17, 17, 19) * (1 - 0.3 * smoothstep(top + 2.0, top, y));
        return Paint{col, c.cover(d)};
    });
    // The LEDs are drawn after the tray, which would otherwise cover them.
    for (int i = 0; i < 20; ++i) draw_led(c, kLedReductionX - kLedPitch * i, false);
    for (int k = 0; k < 10; ++k) draw_led(c, kLedGainX + kLedPitch * k, true);

    const TextStyle nums{&f.regular, 6.2, rgb8(150, 150, 146), 1.0, 0.1};
    const double ny = bottom + 4.6;
    // Every fifth LED gets a number at 2 dB per LED: indices 4, 9, 14 and 19 read 10, 20, 30 and
    // 40. The gain side ends at 20.
    for (int i = 4; i < 20; i += 5) {
        draw_text(c, nums, std::to_string(2 * (i + 1)), kLedReductionX - kLedPitch * i + kLedSize / 2, ny, Align::Centre);
    }
    for (int k = 4; k < 10; k += 5) {
        draw_text(c, nums, std::to_string(2 * (k + 1)), kLedGainX + kLedPitch * k + kLedSize / 2, ny, Align::Centre);
    }
    draw_text(c, nums, "0", kLedCentreTick, ny, Align::Centre);
    const TextStyle cap{&f.medium, 6.6, rgb8(176, 176, 170), 1.0, 0.5};
    draw_text(c, cap, "REDUCTION", left - 4, cy, Align::Right);
    draw_text(c, cap, "GAIN", right + 4, cy, Align::Left);
    draw_text(c, nums, "dB", right + 4, ny, Align::Left);
}

void draw_wedge(Canvas& c, const std::array<double, 4>& w) {
    // Corners of the triangle: the base is 10 points wide, centred on the first point, and the
    // last pair is the apex. Whether the apex lies above or below the base decides which way the
    // wedge points.
    const double p[6] = {w[0] - 5, w[1], w[0] + 5, w[1], w[2], w[3]};
    // The min and max give the box's top and bottom in the right order for both directions of
    // wedge.
    c.paint(w[0] - 7, std::min(w[1], w[3]) - 2, w[0] + 7, std::max(w[1], w[3]) + 2, [&](double x, double y) {
        const double d = sd_triangle(x, y, p);
        // The absolute distance turns the filled shape into an outline 0.84 points thick, centred
        // on the edge.
        const double line = c.cover(std::abs(d) - 0.42);
        const double fill = c.cover(d);
        // Weights the outline colour by the line's share of the pixel, so the inside stays dark.
        // The 1e-9 avoids dividing 0 by 0 where the wedge does not reach.
        Rgb col = mix(rgb8(24, 24, 26), rgb8(112, 112, 110), line / std::max(1e-9, std::max(line, fill)) * line);
        return Paint{col, std::max(line, fill * 0.9)};
    });
}

void draw_section_titles(Canvas& c, const Fonts& f) {
    // Makes the plates 134 points wide and centred on x = 679, right of the last pot column.
    const double left = 612, right = 746;
    const TextStyle title{&f.bold, 11.0, rgb8(214, 212, 204), 1.0, 1.1};
    for (const Section& s : kSections) {
        // A plate for the title, recessed like the sockets.
        const double top = s.y - 17, bottom = s.y + 17;
        const double cx = (left + right) / 2, cy = s.y;
        c.paint(left - 2, top - 2, right + 2, bottom + 2, [&](double x, double y) {
            const double d = sd_round_rect(x, y, cx, cy, (right - left) / 2, (bottom - top) / 2, 3.0);
            if (d > 0) {
                const double lip = smoothstep(1.0, 0.0, d) * smoothstep(cy - 4, cy + 8, y);
                return Paint{rgb8(120, 120, 124), 0.3 * lip};
            }
            Rgb col = panel_colour(x, y) * 0.72 * (1 - 0.35 * smoothstep(top + 2.2, top, y));
            return Paint{col, c.cover(d)};
        });
        // Set 2.2 points above the middle to leave room for the accent line, which runs 7.4 points
        // below it.
        draw_text(c, title, s.title, cx, cy - 2.2, Align::Centre);
        // Accent under the title.
        c.paint(cx - 14, cy + 6, cx + 14, cy + 9, [&](double x, double y) {
            const double d = sd_segment(x, y, cx - 12, cy + 7.4, cx + 12, cy + 7.4) - 0.55;
            return Paint{rgb8(255, 91, 0), 0.85 * c.cover(d)};
        });
    }
}

}  // namespace

Image background_image(const Fonts& f) {
    // Later drawing covers earlier drawing, so the panel has to come first and the captions after
    // the sockets.
    Canvas c(1521, 1285, kW, kH, false);
    draw_panel(c);
    for (const auto& [x, y] : std::array<std::array<double, 2>, 4>{{{9, 9}, {kW - 9, 9}, {9, kH - 9}, {kW - 9, kH - 9}}}) {
        draw_screw(c, x, y);
    }
    // The radii must leave room for the captions: a pot's name sits 46.5 points below its centre
    // and a toggle's upper label 26.6 above.
    for (const PotPlace& p : kPots) draw_socket(c, p.x, p.y, 35.9);
    for (const TogglePlace& t : kToggles) draw_socket(c, t.x, t.y, 21.6);

    const TextStyle pot_name{&f.medium, 8.6, rgb8(222, 220, 212), 1.0, 0.55};
    for (const PotPlace& p : kPots) draw_text(c, pot_name, upper(p.name), p.x, p.y + 46.5, Align::Centre);

    const TextStyle toggle_name{&f.medium, 7.4, rgb8(200, 198, 190), 1.0, 0.45};
    const TextStyle position{&f.regular, 6.7, rgb8(168, 168, 162), 1.0, 0.15};
    for (const TogglePlace& t : kToggles) {
        draw_text(c, toggle_name, upper(t.name), t.x, t.y - 36.5, Align::Centre);
        draw_text(c, position, t.labels.front(), t.x, t.y - 26.6, Align::Centre);
        draw_text(c, position, t.labels.back(), t.x, t.y + 27.0, Align::Centre);
        // With two labels the first and last already cover both positions; with three, index 1 is
        // the middle one.
        if (t.labels.size() == 3) {
            // Beside the toggle there are 23 points before the neighbouring
            // pot's socket; a longer label is set smaller.
            TextStyle side = position;
            const double w = position.font->measure(t.labels[1], position.size, position.tracking, c.px_per_pt());
            // Shrinks in proportion to the excess: a label measuring 30 points goes from size 6.7
            // to 6.7 * 22.5 / 30 = 5.03. `side` is a copy, so the next toggle starts at full size
            // again.
            if (w > 22.5) side.size *= 22.5 / w;
            if (t.middle_left) {
                // Right-aligned so that the text ends next to the toggle and grows away from it,
                // as the left-aligned case does on the other side.
                draw_text(c, side, t.labels[1], t.x - 22.6, t.y, Align::Right);
            } else {
                draw_text(c, side, t.labels[1], t.x + 22.6, t.y, Align::Left);
            }
        }
    }

    draw_led_row(c, f);
    for (const auto& w : kWedges) draw_wedge(c, w);
    const TextStyle clip{&f.medium, 5.4, rgb8(150, 150, 146), 1.0, 0.4};
    // Centred between the apexes of the upper two wedges, at y = 91.62; the next line does the
    // same for the lower pair, at 525.3.
    draw_text(c, clip, "CLIP", 22.38, (85.12 + 98.12) / 2, Align::Centre);
    draw_text(c, clip, "CLIP", 22.38, (518.8 + 531.8) / 2, Align::Centre);

    draw_section_titles(c, f);
    return {"background", c.width(), c.height(), 3, c.rgb8()};
}

}  // namespace brindamor::imagegen
