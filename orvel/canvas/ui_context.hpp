#pragma once
// The UI side of a canvas: a toolkit context with its textures, and one frame
// of a UI function run inside the root area that covers the whole screen.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "orvel/canvas/ui_frame.hpp"
#include "orvel/imgui/context.hpp"

namespace orvel::canvas {

// The textures of one toolkit context: made, updated and freed by the UI
// and handed to the renderer as a TexturesDelta with the next frame.
class UiTextures {
public:
    // A new texture of the given pixels (straight alpha); answers its id.
    TextureId create(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba);
    // New pixels for a live texture: the whole (origin none: it may change
    // size) or a rectangle at origin.
    void update(TextureId id, ImageDelta delta);
    void free(TextureId id);
    bool contains(TextureId id) const noexcept { return live_.contains(id); }

    // The changes since the last call.
    TexturesDelta take_delta();
    // Every live texture freed (the context goes away).
    void free_all();

private:
    std::unordered_set<TextureId> live_;
    TexturesDelta pending_;
};

struct FrameInput {
    float width = 0.0f;  // the screen in points
    float height = 0.0f;
    float pixels_per_point = 1.0f;
    double time = 0.0;  // seconds; the toolkit's frame time step follows from it
    ImVec4 panel_fill{0.0f, 0.0f, 0.0f, 0.0f};  // the root area's background (straight alpha)
};

struct FrameOutput {
    TexturesDelta textures;
    UiPrimitives primitives;
    float pixels_per_point = 1.0f;
    // The links the UI asked to open during the frame, as given; which of
    // them are opened is decided by whoever runs the frame
    // (orvel/gui/web_link.hpp).
    std::vector<std::string> open_urls;
};

// A toolkit context (orvel/imgui/context.hpp settings) with its textures and
// font texture. While a frame runs, UiContext::current() answers it.
class UiContext {
public:
    UiContext();
    ~UiContext();
    UiContext(const UiContext&) = delete;
    UiContext& operator=(const UiContext&) = delete;

    ImGuiContext* imgui() const noexcept { return context_.get(); }
    UiTextures& textures() noexcept { return textures_; }
    ImGuiStyle& style() noexcept;

    // The canvas context whose toolkit context is current on this thread.
    static UiContext* current() noexcept;

    // Asks for a web link to be opened: handed out with this frame's output.
    void open_url(std::string link);

    // One frame: the fonts are (re)built for the frame's pixels per point
    // when needed, `ui` runs inside the root area, and the output is
    // tessellated and copied out. A failure (a toolkit assertion included)
    // propagates after the frame was closed.
    FrameOutput run_frame(const FrameInput& input, const std::function<void()>& ui);

private:
    void sync_fonts(float pixels_per_point);

    ui::Context context_;
    UiTextures textures_;
    TextureId font_texture_ = 0;
    float font_density_ = 0.0f;
    std::optional<double> last_time_;
    std::vector<std::string> open_urls_;
};

}  // namespace orvel::canvas
