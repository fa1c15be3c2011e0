#pragma once
// The size rules every editor size passes through: limits with a minimum of
// at least 1 and an optional aspect ratio.

#include <cstdint>
#include <optional>

#include "orvel/core/editor.hpp"

namespace orvel {

struct EditorSizeLimits {
    EditorSize min;
    EditorSize max;
};

struct EditorSizeConstraints {
    // Into the editor's minimum and maximum, without its aspect ratio.
    static EditorSize clamp(std::uint32_t width, std::uint32_t height, const Editor& editor);
    // A minimum of 0 acts as 1; a maximum below the minimum is a declaration
    // error (fatal). With an aspect ratio whose parts are both non-zero the
    // height follows the width where the clamped height allows it, otherwise
    // the width follows the height.
    static EditorSize clamp_with_aspect(std::uint32_t width, std::uint32_t height, std::uint32_t min_width,
                                        std::uint32_t min_height, std::uint32_t max_width, std::uint32_t max_height,
                                        std::optional<AspectRatio> aspect);
};

// The editor's minimum, maximum and aspect ratio applied to a request.
EditorSize constrain_size(std::uint32_t width, std::uint32_t height, const Editor& editor);

struct SizeRequestResult {
    EditorSize size;                    // always the clamped size
    std::optional<EditorSize> correction;  // the clamped size, when newly corrected
};

// Clamps a request with the aspect ratio. `corrected` persists between calls:
// it is set while requests need correcting, so a run of corrections is
// reported once, on its first request.
SizeRequestResult apply_size_request(std::uint32_t width, std::uint32_t height, const EditorSizeLimits& limits,
                                     std::optional<AspectRatio> aspect, bool& corrected);

}  // namespace orvel
