/*
 * Decodes embedded PNGs to RGBA and uploads them as textures, builds the font atlas, and paints
 * rotated images. What it loads is kept in the UI context's memory under hashed keys, so a later
 * call in the same context returns the stored record without decoding again. Fonts arrive in two
 * stages: install_fonts registers a FontSet and a callback, and build_fonts fills it before the
 * next frame. Until then find_font returns null and the other two lookups give ImGui's current
 * font.
 */
#include "src/gui/textures.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "orvel/imgui/context.hpp"
#include "src/gui/images/images.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vantrel::gui {

namespace {

constexpr std::uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Wording for the error that decode_embedded_png throws; it plays no part in the decoding.
const char* colour_type_name(int channels) {
    switch (channels) {
        case 1: return "Grayscale";
        case 2: return "GrayscaleAlpha";
        case 3: return "Rgb";
        case 4: return "Rgba";
        default: return "Unknown";
    }
}

// The font pointers belong to the atlas and are valid until it is cleared. A null proportional
// means the fonts have not been built yet, which is how font_set tells.
struct FontSet {
    FontDefinitions definitions;
    std::unordered_map<std::string, ImFont*> families;
    ImFont* proportional = nullptr;
    ImFont* monospace = nullptr;
};

const ImGuiID kWidgetTexturesKey = ImHashStr("vantrel:widget_textures");
const ImGuiID kFontsKey = ImHashStr("vantrel:fonts");

// Takes the image by value and moves its pixels on, so a temporary from the decoder is passed
// through without a copy.
TextureHandle upload(orvel::canvas::UiContext& context, std::string_view name, PixelImage image) {
    return context.load_texture(std::string(name), image.width, image.height, std::move(image.rgba));
}

void build_fonts(ImFontAtlas& atlas, FontSet& set) {
    const FontDefinitions& defs = set.definitions;
    // Clearing destroys the atlas's fonts, so the pointers held in the set are dropped with it and
    // filled again below.
    atlas.Clear();
    set.families.clear();
    set.proportional = nullptr;
    set.monospace = nullptr;
    const auto find_face = [&](const std::string& name) -> const FontDefinitions::Face* {
        for (const FontDefinitions::Face& f : defs.faces) {
            if (f.name == name) {
                return &f;
            }
        }
        return nullptr;
    };
    const auto add_face = [&](const FontDefinitions::Face& face, bool merge) -> ImFont* {
        ImFontConfig config;
        // ImGui merges into the font added last. The faces of one family must therefore be added
        // back to back, the first without merging.
        config.MergeMode = merge;
        config.FontDataOwnedByAtlas = false;  // the atlas takes a copy
        // The name field has a fixed size; a longer name is cut to leave room for the terminator.
        const std::size_t n = std::min(face.name.size(), sizeof(config.Name) - 1);
        std::memcpy(config.Name, face.name.data(), n);
        config.Name[n] = '\0';
        // A face without bytes stands for the toolkit's built-in font.
        if (face.bytes.empty()) {
            config.SizePixels = kFontBaseSize;
            return orvel::ui::add_default_font(atlas, &config);
        }
        // The call takes a mutable pointer, hence the cast. Were the atlas to own the data, it
        // would try to free embedded bytes it never allocated.
        return atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face.bytes.data()),
                                          static_cast<int>(face.bytes.size()), kFontBaseSize, &config);
    };
    // Each family's first face, with the family's later faces merged behind
    // it for the glyphs it lacks.
    std::unordered_map<std::string, ImFont*> by_face;
    const auto add_family = [&](const std::vector<std::string>& names) -> ImFont* {
        if (names.empty()) {
            return nullptr;
        }
        // One toolkit font per first face: a family of one face shares the
        // font of a longer family that starts with it.
        const std::string& key = names.front();
        if (const auto it = by_face.find(key); it != by_face.end()) {
            return it->second;
        }
        ImFont* primary = nullptr;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // A name without a face is skipped, so the next one found becomes the primary. If none
            // is found the result is null, and it is stored as such.
            if (const FontDefinitions::Face* face = find_face(names[i])) {
                ImFont* const font = add_face(*face, primary != nullptr);
                if (primary == nullptr) {
                    primary = font;
                }
            }
        }
        by_face.emplace(key, primary);
        return primary;
    };
    // The default families go first because a font is shared by first face. They list the built-in
    // face as a fallback; had a family of just Roboto Condensed Regular come earlier, its font
    // without the fallback would be reused here.
    set.proportional = add_family(defs.proportional);
    set.monospace = add_family(defs.monospace);
    for (const auto& [family, faces] : defs.families) {
        set.families[family] = add_family(faces);
    }
    ImGui::GetIO().FontDefault = set.proportional;
}

