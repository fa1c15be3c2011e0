/*
 * Fills the framework's seam with this layer's functions and installs it; shutdown is the one
 * entry that does more than name a function.
 */
#include "orvel/vst3/shim/shim.hpp"

#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/restart.hpp"

namespace orvel::vst3::shim {

ComLayer com_layer() noexcept {
    ComLayer layer;
    layer.init = init;
    // The layer shuts down before the kept host run loop is dropped.
    layer.shutdown = [] {
        shutdown();
        set_host_context(nullptr);
    };
    layer.post_restart_flags = post_restart_flags;
    layer.begin_edit = begin_edit;
    layer.perform_edit = perform_edit;
    layer.end_edit = end_edit;
    layer.resize_view = resize_view;
    return layer;
}

void install() noexcept { install_com_layer(com_layer()); }

void release_host_context() noexcept { set_host_context(nullptr); }

}  // namespace orvel::vst3::shim
