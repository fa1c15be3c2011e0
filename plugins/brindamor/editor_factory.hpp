#pragma once
// The plug-in's editor, built over its shared parameter set. The editor
// panels are not part of this build yet: there is no editor, and every
// caller answers as it does for a plug-in without one.

#include <memory>

#include "orvel/core/editor.hpp"
#include "plugins/brindamor/params.hpp"

namespace brindamor {

inline std::unique_ptr<orvel::Editor> create_editor(const std::shared_ptr<BrindamorParams>&) { return nullptr; }

}  // namespace brindamor
