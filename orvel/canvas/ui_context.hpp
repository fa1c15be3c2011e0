#pragma once
// The UI side of a canvas: a toolkit context with its textures, and one frame
// of a UI function run inside the root area that covers the whole screen.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "orvel/canvas/context_memory.hpp"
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

// A shared handle of one texture of a context: copies refer to the same
// texture, which is freed when the last handle goes. Textures are sampled
// with linear filtering, clamped to the edge, without mipmaps.
class TextureHandle {
public:
    TextureHandle() = default;
    // Takes over a live texture of `owner`.
    TextureHandle(std::shared_ptr<UiTextures> owner, TextureId id, std::uint32_t width, std::uint32_t height,
                  std::string name);

    TextureId id() const noexcept { return state_ ? state_->id : 0; }
    std::uint32_t width() const noexcept { return state_ ? state_->width : 0; }
    std::uint32_t height() const noexcept { return state_ ? state_->height : 0; }
    const std::string& name() const noexcept;
    explicit operator bool() const noexcept { return state_ != nullptr; }
    long use_count() const noexcept { return state_.use_count(); }

private:
    struct State {
        State(std::shared_ptr<UiTextures> o, TextureId i, std::uint32_t w, std::uint32_t h, std::string n)
            : owner(std::move(o)), id(i), width(w), height(h), name(std::move(n)) {}
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State();

        std::shared_ptr<UiTextures> owner;
        TextureId id = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::string name;
    };
    std::shared_ptr<const State> state_;
};

// The modifier keys as the toolkit input carries them. `command` is the
// platform's command key (Control here); `mac_cmd` is the macOS one.
struct UiModifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;

    friend constexpr bool operator==(const UiModifiers&, const UiModifiers&) = default;
};

// One input event for the toolkit; positions and deltas are in points.
namespace input {

struct PointerMoved {
    float x = 0.0f;
    float y = 0.0f;
    friend constexpr bool operator==(const PointerMoved&, const PointerMoved&) = default;
};
// Buttons: 0 primary, 1 secondary, 2 middle, 3 first extra, 4 second extra.
struct PointerButton {
    float x = 0.0f;
    float y = 0.0f;
    int button = 0;
    bool pressed = false;
    UiModifiers modifiers;
    friend constexpr bool operator==(const PointerButton&, const PointerButton&) = default;
};
// Positive y: the wheel turned away from the user (the view moves up);
// positive x: the view moves right.
struct Wheel {
    float x = 0.0f;
    float y = 0.0f;
    UiModifiers modifiers;
    friend constexpr bool operator==(const Wheel&, const Wheel&) = default;
};
struct Text {
    char32_t character = 0;
    friend constexpr bool operator==(const Text&, const Text&) = default;
};
struct Key {
    ImGuiKey key = ImGuiKey_None;
    bool pressed = false;
    bool repeat = false;
    UiModifiers modifiers;
    friend constexpr bool operator==(const Key&, const Key&) = default;
};
struct PointerGone {
    friend constexpr bool operator==(const PointerGone&, const PointerGone&) = default;
};

}  // namespace input

using UiInput = std::variant<input::PointerMoved, input::PointerButton, input::Wheel, input::Text, input::Key,
                             input::PointerGone>;

// Wheel deltas in points per wheel line (the toolkit scrolls by lines).
inline constexpr float kPointsPerWheelLine = 20.0f;

struct FrameInput {
    float width = 0.0f;  // the screen in points
    float height = 0.0f;
    float pixels_per_point = 1.0f;
    double time = 0.0;  // seconds; the toolkit's frame time step follows from it
    ImVec4 panel_fill{0.0f, 0.0f, 0.0f, 0.0f};  // the root area's background (straight alpha)
    std::vector<UiInput> events;  // in order, before the frame runs
    UiModifiers modifiers;        // held at the frame
    bool focused = true;
};

struct FrameOutput {
    TexturesDelta textures;
    UiPrimitives primitives;
    float pixels_per_point = 1.0f;
    // The links the UI asked to open during the frame, as given; which of
    // them are opened is decided by whoever runs the frame
    // (orvel/gui/web_link.hpp).
    std::vector<std::string> open_urls;
    // The shortest delay after which the UI asked to be drawn again; none
    // when it did not ask.
    std::optional<std::chrono::nanoseconds> repaint_delay;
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
    UiTextures& textures() noexcept { return *textures_; }
    // The context's typed per-context memory; emptied before the context and
    // its textures go.
    ContextMemory& memory() noexcept { return memory_; }
    // A new texture of the given straight-alpha pixels behind a shared
    // handle; `name` is kept for diagnostics.
    TextureHandle load_texture(std::string name, std::uint32_t width, std::uint32_t height,
                               std::vector<std::uint8_t> rgba);
    ImGuiStyle& style() noexcept;

    // The canvas context whose toolkit context is current on this thread.
    static UiContext* current() noexcept;

    // Asks for a web link to be opened: handed out with this frame's output.
    void open_url(std::string link);
    // Asks for the next frame after `delay` (0: as soon as possible); the
    // shortest request of a frame is handed out with its output.
    void request_repaint_after(std::chrono::nanoseconds delay);
    void request_repaint() { request_repaint_after(std::chrono::nanoseconds{0}); }
    // True when the toolkit still holds input it will only take in a later
    // frame (it spreads some input over several frames).
    bool has_requested_repaint() const noexcept;

    // Changes the font atlas at the start of the next frame, before its
    // fonts are built (the fonts of a running frame must stay as they are).
    // A later call replaces a change not yet made.
    void change_fonts_before_next_frame(std::function<void(ImFontAtlas&)> change);

    // Points per logical pixel of the window are 1 / zoom (at least 0.1 is
    // used). 1 by default.
    float zoom() const noexcept { return zoom_; }
    void set_zoom(float zoom) noexcept { zoom_ = zoom; }

    // One frame: the fonts are (re)built for the frame's pixels per point
    // when needed, `ui` runs inside the root area, and the output is
    // tessellated and copied out. The frame's input is in points of its own
    // pixels per point; when that differs from the last frame's, the pointer
    // the toolkit holds is carried into the new points first, so that a scale
    // change moves no drag. A failure (a toolkit assertion included)
    // propagates after the frame was closed.
    FrameOutput run_frame(const FrameInput& input, const std::function<void()>& ui);

private:
    void sync_fonts(float pixels_per_point);
    void feed_input(const FrameInput& input);
    void rescale_pointer(float ratio);

    ui::Context context_;
    std::shared_ptr<UiTextures> textures_ = std::make_shared<UiTextures>();
    ContextMemory memory_;
    TextureId font_texture_ = 0;
    float font_density_ = 0.0f;
    float last_pixels_per_point_ = 0.0f;  // 0 before the first frame
    std::optional<double> last_time_;
    std::vector<std::string> open_urls_;
    std::optional<std::chrono::nanoseconds> repaint_delay_;
    std::optional<bool> focus_sent_;
    std::function<void(ImFontAtlas&)> font_change_;
    float zoom_ = 1.0f;
};

// The services of the context whose frame runs on this thread; they do
// nothing outside a frame.
void request_repaint_after(std::chrono::nanoseconds delay);
void request_repaint();
// The current context's memory; throws outside a frame.
ContextMemory& context_memory();

}  // namespace orvel::canvas
