/*
 * Gives an ImGui editor its display scale, dark colours, key mapping and default font. A scale can
 * come from the system, from a window or from a shared atomic cell that takes only finite,
 * positive values. The colour helpers at the top serve the dark theme, which needs one translucent
 * colour worked out in linear light. The font setup replaces everything in the context's atlas.
 */
#include "orvel/gui/platform.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "orvel/core/log.hpp"
#include "orvel/core/screenshot.hpp"
#include "orvel/imgui/context.hpp"

#ifdef _WIN32
#include "orvel/core/windows.hpp"
#endif

namespace orvel::gui {

namespace {

constexpr std::string_view kLogTarget = "orvel_gui::platform";

// Refuses NaN, infinities, zero and negative numbers.
bool usable(double v) noexcept { return std::isfinite(v) && v > 0.0; }

#ifdef _WIN32
double system_dpi_scale() noexcept {
    const UINT dpi = GetDpiForSystem();
    // 96 DPI counts as scale 1, so 144 DPI gives 1.5.
    return dpi == 0 ? 1.0 : static_cast<double>(dpi) / 96.0;
}
#endif

float srgb_to_linear(float c) noexcept {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float c) noexcept {
    // Negative input takes the straight-line branch, so std::pow never gets a negative base.
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

ImVec4 rgb(int r, int g, int b) noexcept {
    return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
                  1.0f);
}

}  // namespace

// A bad initial value silently becomes 1.0, while set logs a bad value and keeps the old one.
// Either way the cell holds a usable number.
EditorScale::EditorScale(double initial)
    : cell_(std::make_shared<std::atomic<double>>(usable(initial) ? initial : 1.0)) {}

// Relaxed order gives a whole value but no order with other memory, so a new scale must not be
// taken as a sign that other data is ready.
double EditorScale::get() const noexcept { return cell_->load(std::memory_order_relaxed); }

float EditorScale::get_f32() const noexcept { return static_cast<float>(get()); }

void EditorScale::set(double value) noexcept {
    if (!usable(value)) {
        log::warn(kLogTarget, "EditorScale::set ignored a bad value ({}); expected finite, positive f64", value);
        return;
    }
    cell_->store(value, std::memory_order_relaxed);
}

// The caller owns cached, so several callers can each notice the same change. Changes between two
// calls are reported as one, and a change that was undone in between, or is too small for a float,
// is not reported.
std::optional<float> EditorScale::take_change(float& cached) const noexcept {
    const float now = get_f32();
    if (now == cached) {
        return std::nullopt;
    }
    cached = now;
    return now;
}

double system_scale_factor() noexcept {
    // The override comes before the system value, so that a screenshot does not depend on the
    // display it is made on.
    if (const std::optional<double> override_scale = screenshot_scale()) {
        return *override_scale;
    }
#ifdef _WIN32
    return system_dpi_scale();
#else
    return 1.0;
#endif
}

// Tries the DPI of the window, then that of the system. The screenshot override is not looked at
// here, not even in the fallback.
double window_scale_factor(ParentWindow window) noexcept {
    if (window.kind != ParentWindow::kWin32) {
        return 1.0;
    }
#ifdef _WIN32
    if (window.handle != nullptr) {
        const UINT dpi = GetDpiForWindow(static_cast<HWND>(window.handle));
        if (dpi != 0) {
            return static_cast<double>(dpi) / 96.0;
        }
    }
    return system_dpi_scale();
#else
    return 1.0;
#endif
}

ImVec4 straight_from_linear_premultiplied(float r, float g, float b, float a) noexcept {
    // Written as a negation so that NaN is caught along with zero and negative alpha, which also
    // keeps the division below away from zero.
    if (!(a > 0.0f)) {
        return ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    // Encodes to sRGB first and divides by alpha after, and the order matters. Linear 0.4 with
    // alpha 0.4 encodes to about 0.665, and dividing gives about 1.66, which is capped at 1.
    const auto channel = [a](float c) { return std::fmin(linear_to_srgb(c) / a, 1.0f); };
    return ImVec4(channel(r), channel(g), channel(b), a);
}

Visuals dark_visuals() {
    Visuals v;
    // Fills in every colour first, so those not set below keep ImGui's dark values.
    ImGui::StyleColorsDark(&v.style);
    ImVec4* c = v.style.Colors;
    const ImVec4 text = rgb(230, 230, 235);
    const ImVec4 window_fill = rgb(46, 46, 56);
    const ImVec4 extreme = rgb(20, 20, 26);
    const ImVec4 inactive = rgb(64, 64, 77);
    const ImVec4 hovered = rgb(77, 77, 92);
    const ImVec4 accent = rgb(77, 153, 242);
    const ImVec4 white(1.0f, 1.0f, 1.0f, 1.0f);

    // A field beside the ImGui style, so code that applies only v.style does not get this colour.
    v.panel_fill = rgb(31, 31, 36);
    c[ImGuiCol_Text] = text;
    c[ImGuiCol_WindowBg] = window_fill;
    c[ImGuiCol_PopupBg] = window_fill;
    c[ImGuiCol_TableRowBgAlt] = window_fill;  // faint background
    c[ImGuiCol_FrameBg] = extreme;            // text edits and wells
    c[ImGuiCol_FrameBgHovered] = hovered;
    c[ImGuiCol_FrameBgActive] = accent;
    c[ImGuiCol_Separator] = rgb(140, 140, 153);  // non-interactive strokes
    c[ImGuiCol_Button] = inactive;
    c[ImGuiCol_ButtonHovered] = hovered;
    c[ImGuiCol_ButtonActive] = accent;
    c[ImGuiCol_Header] = inactive;
    c[ImGuiCol_HeaderHovered] = hovered;
    c[ImGuiCol_HeaderActive] = accent;
    c[ImGuiCol_SliderGrab] = text;
    c[ImGuiCol_SliderGrabActive] = white;
    c[ImGuiCol_CheckMark] = text;
    c[ImGuiCol_NavHighlight] = accent;  // selection stroke
    // The accent scaled to 40 % in linear RGBA (a translucent accent).
    c[ImGuiCol_TextSelectedBg] = straight_from_linear_premultiplied(
        srgb_to_linear(accent.x) * 0.4f, srgb_to_linear(accent.y) * 0.4f, srgb_to_linear(accent.z) * 0.4f, 0.4f);
    return v;
}

std::optional<ImGuiKey> map_key(const fenestra::Key& key) noexcept {
    const std::string_view text = key.text;
    if (key.is_character()) {
        // The length is in bytes, so a character outside ASCII, which takes two or more in UTF-8,
        // has no key here.
        if (text.size() != 1) {
            return std::nullopt;
        }
        const char c = text[0];
        if (c >= '0' && c <= '9') {
            return static_cast<ImGuiKey>(ImGuiKey_0 + (c - '0'));
        }
        if (c >= 'a' && c <= 'z') {
            // Relies on the letter keys being consecutive in ImGui: 'c' is ImGuiKey_A + 2. Upper
            // case maps to the same keys.
            return static_cast<ImGuiKey>(ImGuiKey_A + (c - 'a'));
        }
        if (c >= 'A' && c <= 'Z') {
            return static_cast<ImGuiKey>(ImGuiKey_A + (c - 'A'));
        }
        return std::nullopt;
    }
    struct Named {
        std::string_view name;
        ImGuiKey key;
    };
    static constexpr Named kNamed[] = {
        {"Enter", ImGuiKey_Enter},         {"Tab", ImGuiKey_Tab},
        {"Backspace", ImGuiKey_Backspace}, {"Delete", ImGuiKey_Delete},
        {"Escape", ImGuiKey_Escape},       {"Home", ImGuiKey_Home},
        {"End", ImGuiKey_End},             {"PageUp", ImGuiKey_PageUp},
        {"PageDown", ImGuiKey_PageDown},   {"ArrowDown", ImGuiKey_DownArrow},
        {"ArrowLeft", ImGuiKey_LeftArrow}, {"ArrowRight", ImGuiKey_RightArrow},
        {"ArrowUp", ImGuiKey_UpArrow},
    };
    // Names must match exactly, including case; any other name gives std::nullopt.
    for (const Named& n : kNamed) {
        if (n.name == text) {
            return n.key;
        }
    }
    return std::nullopt;
}

// Both argument checks come before the atlas is touched, so a call refused by them leaves the old
// fonts in place.
void install_default_font(ImGuiContext* context, std::span<const std::uint8_t> font) {
    if (context == nullptr) {
        throw std::invalid_argument("install_default_font needs a UI context");
    }
    // The upper limit is there because ImGui takes the size as an int.
    if (font.empty() || font.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::invalid_argument("install_default_font needs the bytes of a TrueType font");
    }
    // ImGui::GetIO works on the current context, so this has to come before the atlas is fetched.
    const ui::CurrentContext current(context);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // Destroys the fonts loaded so far; ImFont pointers taken earlier must not be used after this.
    atlas.Clear();

    ImFontConfig face;
    face.FontDataOwnedByAtlas = false;  // the atlas copies bytes it does not own
    face.FontNo = 0;
    // Strictly less, to leave room for the zero byte that is added by hand after the copy.
    static_assert(kDefaultFontName.size() < sizeof(face.Name));
    std::memcpy(face.Name, kDefaultFontName.data(), kDefaultFontName.size());
    face.Name[kDefaultFontName.size()] = '\0';
    ImFont* const primary = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(font.data()),
                                                       static_cast<int>(font.size()), kDefaultFontSize, &face);

    ImFontConfig fallback;
    // Merging puts the glyphs into the font added just before, so this must follow the primary
    // face. Characters that the primary face already has keep its glyphs.
    fallback.MergeMode = true;
    ui::add_default_font(atlas, &fallback);
    // The merged glyphs belong to primary, so this one pointer covers both faces.
    ImGui::GetIO().FontDefault = primary;
}

}  // namespace orvel::gui