// The current context's fonts, or null with no context, before install_fonts, or before the atlas
// is built. The pointer is borrowed from the context's memory.
FontSet* font_set() {
    orvel::canvas::UiContext* const context = orvel::canvas::UiContext::current();
    if (context == nullptr) {
        return nullptr;
    }
    auto* const set = context->memory().find<std::shared_ptr<FontSet>>(kFontsKey);
    if (set == nullptr || !*set || (*set)->proportional == nullptr) {
        return nullptr;
    }
    return set->get();
}

}  // namespace

std::vector<std::uint8_t> gray_to_rgba(std::span<const std::uint8_t> gray) {
    std::vector<std::uint8_t> out(gray.size() * 4);
    for (std::size_t i = 0; i < gray.size(); ++i) {
        out[i * 4 + 0] = gray[i];
        out[i * 4 + 1] = gray[i];
        out[i * 4 + 2] = gray[i];
        out[i * 4 + 3] = 255;
    }
    return out;
}

// Spreads the grey over three channels and keeps the alpha: 200, 128 becomes 200, 200, 200, 128. A
// trailing odd byte is ignored.
std::vector<std::uint8_t> gray_alpha_to_rgba(std::span<const std::uint8_t> gray_alpha) {
    const std::size_t n = gray_alpha.size() / 2;
    std::vector<std::uint8_t> out(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        out[i * 4 + 0] = gray_alpha[i * 2];
        out[i * 4 + 1] = gray_alpha[i * 2];
        out[i * 4 + 2] = gray_alpha[i * 2];
        out[i * 4 + 3] = gray_alpha[i * 2 + 1];
    }
    return out;
}

// Returns 8-bit RGBA whatever the file's channel count, or throws std::runtime_error. The header
// is checked by hand first, so a wrong or oversized image is refused before any pixels are
// decoded.
PixelImage decode_embedded_png(std::span<const std::uint8_t> png) {
    // The signature, then the IHDR chunk: length 13, type, width, height.
    const auto be32 = [&](std::size_t at) {
        // PNG numbers are big-endian. The lambda does not check bounds, so it may be called only
        // once the size is known to suffice.
        return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) | (std::uint32_t{png[at + 2]} << 8) |
               std::uint32_t{png[at + 3]};
    };
    // The size test must stay first, as the rest read up to byte 23. 33 bytes are the signature
    // (8) and the whole IHDR chunk: length 4, type 4, data 13, checksum 4.
    if (png.size() < 33 || std::memcmp(png.data(), kPngSignature, sizeof kPngSignature) != 0 || be32(8) != 13 ||
        std::memcmp(png.data() + 12, "IHDR", 4) != 0 || be32(16) == 0 || be32(20) == 0 ||
        png.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::runtime_error("Failed to read embedded PNG header");
    }
    // The decoder holds at most 2^30 bytes of pixels.
    const std::uint64_t bytes = std::uint64_t{be32(16)} * std::uint64_t{be32(20)} * 4;
    // The limit itself passes: 16384 x 16384 pixels of 4 bytes are exactly 2^30.
    if (bytes > (std::uint64_t{1} << 30)) {
        throw std::runtime_error("PNG buffer size overflow");
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels) == 0) {
        throw std::runtime_error("Failed to read embedded PNG header");
    }
    // The final 0 asks for the file's own channel count, which the switch below relies on.
    stbi_uc* const data = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 0);
    if (data == nullptr) {
        throw std::runtime_error("Failed to decode embedded PNG");
    }
    // Frees the decoder's buffer on each way out, including an exception from the conversions.
    const std::unique_ptr<stbi_uc, void (*)(void*)> owned(data, stbi_image_free);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    PixelImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    switch (channels) {
        case 1:
            image.rgba = gray_to_rgba({data, count});
            break;
        case 2:
            image.rgba = gray_alpha_to_rgba({data, count * 2});
            break;
        case 3:
            image.rgba.resize(count * 4);
            for (std::size_t i = 0; i < count; ++i) {
                std::memcpy(&image.rgba[i * 4], &data[i * 3], 3);
                image.rgba[i * 4 + 3] = 255;
            }
            break;
        case 4:
            // Unmultiplied RGBA is already the toolkit's storage.
            image.rgba.assign(data, data + count * 4);
            break;
        default:
            throw std::runtime_error(fmt::format("Unsupported decoded PNG color type: {}", colour_type_name(channels)));
    }
    return image;
}

