/*
 * Creates and destroys toolkit contexts and does their font work. Both the constructor and the
 * destructor remember the thread's current context and put it back afterwards. Font calls share
 * one process-wide mutex, so threads take turns.
 */
#include "orvel/imgui/context.hpp"

#include <mutex>

namespace orvel::ui {

namespace {

std::mutex& font_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void build_font_atlas(ImFontAtlas& atlas, float density) {
    const std::lock_guard<std::mutex> lock(font_mutex());
    if (atlas.Fonts.empty()) {
        // Goes to the atlas directly, because add_default_font would lock the same non-recursive
        // mutex again.
        atlas.AddFontDefault();
    }
    // Comes after the default font is added so that its config is covered too.
    for (ImFontConfig& config : atlas.ConfigData) {
        config.RasterizerDensity = density;
    }
    atlas.Build();
}

ImFont* add_default_font(ImFontAtlas& atlas, const ImFontConfig* config) {
    const std::lock_guard<std::mutex> lock(font_mutex());
    return atlas.AddFontDefault(config);
}

Context::Context() {
    ImGuiContext* const previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.GetClipboardTextFn = nullptr;
    io.SetClipboardTextFn = nullptr;
    io.ClipboardUserData = nullptr;
    io.SetPlatformImeDataFn = nullptr;
    io.BackendRendererName = "orvel-canvas";
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ImGui::SetCurrentContext(previous);
}

Context::~Context() {
    ImGuiContext* const previous = ImGui::GetCurrentContext();
    // A context left inside a frame by a failure is shut down as it is; a
    // toolkit assertion must not escape a destructor.
    try {
        ImGui::DestroyContext(context_);
    } catch (...) {
    }
    // Needed after a throw too, which can leave context_ current; if it was current before, null
    // replaces the dead pointer.
    ImGui::SetCurrentContext(previous == context_ ? nullptr : previous);
}

}  // namespace orvel::ui
