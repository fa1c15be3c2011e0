/*
 * Draws both modules' strips over one shared background and maps pot and toggle positions to
 * parameter ids. show_module_strips reserves the layout area, stops early if it is out of view,
 * then clips, paints the background and runs show_module_strip for module A and module B inside
 * one link frame. A strip reads its meters from the host context, draws wedges and LEDs straight
 * into the window's draw list, then walks two constant tables to show pots and toggles. Those
 * tables are matched by index with the centre arrays in the header, so the row order is part of
 * the layout.
 */
#include "plugins/brindamor/gui/module_strips.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>

#include "plugins/brindamor/gui/module_linking.hpp"
#include "src/gui/pot_toggle.hpp"
#include "src/gui/stereo_link.hpp"

namespace brindamor::gui {

namespace {

constexpr ImU32 kAmber = IM_COL32(255, 173, 0, 255);
constexpr ImU32 kBlue = IM_COL32(0, 160, 255, 255);
constexpr ImU32 kOrange = IM_COL32(255, 91, 0, 255);
// (150, 150, 150, 150) premultiplied, in the toolkit's straight alpha.
constexpr ImU32 kCentreTick = IM_COL32(255, 255, 255, 150);

// Replaces the alpha bits and keeps the colour. The alpha must be 0..255, since higher bits are
// shifted out: 256 would come out fully transparent.
constexpr ImU32 with_alpha(ImU32 colour, std::uint32_t alpha) {
    return (colour & ~IM_COL32_A_MASK) | (alpha << IM_COL32_A_SHIFT);
}

// One pot position: its parameter in both modules, an optional meter and the rule for its ring.
// The ring depends on the attack or release mode of the same module.
struct PotPlace {
    std::uint32_t left, right;
    std::optional<std::uint32_t> meter_a;  // module B's meter is the next id
    enum Ring : std::uint8_t { None, UnlessAttackBypass, UnlessReleaseBypass } ring = None;
};

#define BRINDAMOR_LR(stem) param_ids::stem##_l, param_ids::stem##_r

// Row i belongs to kPotCentres[i], so reordering rows moves parameters on screen. Row 1 must stay
// the filter frequency, because strip_pot_param swaps that index for the filter note. A dropped
// row would still compile and leave a zero-filled entry at the end.
const std::array<PotPlace, 16> kPots{{
    {BRINDAMOR_LR(input_gain_db), std::nullopt},
    {BRINDAMOR_LR(filter_freq_hz), std::nullopt},  // Filter Note while pitch tracking
    {BRINDAMOR_LR(rms_time_ms), std::nullopt},
    {BRINDAMOR_LR(feed_mix_pct), std::nullopt},
    {BRINDAMOR_LR(threshold_db), std::nullopt},
    {BRINDAMOR_LR(ratio_pct), meter_ids::ratio},
    {BRINDAMOR_LR(knee_db), std::nullopt},
    {BRINDAMOR_LR(auto_knee_time_s), std::nullopt},
    {BRINDAMOR_LR(attack_time_ms), meter_ids::attack_time, PotPlace::UnlessAttackBypass},
    {BRINDAMOR_LR(release_time_ms), meter_ids::release_time, PotPlace::UnlessReleaseBypass},
    {BRINDAMOR_LR(auto_attack_pct), meter_ids::auto_attack},
    {BRINDAMOR_LR(auto_release_pct), meter_ids::auto_release},
    {BRINDAMOR_LR(output_gain_db), meter_ids::makeup},
    {BRINDAMOR_LR(warm_gain_db), std::nullopt},
    {BRINDAMOR_LR(diff_mix_pct), std::nullopt},
    {BRINDAMOR_LR(wet_gain_db), meter_ids::wet_gain},
}};

struct TogglePlace {
    std::uint32_t left, right;
    int positions;
};

// Row i belongs to kToggleCentres[i], and the number is how many positions the toggle is shown
// with.
const std::array<TogglePlace, 14> kToggles{{
    {BRINDAMOR_LR(filter_function), 3},
    {BRINDAMOR_LR(filter_response), 3},
    {BRINDAMOR_LR(gain_computer_input), 3},
    {BRINDAMOR_LR(ratio_polarity), 2},
    {BRINDAMOR_LR(upward_downward), 2},
    {BRINDAMOR_LR(expand_compress), 2},
    {BRINDAMOR_LR(knee_mode), 3},
    {BRINDAMOR_LR(attack_mode), 3},
    {BRINDAMOR_LR(release_mode), 3},
    {BRINDAMOR_LR(output_gain_mode), 3},
    {BRINDAMOR_LR(warm_mode), 3},
    {BRINDAMOR_LR(stereo_mode), 3},
    {BRINDAMOR_LR(warm_blend), 3},
    {BRINDAMOR_LR(diff_mix_mode), 3},
}};

#undef BRINDAMOR_LR

// Offsets from the strip's top-left corner: (bx, by) is the middle of the base and (ax, ay) the
// tip. The down flag must agree with ay > by, as it sets which way the glow grows.
struct Wedge {
    float bx, by, ax, ay;
    bool down;
    std::uint32_t meter_a;  // module B's is the next id
};

const std::array<Wedge, 4> kWedges{{
    {22.38f, 72.63f, 22.38f, 85.12f, true, meter_ids::input_clip_positive},
    {22.38f, 110.63f, 22.38f, 98.12f, false, meter_ids::input_clip_negative},
    {22.38f, 506.3f, 22.38f, 518.8f, true, meter_ids::output_clip_positive},
    {22.38f, 544.3f, 22.38f, 531.8f, false, meter_ids::output_clip_negative},
}};

// Reads the mode of the module being drawn, so bypassing attack in A leaves B's ring alone. Pots
// without a rule get no ring.
bool shows_ring(const PotPlace& pot, const BrindamorParams& params, bool module_a) {
    switch (pot.ring) {
        case PotPlace::UnlessAttackBypass:
            return (module_a ? params.attack_mode_l : params.attack_mode_r).index() != TimeMode::Bypass;
        case PotPlace::UnlessReleaseBypass:
            return (module_a ? params.release_mode_l : params.release_mode_r).index() != TimeMode::Bypass;
        case PotPlace::None:
            break;
    }
    return false;
}

}  // namespace

// Pitch tracking changes just the id of pot 1; its place, meter and ring still come from row 1. An
// index outside 0..15 throws from at(), and a negative one does too, as the cast makes it huge.
std::uint32_t strip_pot_param(int pot, bool module_a, bool pitch_track) {
    if (pot == 1 && pitch_track) {
        return module_a ? param_ids::filter_note_l : param_ids::filter_note_r;
    }
    const PotPlace& place = kPots.at(static_cast<std::size_t>(pot));
    return module_a ? place.left : place.right;
}

std::uint32_t strip_toggle_param(int toggle, bool module_a) {
    const TogglePlace& place = kToggles.at(static_cast<std::size_t>(toggle));
    return module_a ? place.left : place.right;
}

// Reduction LEDs run leftwards from the centre and gain LEDs rightwards: reduction LED 0 starts at
// 334.05 and LED 1 at 321.35, while gain LED 0 starts at 352.45 and LED 1 at 365.15.
float reduction_led_left(float strip_x, int i) noexcept { return strip_x + 334.05f - 12.7f * static_cast<float>(i); }
float gain_led_left(float strip_x, int k) noexcept { return strip_x + 352.45f + 12.7f * static_cast<float>(k); }
float led_row_top(float strip_y) noexcept { return strip_y + 318.06f; }

// At -5 dB the reduction is 5, which reaches 2 and 4 but not 6, so LEDs 0 and 1 light. Positive
// gain is clamped to 0 and lights none; -40 dB or lower lights all twenty.
bool reduction_led_lit(float gain_db, int i) noexcept {
    return std::max(-gain_db, 0.0f) >= 2.0f * static_cast<float>(i + 1);
}
bool gain_led_lit(float gain_db, int k) noexcept { return std::max(gain_db, 0.0f) >= 2.0f * static_cast<float>(k + 1); }

void draw_led(ImDrawList& list, const ImRect& rect, bool lit, ImU32 fill, ImU32 glow_rgb) {
    if (!lit) {
        return;  // the background shows the unlit LED
    }
    // The halo goes first so the solid fill covers its middle. It reaches 1.8 past the LED, and
    // with 12.7 between LEDs of 8.9 the gap is 3.8, so neighbouring halos don't overlap.
    list.AddRectFilled(ImVec2(rect.Min.x - 1.8f, rect.Min.y - 1.8f), ImVec2(rect.Max.x + 1.8f, rect.Max.y + 1.8f),
                       with_alpha(glow_rgb, 38), 1.0f);
    list.AddRectFilled(rect.Min, rect.Max, fill);
}

// Both runs get the same gain, and its sign decides which one can light. Between -2 and 2 dB,
// limits excluded, the bar stays dark.
void draw_gain_leds(ImDrawList& list, float x, float y, float gain_db) {
    const float top = led_row_top(y);
    const float bottom = top + kLedSize;
    for (int i = 0; i < 20; ++i) {
        const float left = reduction_led_left(x, i);
        draw_led(list, ImRect(left, top, left + kLedSize, bottom), reduction_led_lit(gain_db, i), kBlue, kBlue);
    }
    for (int k = 0; k < 10; ++k) {
        const float left = gain_led_left(x, k);
        draw_led(list, ImRect(left, top, left + kLedSize, bottom), gain_led_lit(gain_db, k), kOrange, kOrange);
    }
    // 347.7 is midway between the right edge of reduction LED 0 (342.95) and the left edge of gain
    // LED 0 (352.45).
    list.AddLine(ImVec2(x + 347.7f, top - 2.0f), ImVec2(x + 347.7f, bottom + 2.0f), kCentreTick, 1.0f);
}

void draw_level_wedge(ImDrawList& list, float bx, float by, float ax, float ay, bool down, float level) {
    // Brightness is full from a level of 0.4 upwards.
    const float g = std::clamp(level * 2.5f, 0.0f, 1.0f);
    // Written as a negated comparison so that a NaN level also draws nothing.
    if (!(g > 0.05f)) {
        return;
    }
    const auto alpha = [](float a) { return static_cast<std::uint32_t>(std::clamp(a, 0.0f, 255.0f)); };
    list.AddTriangleFilled(ImVec2(bx - 5.0f, by), ImVec2(bx + 5.0f, by), ImVec2(ax, ay),
                           with_alpha(kAmber, alpha(g * 255.0f)));
    // The glow is a larger, fainter wedge that grows with the level. At level 0.2, g is 0.5 and e
    // is 1.25: the base widens by 1.25 on both sides and moves back about 0.83, and the tip moves
    // forward 1.875. For an upward wedge v is negative, which mirrors these shifts.
    const float e = g * 2.5f;
    const float v = down ? e : -e;
    list.AddTriangleFilled(ImVec2(bx - 5.0f - e, by - v / 1.5f), ImVec2(bx + 5.0f + e, by - v / 1.5f),
                           ImVec2(ax, ay + 1.5f * v), with_alpha(kAmber, alpha(g * 70.0f)));
}

// Expects context.host to be set and a current window, and draws at absolute positions without
// moving the layout cursor. The linked controls rely on the caller having begun the link frame.
void show_module_strip(const orvel::EditorContext& context, const BrindamorParams& params,
                       const vantrel::gui::UiTextures& textures, float x, float y, bool module_a) {
    const orvel::HostContext& host = *context.host;
    // Meter ids of the two modules are adjacent, so adding 0 or 1 to module A's id picks the right
    // one.
    const std::uint32_t side = module_a ? 0 : 1;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    std::array<float, 4> levels{};
    for (std::size_t i = 0; i < kWedges.size(); ++i) {
        levels[i] = host.meter_value(kWedges[i].meter_a + side);
    }
    for (std::size_t i = 0; i < kWedges.size(); ++i) {
        const Wedge& w = kWedges[i];
        draw_level_wedge(list, x + w.bx, y + w.by, x + w.ax, y + w.ay, w.down, levels[i]);
    }
    // Read whether or not the meters area is folded: the engine publishes
    // the gain always.
    draw_gain_leds(list, x, y, host.meter_value(meter_ids::of(meter_ids::linked_gain, module_a ? 0 : 1)));

    const bool pitch_track = params.filter_pitch_track.value();
    const vantrel::gui::StereoLinkProvider* const link = &link_provider();
    for (std::size_t i = 0; i < kPots.size(); ++i) {
        const PotPlace& pot = kPots[i];
        const std::optional<std::uint32_t> meter =
            pot.meter_a ? std::optional<std::uint32_t>(*pot.meter_a + side) : std::nullopt;
        vantrel::gui::LayeredPot::show(context, textures, x + kPotCentres[i].x, y + kPotCentres[i].y,
                                       strip_pot_param(static_cast<int>(i), module_a, pitch_track), meter,
                                       shows_ring(pot, params, module_a), link);
    }
    for (std::size_t i = 0; i < kToggles.size(); ++i) {
        vantrel::gui::Toggle::show(context, textures, x + kToggleCentres[i].x, y + kToggleCentres[i].y,
                                   strip_toggle_param(static_cast<int>(i), module_a), kToggles[i].positions, link);
    }
}

vantrel::gui::Response show_module_strips(const orvel::EditorContext& context, const BrindamorParams& params,
                                          const vantrel::gui::UiTextures& textures) {
    vantrel::gui::Response response;
    ImGuiWindow* const window = ImGui::GetCurrentWindow();
    // Taken before ItemSize, which moves the cursor past the area.
    const ImVec2 origin = window->DC.CursorPos;
    const ImVec2 size(2.0f * kStripWidth, kStripHeight);
    response.rect = ImRect(origin, origin + size);
    // Space is reserved before the visibility test, so content below keeps its place when the
    // strips are scrolled out of view.
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(response.rect, 0)) {
        return response;
    }
    response.visible = true;
    // A plain rectangle test, so it stays true while the mouse is over a pot or toggle within the
    // strips.
    response.hovered = ImGui::IsMouseHoveringRect(response.rect.Min, response.rect.Max);
    ImDrawList& list = *window->DrawList;
    // Intersected with the clip already in force, so the strips can't draw outside the enclosing
    // window's visible part. The early return above comes before this push, which keeps push and
    // pop paired.
    list.PushClipRect(response.rect.Min, response.rect.Max, true);
    // Without a texture the controls are still drawn, just with no background. The same image
    // serves both modules and must precede them in the draw list to lie underneath.
    if (textures.texture) {
        const ImTextureID bg = textures.texture.id();
        list.AddImage(bg, origin, ImVec2(origin.x + kStripWidth, origin.y + kStripHeight));
        list.AddImage(bg, ImVec2(origin.x + kStripWidth, origin.y), origin + size);
    }
    vantrel::gui::begin_link_frame();
    show_module_strip(context, params, textures, origin.x, origin.y, true);
    show_module_strip(context, params, textures, origin.x + kStripWidth, origin.y, false);
    vantrel::gui::end_link_frame();
    list.PopClipRect();
    return response;
}

}  // namespace brindamor::gui