// Inserts the record once everything has loaded. If an image throws, nothing is stored and the
// next call starts over.
std::shared_ptr<const WidgetTextures> load_widget_textures(orvel::canvas::UiContext& context) {
    using Record = std::shared_ptr<const WidgetTextures>;
    if (const Record* found = context.memory().find<Record>(kWidgetTexturesKey)) {
        return *found;
    }
    auto record = std::make_shared<WidgetTextures>();
    // These two stay in memory as pixels and are not uploaded, unlike the layers below.
    record->dyn_colour = std::make_shared<const PixelImage>(decode_embedded_png(images::dyn_colour()));
    record->dyn_mask = std::make_shared<const PixelImage>(decode_embedded_png(images::dyn_mask()));
    const struct {
        std::string_view name;
        std::span<const std::uint8_t> (*bytes)();
        TextureHandle WidgetTextures::*field;
    } layers[] = {
        {"vantrel:pot_l1", images::pot_l1, &WidgetTextures::pot_l1},
        {"vantrel:pot_l2", images::pot_l2, &WidgetTextures::pot_l2},
        {"vantrel:pot_l3", images::pot_l3, &WidgetTextures::pot_l3},
        {"vantrel:pot_l4", images::pot_l4, &WidgetTextures::pot_l4},
        {"vantrel:pot_l5", images::pot_l5, &WidgetTextures::pot_l5},
        {"vantrel:pot_l8", images::pot_l8, &WidgetTextures::pot_l8},
        {"vantrel:toggle_top", images::toggle_top, &WidgetTextures::toggle_top},
        {"vantrel:toggle_middle", images::toggle_middle, &WidgetTextures::toggle_middle},
        {"vantrel:toggle_bottom", images::toggle_bottom, &WidgetTextures::toggle_bottom},
    };
    for (const auto& layer : layers) {
        (*record).*(layer.field) = upload(context, layer.name, decode_embedded_png(layer.bytes()));
    }
    // Converted to the pointer-to-const type before it is stored, because the lookup above asks
    // for exactly that type.
    Record out = std::move(record);
    context.memory().insert(kWidgetTexturesKey, out);
    return out;
}

// The name is the cache key, not the bytes: a second call with the same name returns the first
// image even if png differs. Use a distinct name for each image.
std::shared_ptr<const UiTextures> load_ui_texture(orvel::canvas::UiContext& context, std::string_view name,
                                                  std::span<const std::uint8_t> png) {
    using Record = std::shared_ptr<const UiTextures>;
    const std::string key_text = fmt::format("vantrel:ui_textures:{}", name);
    const ImGuiID key = ImHashStr(key_text.data(), key_text.size());
    if (const Record* found = context.memory().find<Record>(key)) {
        return *found;
    }
    const std::shared_ptr<const WidgetTextures> widgets = load_widget_textures(context);
    auto record = std::make_shared<UiTextures>();
    // Copies the shared widget handles into the base part; the one new upload is the named image.
    static_cast<WidgetTextures&>(*record) = *widgets;
    record->texture = upload(context, name, decode_embedded_png(png));
    Record out = std::move(record);
    context.memory().insert(key, out);
    return out;
}

