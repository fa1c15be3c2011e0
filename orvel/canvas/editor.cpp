/*
 * Provides the steps shared by opening and running an editor: calling the UI under its lock,
 * reading the parameters' starting values and preparing a toolkit context.
 */
#include "orvel/canvas/editor.hpp"

#include <utility>

namespace orvel::canvas {

SharedEditorUi::SharedEditorUi(std::unique_ptr<EditorUi> ui) : cell_(std::make_shared<Cell>()) {
    cell_->ui = std::move(ui);
}

void run_editor_ui(const SharedEditorUi& ui, const EditorContext& context) {
    ui.with([&](EditorUi& object) { object.ui(context); });
}

SizeCell new_size_cell() { return std::make_shared<std::atomic<std::uint64_t>>(0); }

// Values follow the order of the ids, repeats included, so both lists can be walked by one index.
std::vector<double> snapshot_param_values(std::span<const std::uint32_t> ids, const HostContext& host) {
    std::vector<double> values;
    values.reserve(ids.size());
    for (const std::uint32_t id : ids) {
        values.push_back(host.get_normalized(id));
    }
    return values;
}

std::unique_ptr<UiContext> new_editor_ui_context(const gui::Visuals& visuals, std::span<const std::uint8_t> font) {
    auto context = std::make_unique<UiContext>();
    context->style() = visuals.style;
    // Without font bytes the context keeps the toolkit's own font setup.
    if (!font.empty()) {
        gui::install_default_font(context->imgui(), font);
    }
    return context;
}

}  // namespace orvel::canvas
