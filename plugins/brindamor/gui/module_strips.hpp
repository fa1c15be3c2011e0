#pragma once
// The two module strips side by side over the strip background: module A
// (left channel) and module B (right channel), each with 16 pots, 14
// toggles, four clip wedges and a bar of gain LEDs.

#include <imgui.h>

#include <cstdint>
#include <optional>

#include "orvel/core/host_context.hpp"
#include "plugins/brindamor/params.hpp"
#include "src/gui/textures.hpp"
#include "src/gui/widget_support.hpp"

namespace brindamor::gui {

inline constexpr float kStripWidth = 760.5f;
inline constexpr float kStripHeight = 642.5f;

// Where a strip's controls sit, as offsets from its top-left corner.
struct StripPot {
    float x, y;
};
inline constexpr StripPot kPotCentres[16] = {
    {78.25f, 95.0f},   {238.25f, 95.0f},  {398.25f, 95.0f},  {499.5f, 95.0f},
    {78.25f, 240.0f},  {238.25f, 240.0f}, {398.25f, 240.0f}, {558.25f, 240.0f},
    {78.25f, 385.0f},  {238.25f, 385.0f}, {398.25f, 385.0f}, {499.5f, 385.0f},
    {78.25f, 530.0f},  {238.25f, 530.0f}, {398.25f, 530.0f}, {558.25f, 530.0f},
};
inline constexpr StripPot kToggleCentres[14] = {
    {162.0f, 95.0f},    {314.5f, 95.0f},    {158.25f, 190.0f}, {318.25f, 190.0f}, {158.25f, 267.5f},
    {318.25f, 267.5f},  {474.5f, 240.0f},   {154.5f, 385.1f},  {314.5f, 385.1f},  {158.25f, 480.0f},
    {318.25f, 480.0f},  {158.25f, 557.5f},  {318.25f, 557.5f}, {474.5f, 530.0f},
};

// The parameter of a pot (0..15) or a toggle (0..13) of a module.
std::uint32_t strip_pot_param(int pot, bool module_a, bool pitch_track);
std::uint32_t strip_toggle_param(int toggle, bool module_a);

// The LED bar's geometry: the left edge of reduction LED i (0..19) and of
// gain LED k (0..9) of a strip at x, and the row's top of a strip at y.
float reduction_led_left(float strip_x, int i) noexcept;
float gain_led_left(float strip_x, int k) noexcept;
float led_row_top(float strip_y) noexcept;
inline constexpr float kLedSize = 8.9f;
// Lit LEDs: reduction LED i stands for 2 (i + 1) dB of reduction, gain LED
// k for 2 (k + 1) dB of gain.
bool reduction_led_lit(float gain_db, int i) noexcept;
bool gain_led_lit(float gain_db, int k) noexcept;

// Both strips in a 1521 x 642.5 area at the cursor; nothing is drawn (and no
// link frame is begun) when the area is out of view.
vantrel::gui::Response show_module_strips(const orvel::EditorContext& context, const BrindamorParams& params,
                                          const vantrel::gui::UiTextures& textures);
void show_module_strip(const orvel::EditorContext& context, const BrindamorParams& params,
                       const vantrel::gui::UiTextures& textures, float x, float y, bool module_a);

void draw_level_wedge(ImDrawList& list, float bx, float by, float ax, float ay, bool down, float level);
void draw_gain_leds(ImDrawList& list, float x, float y, float gain_db);
void draw_led(ImDrawList& list, const ImRect& rect, bool lit, ImU32 fill, ImU32 glow_rgb);

}  // namespace brindamor::gui