FontDefinitions font_definitions() {
    FontDefinitions d;
    d.faces = {
        {"Roboto Light", fonts::roboto_light()},
        {"Roboto Regular", fonts::roboto_regular()},
        {"Roboto Bold", fonts::roboto_bold()},
        {"Roboto Condensed Regular", fonts::roboto_condensed_regular()},
        {"Roboto Condensed Medium", fonts::roboto_condensed_medium()},
        {std::string(kBuiltinFace), {}},
    };
    // Registers each spelling as a family of its own with the one face. They share a first face,
    // so build_fonts gives them the same ImFont.
    const auto family = [&](std::initializer_list<const char*> names, const char* face) {
        for (const char* n : names) {
            d.families.emplace_back(n, std::vector<std::string>{face});
        }
    };
    family({"Roboto Light", "Roboto-Light"}, "Roboto Light");
    family({"Roboto Regular", "Roboto", "Roboto-Regular"}, "Roboto Regular");
    family({"Roboto Bold", "Roboto-Bold"}, "Roboto Bold");
    family({"Roboto Condensed Regular", "Roboto Condensed", "Roboto_Condensed-Regular", "Roboto-Condensed-Regular"},
           "Roboto Condensed Regular");
    family({"Roboto Condensed Medium", "Roboto_Condensed-Medium"}, "Roboto Condensed Medium");
    d.proportional = {"Roboto Condensed Regular", std::string(kBuiltinFace)};
    // The same list as the proportional family, so both end up as one font.
    d.monospace = {"Roboto Condensed Regular", std::string(kBuiltinFace)};
    return d;
}

// Safe to call each frame: the key is present from the first call on, even while the fonts are
// still waiting to be built.
void install_fonts(orvel::canvas::UiContext& context) {
    using Shared = std::shared_ptr<FontSet>;
    if (context.memory().find<Shared>(kFontsKey) != nullptr) {
        return;
    }
    auto set = std::make_shared<FontSet>();
    set->definitions = font_definitions();
    // The atlas must not change in the middle of a frame, so building is deferred. The callback
    // holds its own reference to the set, taken before the pointer is moved into memory below.
    context.change_fonts_before_next_frame([set](ImFontAtlas& atlas) { build_fonts(atlas, *set); });
    // Asks for the frame before which the callback runs; without input the new fonts might
    // otherwise not show.
    context.request_repaint();
    context.memory().insert(kFontsKey, std::move(set));
}

// Null for an unknown family as well as before the fonts are built, so callers need a fallback.
ImFont* find_font(std::string_view family) {
    FontSet* const set = font_set();
    if (set == nullptr) {
        return nullptr;
    }
    const auto it = set->families.find(std::string(family));
    return it == set->families.end() ? nullptr : it->second;
}

ImFont* proportional_font() {
    FontSet* const set = font_set();
    return set != nullptr ? set->proportional : ImGui::GetFont();
}

ImFont* monospace_font() {
    FontSet* const set = font_set();
    // font_set vouches for proportional alone, so monospace needs its own null check.
    return set != nullptr && set->monospace != nullptr ? set->monospace : ImGui::GetFont();
}

// Turns the image about (cx, cy) by angle in radians, clockwise on screen because y grows
// downwards. At a quarter turn the top edge's midpoint moves from (cx, cy - hh) to (cx + hh, cy).
void paint_rotated_texture(ImDrawList& list, float cx, float cy, float width, float height, float angle,
                           ImTextureID texture, ImU32 tint) {
    const float hw = width / 2.0f;
    const float hh = height / 2.0f;
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const auto corner = [&](float dx, float dy) { return ImVec2(cx + dx * c - dy * s, cy + dx * s + dy * c); };
    // Corners run top left, top right, bottom right, bottom left, in step with the texture
    // coordinates; changing one order without the other would mirror or twist the image.
    list.AddImageQuad(texture, corner(-hw, -hh), corner(hw, -hh), corner(hw, hh), corner(-hw, hh), ImVec2(0.0f, 0.0f),
                      ImVec2(1.0f, 0.0f), ImVec2(1.0f, 1.0f), ImVec2(0.0f, 1.0f), tint);
}

}  // namespace vantrel::gui
