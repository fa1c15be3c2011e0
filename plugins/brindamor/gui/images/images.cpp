#include "plugins/brindamor/gui/images/images.hpp"

// The byte arrays are generated into the build tree, one source per image.
namespace brindamor::gui::images::embedded {
std::span<const std::uint8_t> background() noexcept;
}  // namespace brindamor::gui::images::embedded

namespace brindamor::gui::images {

std::span<const std::uint8_t> background() { return embedded::background(); }

}  // namespace brindamor::gui::images
