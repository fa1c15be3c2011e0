#pragma once
// The widget kit's embedded images and fonts: PNG decoding, textures made
// once per UI context and kept in its memory, the Roboto faces and the
// rotated textured quad.

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvel/canvas/ui_context.hpp"

namespace vantrel::gui {

// RGBA pixels, 8 bits per channel, straight alpha (as the toolkit stores
// colours), rows from the top.
struct PixelImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

using TextureHandle = orvel::canvas::TextureHandle;

// The textures of the pots and toggles of one context, and the two images
// the pot's dynamic layer is rendered from on the CPU.
struct WidgetTextures {
    TextureHandle pot_l1, pot_l2, pot_l3, pot_l4, pot_l5, pot_l8;
    TextureHandle toggle_top, toggle_middle, toggle_bottom;
    std::shared_ptr<const PixelImage> dyn_colour, dyn_mask;
};

// One named UI image (`texture`) with the widget textures beside it.
struct UiTextures : WidgetTextures {
    TextureHandle texture;
};

// Decodes one PNG (palettes and low bit depths expanded, 16-bit samples cut
// to 8, a transparency chunk made alpha) into RGBA. Throws
// std::runtime_error with "Failed to read embedded PNG header", "PNG buffer
// size overflow", "Failed to decode embedded PNG" or "Unsupported decoded PNG
// color type: {}".
PixelImage decode_embedded_png(std::span<const std::uint8_t> png);
std::vector<std::uint8_t> gray_to_rgba(std::span<const std::uint8_t> gray);
std::vector<std::uint8_t> gray_alpha_to_rgba(std::span<const std::uint8_t> gray_alpha);

// The context's widget textures, made on first use (inside a frame).
std::shared_ptr<const WidgetTextures> load_widget_textures(orvel::canvas::UiContext& context);
// The record of the named image, made from `png` on first use; a later call
// with the same name answers the first record whatever its bytes.
std::shared_ptr<const UiTextures> load_ui_texture(orvel::canvas::UiContext& context, std::string_view name,
                                                  std::span<const std::uint8_t> png);

// The kit's faces and font families.
struct FontDefinitions {
    struct Face {
        std::string name;
        std::span<const std::uint8_t> bytes;  // TrueType; empty for the toolkit's built-in face
        friend bool operator==(const Face& a, const Face& b) {
            return a.name == b.name && a.bytes.data() == b.bytes.data() && a.bytes.size() == b.bytes.size();
        }
    };
    std::vector<Face> faces;
    std::vector<std::pair<std::string, std::vector<std::string>>> families;  // family -> face names
    std::vector<std::string> proportional;                                    // preferred first
    std::vector<std::string> monospace;
    friend bool operator==(const FontDefinitions&, const FontDefinitions&) = default;
};

// The name of the toolkit's built-in face in the definitions.
inline constexpr std::string_view kBuiltinFace = "toolkit default";
// The size the faces are made at, in points (text of other sizes is scaled).
inline constexpr float kFontBaseSize = 13.0f;

FontDefinitions font_definitions();
// Sets the context's font definitions once (they take effect from the next
// frame) and asks for that frame.
void install_fonts(orvel::canvas::UiContext& context);
// The face of a family, or of the proportional or monospace family; null
// before the fonts are in place.
ImFont* find_font(std::string_view family);
ImFont* proportional_font();  // the current font when the kit's are not in place
ImFont* monospace_font();

// One textured quad of width x height centred on (cx, cy), turned by `angle`
// radians (clockwise on screen).
void paint_rotated_texture(ImDrawList& list, float cx, float cy, float width, float height, float angle,
                           ImTextureID texture, ImU32 tint);

// The embedded faces.
namespace fonts {
std::span<const std::uint8_t> roboto_light() noexcept;
std::span<const std::uint8_t> roboto_regular() noexcept;
std::span<const std::uint8_t> roboto_bold() noexcept;
std::span<const std::uint8_t> roboto_condensed_regular() noexcept;
std::span<const std::uint8_t> roboto_condensed_medium() noexcept;
}  // namespace fonts

}  // namespace vantrel::gui
