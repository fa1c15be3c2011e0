#pragma once
// A UI toolkit context with the framework's settings, and the scope that makes
// one current on the calling thread.

#include <imgui.h>

namespace orvel::ui {

// Owns one ImGuiContext: no ini or log file, no clipboard, 32-bit indices
// and vertex offsets announced to the toolkit. Building or destroying it
// leaves the thread's current context as it was.
class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    ImGuiContext* get() const noexcept { return context_; }

private:
    ImGuiContext* context_ = nullptr;
};

// Makes a context current on this thread; the previous one comes back at the
// end of the scope.
class CurrentContext {
public:
    explicit CurrentContext(const Context& context) noexcept : CurrentContext(context.get()) {}
    explicit CurrentContext(ImGuiContext* context) noexcept : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~CurrentContext() { ImGui::SetCurrentContext(previous_); }
    CurrentContext(const CurrentContext&) = delete;
    CurrentContext& operator=(const CurrentContext&) = delete;

private:
    ImGuiContext* previous_;
};

// Builds the atlas's texture data, adding the toolkit's default font first
// when it holds none, with every font rasterised at `density` pixels per
// point (the metrics stay in points). The toolkit decompresses its default font with state
// kept in globals, so every font added from the toolkit's compressed data and
// every atlas build in the process goes through these, one at a time.
void build_font_atlas(ImFontAtlas& atlas, float density = 1.0f);
ImFont* add_default_font(ImFontAtlas& atlas, const ImFontConfig* config = nullptr);

}  // namespace orvel::ui
