#pragma once
// The plug-in's editor, built over its shared parameter set. The product
// offers no editor yet, and every caller answers as it does for a plug-in
// without one: brindamor::gui::create_editor (plugins/brindamor/gui) builds
// the editor's shell, header and gain graphs, and answers here once the
// module strips and the utilities panel are drawn too.

#include <memory>

#include "orvel/core/editor.hpp"
#include "plugins/brindamor/params.hpp"

namespace brindamor {

inline std::unique_ptr<orvel::Editor> create_editor(const std::shared_ptr<BrindamorParams>&) { return nullptr; }

}  // namespace brindamor
