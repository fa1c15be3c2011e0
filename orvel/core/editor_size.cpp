/*
 * Fits requested editor sizes into minimum, maximum and aspect ratio. All public functions end in
 * clamp_with_aspect, which clamps each axis on its own and then adjusts one of them to the ratio;
 * apply_size_request additionally tracks whether a correction was already reported.
 */
#include "orvel/core/editor_size.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "orvel/params/fatal.hpp"

namespace orvel {

namespace {

struct Range {
    std::uint32_t min;
    std::uint32_t max;
};

// Raises a minimum of 0 to 1 and treats a maximum below that as fatal, since std::clamp requires
// an ordered range.
Range checked_range(std::uint32_t min, std::uint32_t max) {
    const std::uint32_t lo = std::max<std::uint32_t>(min, 1);
    if (max < lo) {
        fatal(fmt::format("min > max. min = {}, max = {}", lo, max));
    }
    return Range{lo, max};
}

// Saturates before narrowing, so a 64-bit length above the u32 range ends at the maximum instead
// of wrapping to a small value.
std::uint32_t clamp_into(std::uint64_t value, Range range) {
    const std::uint64_t at_least_one = std::max<std::uint64_t>(value, 1);
    const std::uint64_t saturated =
        std::min<std::uint64_t>(at_least_one, std::numeric_limits<std::uint32_t>::max());
    return std::clamp(static_cast<std::uint32_t>(saturated), range.min, range.max);
}

}  // namespace

EditorSize EditorSizeConstraints::clamp(std::uint32_t width, std::uint32_t height, const Editor& editor) {
    const EditorSize lo = editor.min_size();
    const EditorSize hi = editor.max_size();
    // Leaves out the editor's aspect ratio, which constrain_size does apply.
    return clamp_with_aspect(width, height, lo.width, lo.height, hi.width, hi.height, std::nullopt);
}

EditorSize EditorSizeConstraints::clamp_with_aspect(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t min_width, std::uint32_t min_height,
                                                    std::uint32_t max_width, std::uint32_t max_height,
                                                    std::optional<AspectRatio> aspect) {
    const Range wr = checked_range(min_width, max_width);
    const Range hr = checked_range(min_height, max_height);
    std::uint32_t w = std::clamp(width, wr.min, wr.max);
    std::uint32_t h = std::clamp(height, hr.min, hr.max);
    if (!aspect || aspect->width == 0 || aspect->height == 0) {
        return EditorSize{w, h};
    }
    const std::uint64_t a = aspect->width;
    const std::uint64_t b = aspect->height;
    // At 16:9, 1000x700 allows a height of 562 and becomes 1000x562, while 1000x500 is too flat
    // and becomes 888x500. The range wins over the ratio: a minimum height of 600 turns the first
    // result into 1000x600.
    const std::uint64_t height_for_width = std::uint64_t{w} * b / a;
    if (h >= height_for_width) {
        h = clamp_into(height_for_width, hr);
    } else {
        w = clamp_into(std::uint64_t{h} * a / b, wr);
    }
    return EditorSize{w, h};
}

EditorSize constrain_size(std::uint32_t width, std::uint32_t height, const Editor& editor) {
    const EditorSize lo = editor.min_size();
    const EditorSize hi = editor.max_size();
    return EditorSizeConstraints::clamp_with_aspect(width, height, lo.width, lo.height, hi.width, hi.height,
                                                    editor.aspect_ratio());
}

SizeRequestResult apply_size_request(std::uint32_t width, std::uint32_t height, const EditorSizeLimits& limits,
                                     std::optional<AspectRatio> aspect, bool& corrected) {
    const EditorSize size = EditorSizeConstraints::clamp_with_aspect(
        width, height, limits.min.width, limits.min.height, limits.max.width, limits.max.height, aspect);
    if (size == EditorSize{width, height}) {
        corrected = false;
        return SizeRequestResult{size, std::nullopt};
    }
    // Only the first of several misfitting requests in a row reports a correction. With a maximum
    // width of 800, 900 reports 800, a second 900 reports none, and a fitting 700 rearms the flag.
    const bool already = corrected;
    corrected = true;
    return SizeRequestResult{size, already ? std::nullopt : std::optional<EditorSize>(size)};
}

}  // namespace orvel
