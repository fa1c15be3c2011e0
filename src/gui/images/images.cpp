/*
 * Hands out the finished PNG bytes of each widget image by forwarding every public accessor to a
 * generated function of the same name in the embedded namespace. Only a span is passed on, so no
 * pixel data is copied or decoded here.
 */
#include "src/gui/images/images.hpp"

// The byte arrays are generated into the build tree, one source per image.
namespace vantrel::gui::images::embedded {
// Declarations only: a name listed here without a matching generated definition fails at link
// time, not at compile time.
#define VANTREL_EMBEDDED(name) std::span<const std::uint8_t> name() noexcept;
VANTREL_EMBEDDED(pot_l1)
VANTREL_EMBEDDED(pot_l2)
VANTREL_EMBEDDED(pot_l3)
VANTREL_EMBEDDED(pot_l4)
VANTREL_EMBEDDED(pot_l5)
VANTREL_EMBEDDED(pot_l8)
VANTREL_EMBEDDED(toggle_top)
VANTREL_EMBEDDED(toggle_middle)
VANTREL_EMBEDDED(toggle_bottom)
VANTREL_EMBEDDED(dyn_colour)
VANTREL_EMBEDDED(dyn_mask)
#undef VANTREL_EMBEDDED
}  // namespace vantrel::gui::images::embedded

namespace vantrel::gui::images {

// The embedded:: qualifier matters: an unqualified call would find this function itself and
// recurse without end.
std::span<const std::uint8_t> pot_l1() { return embedded::pot_l1(); }
std::span<const std::uint8_t> pot_l2() { return embedded::pot_l2(); }
std::span<const std::uint8_t> pot_l3() { return embedded::pot_l3(); }
std::span<const std::uint8_t> pot_l4() { return embedded::pot_l4(); }
std::span<const std::uint8_t> pot_l5() { return embedded::pot_l5(); }
std::span<const std::uint8_t> pot_l8() { return embedded::pot_l8(); }
std::span<const std::uint8_t> toggle_top() { return embedded::toggle_top(); }
std::span<const std::uint8_t> toggle_middle() { return embedded::toggle_middle(); }
std::span<const std::uint8_t> toggle_bottom() { return embedded::toggle_bottom(); }
std::span<const std::uint8_t> dyn_colour() { return embedded::dyn_colour(); }
std::span<const std::uint8_t> dyn_mask() { return embedded::dyn_mask(); }

}  // namespace vantrel::gui::images
