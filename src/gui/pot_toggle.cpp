/*
 * Draws a rotary pot and a two- or three-position toggle out of images, and edits host parameters
 * from pointer input on them. Both controls handle input first, return early when not visible, and
 * then paint centred on the caller's point. The pot stacks fixed layers, a layer whose mask is
 * turned on the CPU, and a top layer turned while drawing. The UI context's memory keeps the
 * turned layer's texture and the toggle's stepping direction between frames, keyed by parameter
 * id.
 */
#include "src/gui/pot_toggle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "orvel/canvas/ui_context.hpp"

namespace vantrel::gui {

namespace {

constexpr ImU32 kValueText = rgba(255, 221, 153);
constexpr ImU32 kValueBox = rgba(43, 44, 43);
constexpr ImU32 kPotOutline = rgba(140, 140, 140);
constexpr ImU32 kWhite = rgba(255, 255, 255);

// `angle` is the one the texture was rendered at, not the last one asked for, so slow small moves
// add up until they pass the threshold.
struct DynamicLayer {
    TextureHandle texture;
    float angle = 0.0f;
};

// Tells a three-position toggle where to go from the middle: true steps to position 0, false to
// position 2.
struct ToggleDirection {
    bool value = false;
};

// Percent parameters hold fractions; callers multiply by 100, so 0.5 reads "50".
bool is_percent(const orvel::ParamInfo* info) { return info != nullptr && info->unit == orvel::ParamUnit::Percent; }

// Expects a value that is already rounded: the format itself would turn a tie such as 2.5 into
// "2".
std::string integer_text(double r) { return fmt::format("{:.0f}", r); }

}  // namespace

// Shows about three significant digits and drops needless zeros: 123.4 gives "123", 12.34 gives
// "12.3", 3.456 gives "3.46" and 3.5 stays "3.5". Infinities and NaN give dashes.
std::string format_value_text(double x) {
    if (!std::isfinite(x)) {
        return "---";
    }
    // Keeps a tiny negative such as -1e-7 from being printed as "-0".
    if (std::abs(x) < 1e-6) {
        x = 0.0;
    }
    const double r = round_half_away(x);
    // From 99.95 on, one decimal would round up to 100.0, so the whole number is used already.
    if (std::abs(x - r) < 1e-4 || std::abs(x) >= 99.95) {
        return integer_text(r);
    }
    // The same idea one digit lower: 9.996 would become 10.00 with two decimals, so it is rounded
    // to one, found whole and printed as "10".
    if (std::abs(x) >= 9.995) {
        const double x1 = round_half_away(x * 10.0) / 10.0;
        if (std::abs(x1 - round_half_away(x1)) < 1e-4) {
            return integer_text(round_half_away(x1));
        }
        return fmt::format("{:.1f}", x1);
    }
    const double x2 = round_half_away(x * 100.0) / 100.0;
    if (std::abs(x2 - round_half_away(x2)) < 1e-4) {
        return integer_text(round_half_away(x2));
    }
    std::string text = fmt::format("{:.2f}", x2);
    // One zero at most can go: a value ending in ".00" has already returned as an integer.
    if (!text.empty() && text.back() == '0') {
        text.pop_back();
    }
    return text;
}

// n divides the sweep while lo..hi picks the points, so a partial range lands on the same points
// as the whole arc. With n = 4, i = 2 lies at half the sweep. n = 0 puts the points at `start`,
// and hi < lo gives an empty list.
std::vector<ImVec2> ring_arc_points(int n, float start, float sweep, ImVec2 centre, float radius, int lo, int hi) {
    std::vector<ImVec2> points;
    // Without this test a negative count would turn into a huge std::size_t and reserve would
    // throw.
    if (hi >= lo) {
        points.reserve(static_cast<std::size_t>(hi - lo + 1));
    }
    for (int i = lo; i <= hi; ++i) {
        const float a = n != 0 ? start + sweep * (static_cast<float>(i) / static_cast<float>(n)) : start;
        points.emplace_back(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a));
    }
    return points;
}

