/*
 * Gives each embedded image a public accessor that forwards to a function of the same stem in a
 * nested detail namespace, where the bytes live.
 */
#include "src/gui/images/images.hpp"

// Expanding toggle_top declares detail::toggle_top_png() and defines toggle_top() to return its
// span.
#define VANTREL_IMAGE(name)                                      \
    namespace detail {                                          \
    std::span<const std::uint8_t> name##_png() noexcept;        \
    }                                                           \
    std::span<const std::uint8_t> name() { return detail::name##_png(); }

namespace vantrel::gui::images {

VANTREL_IMAGE(pot_l1)
VANTREL_IMAGE(pot_l2)
VANTREL_IMAGE(pot_l3)
VANTREL_IMAGE(pot_l4)
VANTREL_IMAGE(pot_l5)
VANTREL_IMAGE(pot_l8)
VANTREL_IMAGE(toggle_top)
VANTREL_IMAGE(toggle_middle)
VANTREL_IMAGE(toggle_bottom)
VANTREL_IMAGE(dyn_colour)
VANTREL_IMAGE(dyn_mask)
VANTREL_IMAGE(background)

}  // namespace vantrel::gui::images
