/*
 * Runs the UI toolkit one frame at a time and turns each frame into output that no longer depends
 * on the toolkit's context. A frame settles its scale, time step and fonts first, then queues the
 * input, runs the UI function inside a full-screen root window and copies out the draw data.
 * Texture changes gather in a shared UiTextures, where font uploads, loaded images and dropped
 * handles all queue, and they leave with the next frame that succeeds. Code running inside the UI
 * function finds its context through a pointer stored in the toolkit's IO. Nothing here takes a
 * lock, so a context, its textures and its handles need one thread at a time.
 */
#include "orvel/canvas/ui_context.hpp"

#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace orvel::canvas {

// The size is computed in size_t because 40000 x 30000 x 4 is 4.8 billion bytes, more than 32 bits
// hold. A 2 x 2 texture needs exactly 16 bytes.
TextureId UiTextures::create(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
    if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) {
        throw std::invalid_argument(
            fmt::format("a texture of {}x{} pixels needs {} bytes, not {}", width, height,
                        std::size_t{width} * height * 4, rgba.size()));
    }
    const TextureId id = next_texture_id();
    live_.insert(id);
    pending_.set.emplace_back(id, ImageDelta{width, height, std::nullopt, std::move(rgba)});
    return id;
}

// A texture is live from create() on, even before its pixels are handed out. An update in the same
// frame then simply follows the creation in the ordered set list.
void UiTextures::update(TextureId id, ImageDelta delta) {
    if (!live_.contains(id)) {
        throw std::invalid_argument(fmt::format("texture {} is not live", id));
    }
    if (delta.width == 0 || delta.height == 0 || delta.rgba.size() != std::size_t{delta.width} * delta.height * 4) {
        throw std::invalid_argument(fmt::format("an update of {}x{} pixels needs {} bytes, not {}", delta.width,
                                                delta.height, std::size_t{delta.width} * delta.height * 4,
                                                delta.rgba.size()));
    }
    pending_.set.emplace_back(id, std::move(delta));
}

// Unknown or already freed ids are ignored, so a handle dropped after free_all() queues no second
// free. Sets still pending for the id stay queued, as the frame being built may draw with them.
void UiTextures::free(TextureId id) {
    if (live_.erase(id) != 0) {
        pending_.free.push_back(id);
    }
}

TexturesDelta UiTextures::take_delta() { return std::exchange(pending_, TexturesDelta{}); }

void UiTextures::free_all() {
    for (const TextureId id : live_) {
        pending_.free.push_back(id);
    }
    live_.clear();
}

TextureHandle::TextureHandle(std::shared_ptr<UiTextures> owner, TextureId id, std::uint32_t width,
                             std::uint32_t height, std::string name)
    : state_(std::make_shared<const State>(std::move(owner), id, width, height, std::move(name))) {}

const std::string& TextureHandle::name() const noexcept {
    // Static, so the returned reference stays valid for an empty handle too.
    static const std::string none;
    return state_ ? state_->name : none;
}

// Runs when the last copy of the handle goes. The shared owner keeps the UiTextures alive until
// then, even if the context is already destroyed; the free is only queued there.
TextureHandle::State::~State() {
    if (owner) {
        owner->free(id);
    }
}

UiContext::UiContext() {
    const ui::CurrentContext current(context_);
    // The way back from the toolkit's context to this object, read by current(). It relies on the
    // object never moving, which the deleted copy operations ensure.
    ImGui::GetIO().BackendRendererUserData = this;
}

UiContext::~UiContext() {
    const ui::CurrentContext current(context_);
    // Emptied while the context is current and the back pointer still set, so destructors of
    // stored values can still reach this context and its textures.
    memory_.clear();
    ImGui::GetIO().BackendRendererUserData = nullptr;
}

TextureHandle UiContext::load_texture(std::string name, std::uint32_t width, std::uint32_t height,
                                      std::vector<std::uint8_t> rgba) {
    const TextureId id = textures_->create(width, height, std::move(rgba));
    return TextureHandle(textures_, id, width, height, std::move(name));
}

void request_repaint_after(std::chrono::nanoseconds delay) {
    if (UiContext* const context = UiContext::current()) {
        context->request_repaint_after(delay);
    }
}

void request_repaint() { request_repaint_after(std::chrono::nanoseconds{0}); }

