// Stand-in of the module-linking pieces: no rows, so no control is linked.
#include "plugins/brindamor/gui/module_linking.hpp"

#include "plugins/brindamor/params.hpp"

namespace brindamor::gui {

namespace {

// Holds no state of its own: the rows are fetched from link_table() on each call, so the two
// cannot disagree.
class Provider final : public vantrel::gui::StereoLinkProvider {
public:
    std::span<const vantrel::gui::LinkRecord> link_rows() const override { return link_table(); }
    std::uint32_t link_mode_id() const override { return param_ids::stereo_link_mode; }
};

}  // namespace

std::span<const vantrel::gui::LinkRecord> link_table() { return {}; }

const vantrel::gui::StereoLinkProvider& link_provider() {
    // Created on the first call and shared by all later ones, so callers get a reference that
    // outlives the call.
    static const Provider provider;
    return provider;
}

void sync_link_mode(const orvel::EditorContext& context) { (void)context; }

void module_linking_frame(const orvel::EditorContext& context) { (void)context; }

}  // namespace brindamor::gui