// Works backwards: for a pixel of the result it finds the place in the unturned mask that lands
// there, which leaves no holes. The result has the colour image's size, and mask positions are
// counted in the same pixels without scaling. Both buffers must hold width * height * 4 bytes.
PixelImage render_rotated_layer(float angle, const PixelImage& colour, const PixelImage& mask) {
    const std::uint32_t w = colour.width;
    const std::uint32_t h = colour.height;
    PixelImage out;
    out.width = w;
    out.height = h;
    // All zero is fully transparent, which is what the skipped pixels below remain.
    out.rgba.assign(std::size_t{w} * h * 4, 0);
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    // The middle of the pixel grid, counted from pixel centres: a width of 4 gives 1.5, between
    // pixels 1 and 2.
    const float cx = (static_cast<float>(w) - 1.0f) / 2.0f;
    const float cy = (static_cast<float>(h) - 1.0f) / 2.0f;
    const std::uint32_t wm = mask.width;
    const std::uint32_t hm = mask.height;
    const std::size_t mask_pixels = std::size_t{wm} * hm;

    // A mask that is opaque throughout can carry its shape only in its colours, so their mean is
    // used; a single pixel with alpha below 250 switches the whole mask to alpha.
    bool luminance = true;
    for (std::size_t i = 0; i < mask_pixels; ++i) {
        if (mask.rgba[i * 4 + 3] < 250) {
            luminance = false;
            break;
        }
    }
    // The mask's samples, worked out once.
    std::vector<float> samples(mask_pixels);
    for (std::size_t i = 0; i < mask_pixels; ++i) {
        const std::uint8_t* p = &mask.rgba[i * 4];
        samples[i] = luminance
                         ? (static_cast<float>(p[0]) + static_cast<float>(p[1]) + static_cast<float>(p[2])) / 3.0f
                         : static_cast<float>(p[3]);
    }
    const auto sample = [&](std::uint32_t x, std::uint32_t y) { return samples[std::size_t{y} * wm + x]; };
    // Converted before subtracting, so an empty mask gives -1 instead of a wrapped unsigned
    // number, and the range test below then rejects all positions.
    const float x_limit = static_cast<float>(wm) - 1.0f;
    const float y_limit = static_cast<float>(hm) - 1.0f;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t at = (std::size_t{y} * w + x) * 4;
            const std::uint8_t alpha = colour.rgba[at + 3];
            if (alpha == 0) {
                continue;
            }
            const float dx = static_cast<float>(x) - cx;
            const float dy = static_cast<float>(y) - cy;
            // The inverse rotation. For a quarter turn (c = 0, s = 1) the pixel one to the right
            // of the centre reads the mask one above it, so a positive angle turns the mask
            // clockwise on screen.
            const float sx = c * dx + s * dy + cx;
            const float sy = c * dy - s * dx + cy;
            // `sample` does not check its indices and the blend reads x0 + 1 and y0 + 1. With a
            // mask width of 4 the limit is 3, so x0 is at most 2 and its neighbour 3 still exists.
            if (sx < 0.0f || sy < 0.0f || sx >= x_limit || sy >= y_limit) {
                continue;
            }
            const float fx0 = std::floor(sx);
            const float fy0 = std::floor(sy);
            const float fx = sx - fx0;
            const float fy = sy - fy0;
            const auto x0 = static_cast<std::uint32_t>(fx0);
            const auto y0 = static_cast<std::uint32_t>(fy0);
            // Bilinear blend: fx = 0.25 takes three quarters from the left column and one quarter
            // from the right.
            const float value = (1.0f - fy) * ((1.0f - fx) * sample(x0, y0) + fx * sample(x0 + 1, y0)) +
                                fy * ((1.0f - fx) * sample(x0, y0 + 1) + fx * sample(x0 + 1, y0 + 1));
            const float t = value / 255.0f;
            if (t <= 0.001f) {
                continue;
            }
            // The mask scales the colour's own alpha: a sample of 128 over alpha 200 gives 100.39,
            // stored as 100.
            const float a = std::clamp(round_half_away(t * static_cast<float>(alpha)), 0.0f, 255.0f);
            if (a == 0.0f) {
                continue;
            }
            // Straight alpha is the toolkit's storage: the colour stays, the
            // alpha is the masked one.
            out.rgba[at + 0] = colour.rgba[at + 0];
            out.rgba[at + 1] = colour.rgba[at + 1];
            out.rgba[at + 2] = colour.rgba[at + 2];
            out.rgba[at + 3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

// Rendering touches all pixels and uploads a texture, so the last result is kept per id. Only the
// angle is compared: other images passed for the same id show up once the angle has moved far
// enough. Returns 0 without a current context, and `show` then leaves the layer out.
ImTextureID LayeredPot::layer_textures(std::uint32_t id, float angle, const PixelImage& colour,
                                       const PixelImage& mask) {
    orvel::canvas::UiContext* const context = orvel::canvas::UiContext::current();
    if (context == nullptr) {
        return 0;
    }
    const ImGuiID key = context_key("vantrel:pot_dyn", id);
    if (const DynamicLayer* cached = context->memory().find<DynamicLayer>(key);
        cached != nullptr && !(std::abs(cached->angle - angle) > 0.005f)) {
        return cached->texture.id();
    }
    PixelImage image = render_rotated_layer(angle, colour, mask);
    const std::uint32_t w = image.width;
    const std::uint32_t h = image.height;
    DynamicLayer layer{context->load_texture(fmt::format("vantrel:pot_dyn_l6_{}", id), w, h, std::move(image.rgba)),
                       angle};
    // Read from the stored entry, because `layer` has been moved from.
    return context->memory().insert(key, std::move(layer)).texture.id();
}

Response LayeredPot::show(const orvel::EditorContext& context, const UiTextures& textures, float x, float y,
                          std::uint32_t id, std::optional<std::uint32_t> live_meter, bool show_ring,
                          const StereoLinkProvider* link) {
    const orvel::HostContext& host = *context.host;
    const float half = kPotSize / 2.0f;
    const Response r = interact(ImRect(x - half, y - half, x + half, y + half), widget_key("vantrel:layered_pot", id),
                                false);
    const ControlLink stereo = link_control(r, context, link, id, DragTargetRule::every_frame);
    const orvel::ParamInfo* const info = find_param_info(context, id);
    const std::uint32_t steps = param_steps(info);
    const float v = rotary_gestures(r, context, id, info, static_cast<float>(host.get_normalized(id)), stereo,
                                    RotaryGestures{"vantrel:layered_pot:acc", 200.0f, 1e-6f, true});
    if (live_meter) {
        orvel::canvas::request_repaint_after(std::chrono::milliseconds(33));
    }
    // Placed before the layer lookup, so a pot out of view does not render or upload its turned
    // layer.
    if (!r.visible) {
        return r;
    }

    // Zero at v = 0.5, where the images stand as stored. The mask layer and the top layer share
    // this angle and so turn together.
    const float angle = v * kPotTravel - kPotAngleOffset;
    const ImTextureID dynamic = textures.dyn_colour && textures.dyn_mask
                                    ? layer_textures(id, angle, *textures.dyn_colour, *textures.dyn_mask)
                                    : ImTextureID{0};
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // Comes before the images so that the outline lies under them.
    register_link_ring(stereo, list, id, ImVec2(x, y), 31.25f, kPotOutline);
    const auto layer = [&](const TextureHandle& t, float size, float a) {
        if (t) {
            paint_rotated_texture(list, x, y, size, size, a, t.id(), kWhite);
        }
    };
    // Painted back to front; a texture that is not loaded drops just its own layer.
    layer(textures.pot_l1, kPotSize, 0.0f);
    layer(textures.pot_l2, kPotSize, 0.0f);
    layer(textures.pot_l3, 62.5f, 0.0f);
    layer(textures.pot_l4, 57.5f, 0.0f);
    layer(textures.pot_l5, 45.2f, 0.0f);
    // Drawn at angle 0 because the turn is already in its pixels.
    if (dynamic != 0) {
        paint_rotated_texture(list, x, y, kPotSize, kPotSize, 0.0f, dynamic, kWhite);
    }
    layer(textures.pot_l8, kPotSize, angle);

    std::string text;
    std::vector<ImVec2> ring;
    ImU32 ring_colour = kBlue;
    if (live_meter) {
        const float mv = host.meter_value(*live_meter);
        const float m = info != nullptr ? static_cast<float>(info->range.normalize(mv)) : v;
        if (show_ring) {
            const float d = std::isnan(m) ? 0.0f : std::abs(m - v);
            // The offset is kPotAngleOffset plus a quarter turn, since cosine and sine count from
            // the right while the images count from straight up. v = 0.3 and m = 0.8 start at
            // -2.618 and sweep 2.618 in 24 segments. A NaN meter position gives a ring of no
            // length at v, which also keeps the integer conversion below defined.
            const float start = (std::isnan(m) ? v : std::min(v, m)) * kPotTravel - 4.1887903f;
            const float sweep = d * kPotTravel;
            int n = static_cast<int>(std::floor(std::min(d, 1.0f) * 48.0f));
            if (n < 3) {
                n = 2;
            }
            ring = ring_arc_points(n, start, sweep, ImVec2(x, y), 33.75f, 0, n);
            ring_colour = m > v ? kOrange : kBlue;
        }
        text = format_value_text(static_cast<double>(mv) * (is_percent(info) ? 100.0 : 1.0));
    } else if (steps > 0) {
        text = host.format_value(id);
    } else {
        text = format_value_text(host.get_plain(id) * (is_percent(info) ? 100.0 : 1.0));
    }

    ImFont* const font = proportional_font();
    const float size = 10.5f;
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    const ImVec2 top_left(x - extent.x / 2.0f, y - 40.5f - extent.y / 2.0f);
    const ImVec2 bottom_right = top_left + extent;
    // The box ends at the outline's radius at the lowest. One line of 10.5 points ends at y -
    // 34.25 with its padding, so the limit acts only on taller text.
    list.AddRectFilled(ImVec2(top_left.x - 2.0f, top_left.y - 1.0f),
                       ImVec2(bottom_right.x + 2.0f, std::min(bottom_right.y + 1.0f, y - 31.25f)), kValueBox);
    if (!text.empty()) {
        list.AddText(font, size, top_left, kValueText, text.data(), text.data() + text.size());
    }
    if (!ring.empty()) {
        list.AddPolyline(ring.data(), static_cast<int>(ring.size()), ring_colour, ImDrawFlags_None, 2.5f);
    }
    return r;
}

// Position 0 is the top one and higher numbers lie further down. Any `positions` other than 3
// means two.
Response Toggle::show(const orvel::EditorContext& context, const UiTextures& textures, float x, float y,
                      std::uint32_t id, int positions, const StereoLinkProvider* link) {
    const orvel::HostContext& host = *context.host;
    const Response r = interact(ImRect(x - 32.0f, y - 36.0f, x + 32.0f, y + 36.0f), widget_key("vantrel:toggle", id),
                                false);
    const ControlLink stereo = link_control(r, context, link, id, DragTargetRule::every_frame);
    const bool three = positions == 3;
    const int max = three ? 2 : 1;
    const double v = host.get_normalized(id);
    const double scaled = round_half_away(static_cast<double>(max) * v);
    // Nearest position: with three, v = 0.5 gives 1; with two, 0.5 rounds up to 1. NaN is caught
    // first because converting it to int is undefined.
    const int m = std::isnan(scaled) ? 0 : static_cast<int>(std::clamp(scaled, 0.0, static_cast<double>(max)));

    if (r.clicked) {
        if (r.interact_pointer) {
            const float dx = r.interact_pointer->x - x;
            const float dy = r.interact_pointer->y - y;
            int k;
            // Beyond 20 points from the centre a click picks the position at its height: 25 points
            // straight up gives 625 > 400 and so position 0. Nearer clicks step on from the
            // current position.
            if (dx * dx + dy * dy > 400.0f) {
                k = three ? (dy < -12.0f ? 0 : dy > 12.0f ? 2 : 1) : (dy >= 0.0f ? 1 : 0);
            } else if (!three) {
                k = m == 0 ? 1 : 0;
            } else {
                // Repeated clicks run 0, 1, 2, 1, 0. Both ends store the way they came from, so
                // the middle knows where to continue; with nothing stored it goes to 2.
                orvel::canvas::ContextMemory& memory = orvel::canvas::context_memory();
                const ImGuiID dir_key = widget_key("vantrel:toggle:dir", id);
                const ToggleDirection* const dir = memory.find<ToggleDirection>(dir_key);
                bool next_dir;
                if (m == 0) {
                    k = 1;
                    next_dir = false;
                } else if (m == 2) {
                    k = 1;
                    next_dir = true;
                } else if (dir != nullptr && dir->value) {
                    k = 0;
                    next_dir = false;
                } else {
                    k = 2;
                    next_dir = true;
                }
                memory.insert(dir_key, ToggleDirection{next_dir});
            }
            k = std::min(k, max);
            edit_with_partner(host, id, stereo.partner, static_cast<double>(k) / static_cast<double>(max));
        }
    } else if (r.dragged && r.interact_pointer) {
        const float dy = r.interact_pointer->y - y;
        const int k = three ? (dy < -14.0f ? 0 : dy > 14.0f ? 2 : 1) : (dy >= 0.0f ? 1 : 0);
        // Edits only when the pointer reaches another position, so holding it still does not write
        // in each frame.
        if (k != m) {
            edit_with_partner(host, id, stereo.partner, static_cast<double>(k) / static_cast<double>(max));
        }
    }
    if (!r.visible) {
        return r;
    }
    ImDrawList& list = *ImGui::GetWindowDrawList();
    register_link_ring(stereo, list, id, ImVec2(x, y), 20.0f, kPotOutline);
    // m was read before any edit above, so a change made in this frame appears in the next one.
    const TextureHandle& image = three ? (m == 0 ? textures.toggle_top : m == 1 ? textures.toggle_middle
                                                                                : textures.toggle_bottom)
                                       : (m == 0 ? textures.toggle_top : textures.toggle_bottom);
    if (image) {
        paint_rotated_texture(list, x, y, 49.0f, 49.0f, 0.0f, image.id(), kWhite);
    }
    return r;
}

}  // namespace vantrel::gui