ContextMemory& context_memory() {
    UiContext* const context = UiContext::current();
    if (context == nullptr) {
        throw std::logic_error("no UI context is current");
    }
    return context->memory();
}

ImGuiStyle& UiContext::style() noexcept { return context_.get()->Style; }

UiContext* UiContext::current() noexcept {
    ImGuiContext* const context = ImGui::GetCurrentContext();
    // Checked first because GetIO() needs a current context.
    if (context == nullptr) {
        return nullptr;
    }
    return static_cast<UiContext*>(ImGui::GetIO().BackendRendererUserData);
}

void UiContext::open_url(std::string link) { open_urls_.push_back(std::move(link)); }

// Keeps the minimum: requests of 50 ms, 16 ms and 100 ms leave 16 ms. Negative delays count as 0.
void UiContext::request_repaint_after(std::chrono::nanoseconds delay) {
    if (delay < std::chrono::nanoseconds{0}) {
        delay = std::chrono::nanoseconds{0};
    }
    if (!repaint_delay_ || delay < *repaint_delay_) {
        repaint_delay_ = delay;
    }
}

void UiContext::change_fonts_before_next_frame(std::function<void(ImFontAtlas&)> change) {
    font_change_ = std::move(change);
}

// With the toolkit's event trickling, a press and release of one button queued together take two
// frames, and the release waits in this queue in between.
bool UiContext::has_requested_repaint() const noexcept { return context_.get()->InputEventsQueue.Size > 0; }

namespace {

void feed_modifiers(ImGuiIO& io, const UiModifiers& modifiers) {
    io.AddKeyEvent(ImGuiMod_Ctrl, modifiers.ctrl);
    io.AddKeyEvent(ImGuiMod_Shift, modifiers.shift);
    io.AddKeyEvent(ImGuiMod_Alt, modifiers.alt);
    io.AddKeyEvent(ImGuiMod_Super, modifiers.mac_cmd);
}

}  // namespace

void UiContext::feed_input(const FrameInput& input) {
    ImGuiIO& io = ImGui::GetIO();
    // The optional starts empty and so differs from either value: the first frame always reports
    // focus, later ones only changes.
    if (focus_sent_ != input.focused) {
        io.AddFocusEvent(input.focused);
        focus_sent_ = input.focused;
    }
    for (const UiInput& event : input.events) {
        if (const auto* moved = std::get_if<input::PointerMoved>(&event)) {
            io.AddMousePosEvent(moved->x, moved->y);
        } else if (const auto* button = std::get_if<input::PointerButton>(&event)) {
            if (button->button >= 0 && button->button < ImGuiMouseButton_COUNT) {
                // Modifiers and position go in ahead of the button, so that a shift-click counts
                // as one and lands at its own point even without a preceding move.
                feed_modifiers(io, button->modifiers);
                io.AddMousePosEvent(button->x, button->y);
                io.AddMouseButtonEvent(button->button, button->pressed);
            }
        } else if (const auto* wheel = std::get_if<input::Wheel>(&event)) {
            feed_modifiers(io, wheel->modifiers);
            // The toolkit's horizontal wheel is positive towards the left.
            io.AddMouseWheelEvent(-wheel->x / kPointsPerWheelLine, wheel->y / kPointsPerWheelLine);
        } else if (const auto* text = std::get_if<input::Text>(&event)) {
            io.AddInputCharacter(static_cast<unsigned int>(text->character));
        } else if (const auto* key = std::get_if<input::Key>(&event)) {
            feed_modifiers(io, key->modifiers);
            io.AddKeyEvent(key->key, key->pressed);
        } else if (std::holds_alternative<input::PointerGone>(event)) {
            // The toolkit's own mark for having no pointer.
            io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        }
    }
    feed_modifiers(io, input.modifiers);
}

// Going from 1 to 2 pixels per point gives a ratio of 0.5, and a pointer at (300, 200) moves to
// (150, 100), the same physical pixel. Current and previous positions scale together, so the
// change yields no mouse movement.
void UiContext::rescale_pointer(float ratio) {
    ImGuiContext& g = *context_.get();
    ImGuiIO& io = g.IO;
    const auto rescale = [ratio](ImVec2& at) {
        if (ImGui::IsMousePosValid(&at)) {
            at = ImVec2(at.x * ratio, at.y * ratio);
        }
    };
    rescale(io.MousePos);
    rescale(io.MousePosPrev);
    rescale(g.MouseLastValidPos);
    for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) {
        rescale(io.MouseClickedPos[b]);
        // A squared distance, hence the squared ratio.
        io.MouseDragMaxDistanceSqr[b] *= ratio * ratio;
    }
    g.ActiveIdClickOffset = g.ActiveIdClickOffset * ratio;
}

