#pragma once
// The plug-in's editor, built over its shared parameter set: the canvas
// editor of plugins/brindamor/gui inside its size wrapper.

#include <memory>

#include "orvel/core/editor.hpp"
#include "plugins/brindamor/gui/editor.hpp"
#include "plugins/brindamor/params.hpp"

namespace brindamor {

inline std::unique_ptr<orvel::Editor> create_editor(const std::shared_ptr<BrindamorParams>& params) {
    return gui::create_editor(params);
}

}  // namespace brindamor
