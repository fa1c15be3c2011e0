// The toolkit's thread-local current context and its assertion handler.

#include <fmt/format.h>

#include "orvel/imgui/assertion.hpp"
#include "orvel/imgui/imconfig.hpp"

thread_local ImGuiContext* orvel_imgui_current_context = nullptr;

namespace orvel::ui {

void toolkit_assertion_failed(const char* expression, const char* file, int line) {
    throw ToolkitAssertion(fmt::format("UI toolkit assertion failed: {} ({}:{})", expression, file, line));
}

}  // namespace orvel::ui