void UiContext::sync_fonts(float pixels_per_point) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (!atlas.IsBuilt() || font_density_ != pixels_per_point) {
        ui::build_font_atlas(atlas, pixels_per_point);
        font_density_ = pixels_per_point;
    }
    // The upload depends on the id the atlas holds, not on whether the branch above ran: a rebuild
    // must reset TexID for its new pixels to be sent.
    if (atlas.TexID == 0 || atlas.TexID != font_texture_) {
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
        if (pixels == nullptr || width <= 0 || height <= 0) {
            throw std::runtime_error("the UI toolkit built no font texture");
        }
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        std::memcpy(rgba.data(), pixels, rgba.size());
        if (font_texture_ != 0) {
            textures_->free(font_texture_);
        }
        font_texture_ =
            textures_->create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(rgba));
        atlas.SetTexID(font_texture_);
    }
}

FrameOutput UiContext::run_frame(const FrameInput& input, const std::function<void()>& ui) {
    const ui::CurrentContext current(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Zero, negative, infinite and NaN scales fall back to 1.
    const float ppp = input.pixels_per_point > 0.0f && std::isfinite(input.pixels_per_point) ? input.pixels_per_point
                                                                                             : 1.0f;
    io.DisplaySize = ImVec2(std::max(input.width, 1.0f), std::max(input.height, 1.0f));
    io.DisplayFramebufferScale = ImVec2(ppp, ppp);
    // Used for the first frame and when time stands still or runs backwards, since the toolkit
    // requires a positive step.
    float dt = 1.0f / 60.0f;
    if (last_time_ && input.time > *last_time_) {
        dt = static_cast<float>(input.time - *last_time_);
    }
    io.DeltaTime = dt > 0.0f ? dt : 1.0f / 60.0f;
    last_time_ = input.time;
    if (font_change_) {
        // Taken out before the call, so the change runs once even if it throws, and may itself
        // schedule another.
        const auto change = std::exchange(font_change_, nullptr);
        change(*io.Fonts);
    }
    sync_fonts(ppp);
    // Links and repaint requests left from before this point are dropped; those made while `ui`
    // runs are handed out.
    open_urls_.clear();
    repaint_delay_.reset();
    // Must come before feed_input(), whose positions are already in the new points.
    if (last_pixels_per_point_ > 0.0f && last_pixels_per_point_ != ppp) {
        rescale_pointer(last_pixels_per_point_ / ppp);
    }
    last_pixels_per_point_ = ppp;
    feed_input(input);

    ImGui::NewFrame();
    try {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, input.panel_fill);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        // No padding: the root area's clip rectangle is the whole screen.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        constexpr ImGuiWindowFlags kRootFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                                ImGuiWindowFlags_NoSavedSettings |
                                                ImGuiWindowFlags_NoBringToFrontOnFocus;
        ImGui::Begin("##orvel-root", nullptr, kRootFlags);
        // Popped right after Begin() has used them, so windows opened by `ui` don't inherit the
        // root's look. The count matches the three style variables pushed.
        ImGui::PopStyleVar(3);
        ImGui::PopStyleColor();
        if (ui) {
            ui();
        }
        ImGui::End();
        ImGui::Render();
    } catch (...) {
        // Close the frame so that the context stays usable, then report.
        try {
            // Closes the windows and style stacks that the exception left open; without that and
            // EndFrame(), the next NewFrame() would fail. Errors here are swallowed so that the
            // first one is reported. Pending texture changes stay queued for the next frame.
            ImGui::ErrorCheckEndFrameRecover(nullptr, nullptr);
            ImGui::EndFrame();
        } catch (...) {
        }
        throw;
    }
    FrameOutput out;
    // Copied now because the toolkit's draw data is valid only until its next NewFrame().
    out.primitives = capture_primitives(*ImGui::GetDrawData());
    out.textures = textures_->take_delta();
    out.pixels_per_point = ppp;
    out.open_urls = std::move(open_urls_);
    open_urls_.clear();
    out.repaint_delay = std::exchange(repaint_delay_, std::nullopt);
    return out;
}

}  // namespace orvel::canvas
