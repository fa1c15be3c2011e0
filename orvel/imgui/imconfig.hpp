#pragma once
// Build settings of the UI toolkit (Dear ImGui) for the framework, included
// by imgui.h through IMGUI_USER_CONFIG in every translation unit that sees it.
//
// - The current context is thread-local: an offscreen render may run on any
//   thread while editors live on the host's UI thread.
// - A failed toolkit assertion throws orvel::ui::ToolkitAssertion
//   (orvel/imgui/assertion.hpp) for the caller's guard to catch; it never
//   aborts the host.
// - No files and no system clipboard or input-method calls.
// - Texture ids are 64-bit numbers, indices 32-bit.

struct ImGuiContext;
extern thread_local ImGuiContext* orvel_imgui_current_context;
#define GImGui orvel_imgui_current_context

namespace orvel::ui {
[[noreturn]] void toolkit_assertion_failed(const char* expression, const char* file, int line);
}  // namespace orvel::ui

#define IM_ASSERT(_EXPR) \
    ((_EXPR) ? static_cast<void>(0) : ::orvel::ui::toolkit_assertion_failed(#_EXPR, __FILE__, __LINE__))

#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_OBSOLETE_KEYIO
#define IMGUI_DISABLE_FILE_FUNCTIONS
#define IMGUI_DISABLE_WIN32_FUNCTIONS
#define IMGUI_DISABLE_DEMO_WINDOWS
#define IMGUI_DEFINE_MATH_OPERATORS

#define ImTextureID ImU64
#define ImDrawIdx unsigned int
