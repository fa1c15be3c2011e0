/*
 * Holds the function pointers through which framework code reaches the COM layer, and forwards
 * calls to them. install_com_layer writes each pointer into an atomic of its own, and each shim_
 * function loads its pointer, tests it and calls through it. All pointers start null, so a call
 * made before an install returns without effect. No lock is taken on either side, which lets the
 * audio thread post restart flags while another thread replaces the layer.
 */
#include "orvel/vst3/com_layer.hpp"

#include <atomic>

namespace orvel::vst3 {

namespace {

using InitFn = decltype(ComLayer::init);
using ShutdownFn = decltype(ComLayer::shutdown);
using PostFn = decltype(ComLayer::post_restart_flags);
using EditFn = decltype(ComLayer::begin_edit);
using PerformFn = decltype(ComLayer::perform_edit);
using ResizeFn = decltype(ComLayer::resize_view);

// Each function in its own atomic word: the audio thread reads
// post_restart_flags without a lock while a test may swap the layer.
constinit std::atomic<InitFn> g_init{nullptr};
constinit std::atomic<ShutdownFn> g_shutdown{nullptr};
constinit std::atomic<PostFn> g_post_restart_flags{nullptr};
constinit std::atomic<EditFn> g_begin_edit{nullptr};
constinit std::atomic<PerformFn> g_perform_edit{nullptr};
constinit std::atomic<EditFn> g_end_edit{nullptr};
constinit std::atomic<ResizeFn> g_resize_view{nullptr};

// A lock hidden inside this atomic could block the audio thread, so a platform that would need one
// fails to build here.
static_assert(std::atomic<PostFn>::is_always_lock_free);

}  // namespace

// The stores are separate, so a reader running at the same time can see some functions of the new
// layer and some of the old. Each single pointer is whole either way.
void install_com_layer(const ComLayer& layer) noexcept {
    g_init.store(layer.init, std::memory_order_release);
    g_shutdown.store(layer.shutdown, std::memory_order_release);
    g_post_restart_flags.store(layer.post_restart_flags, std::memory_order_release);
    g_begin_edit.store(layer.begin_edit, std::memory_order_release);
    g_perform_edit.store(layer.perform_edit, std::memory_order_release);
    g_end_edit.store(layer.end_edit, std::memory_order_release);
    g_resize_view.store(layer.resize_view, std::memory_order_release);
}

ComLayer installed_com_layer() noexcept {
    ComLayer layer;
    layer.init = g_init.load(std::memory_order_acquire);
    layer.shutdown = g_shutdown.load(std::memory_order_acquire);
    layer.post_restart_flags = g_post_restart_flags.load(std::memory_order_acquire);
    layer.begin_edit = g_begin_edit.load(std::memory_order_acquire);
    layer.perform_edit = g_perform_edit.load(std::memory_order_acquire);
    layer.end_edit = g_end_edit.load(std::memory_order_acquire);
    layer.resize_view = g_resize_view.load(std::memory_order_acquire);
    return layer;
}

void shim_init(const ShimDescriptor* descriptor, const ShimCallbacks* callbacks, const ParamEntry* entries,
               std::uint32_t entry_count) noexcept {
    // Loaded once into a local: a second load after the test could return null if the layer is
    // removed in between.
    if (const InitFn f = g_init.load(std::memory_order_acquire)) {
        f(descriptor, callbacks, entries, entry_count);
    }
}

void shim_shutdown() noexcept {
    if (const ShutdownFn f = g_shutdown.load(std::memory_order_acquire)) {
        f();
    }
}

void shim_post_restart_flags(ShimHandle inst, std::uint32_t flags) noexcept {
    if (const PostFn f = g_post_restart_flags.load(std::memory_order_acquire)) {
        f(inst, flags);
    }
}

void shim_begin_edit(ShimHandle inst, std::uint32_t id) noexcept {
    if (const EditFn f = g_begin_edit.load(std::memory_order_acquire)) {
        f(inst, id);
    }
}

void shim_perform_edit(ShimHandle inst, std::uint32_t id, double normalized) noexcept {
    if (const PerformFn f = g_perform_edit.load(std::memory_order_acquire)) {
        f(inst, id, normalized);
    }
}

void shim_end_edit(ShimHandle inst, std::uint32_t id) noexcept {
    if (const EditFn f = g_end_edit.load(std::memory_order_acquire)) {
        f(inst, id);
    }
}

bool shim_resize_view(ShimHandle inst, std::int32_t width, std::int32_t height) noexcept {
    if (const ResizeFn f = g_resize_view.load(std::memory_order_acquire)) {
        return f(inst, width, height);
    }
    // A missing function looks to the caller like a host that refused the resize.
    return false;
}

}  // namespace orvel::vst3
