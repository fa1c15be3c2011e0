#pragma once
// The render thread of an editor window. The window's UI thread runs the
// toolkit and hands each tessellated frame over as a FrameJob; the render
// thread owns every GPU object, draws, presents and resizes, and never makes
// the UI thread wait for the GPU. A device loss, or a failure on the thread,
// is reported through a shared device-lost flag; the window then replaces the
// thread. Stopping waits at most 1 s and then leaves a stalled thread behind.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "orvel/canvas/ui_frame.hpp"

namespace orvel::canvas {

enum class RenderStatus : std::uint8_t { starting = 0, ready = 1, failed = 2 };

// One drawn frame of the UI thread.
struct FrameJob {
    TexturesDelta textures;  // uploads (in order), then frees after the frame
    UiPrimitives primitives;
    float pixels_per_point = 1.0f;
};

// Set by the render thread (or the GPU) when the window must rebuild it.
using DeviceLostFlag = std::shared_ptr<std::atomic<bool>>;
DeviceLostFlag new_device_lost_flag();

// What the render thread draws with: made, used and destroyed on that
// thread. Each frame is begin_frame, set_textures, present, free_textures,
// end_frame, in that order. A GpuError with device_lost() is a device loss;
// any other failure ends the thread as a failed one.
class FrameRenderer {
public:
    virtual ~FrameRenderer() = default;
    // The largest side of a target (requested sizes are clamped to it).
    virtual std::uint32_t max_dimension() const = 0;
    // A new target size in pixels, both sides non-zero and within
    // max_dimension().
    virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
    virtual void begin_frame() = 0;
    virtual void set_textures(std::span<const std::pair<TextureId, ImageDelta>> sets) = 0;
    // Draws the primitives and presents them; false when the target gave no
    // image, so nothing was drawn.
    virtual bool present(const UiPrimitives& primitives, float pixels_per_point) = 0;
    virtual void free_textures(std::span<const TextureId> ids) = 0;
    virtual void end_frame() = 0;
};

// Makes the renderer for a target of the given pixel size, on the render
// thread. A failure (no GPU, no device, no surface format) is a set-up
// failure: the editor stays blank.
using RendererFactory = std::function<std::unique_ptr<FrameRenderer>(std::uint32_t width, std::uint32_t height)>;

// The machine's GPU drawing into a native window (an HWND): a Vulkan swap
// chain where the system gives the window a surface, else frames drawn
// offscreen, read back and copied into the window with GDI. Natively there
// are no editor windows: its renderer fails to set up.
RendererFactory window_renderer(void* native_window);

// Frames drawn offscreen on the machine's GPU and handed, read back, to
// `sink`: width, height, BGRA rows of `pitch` bytes from the top (alpha 255).
// Runs on the render thread.
using PixelSink = std::function<void(std::uint32_t width, std::uint32_t height, const std::uint8_t* bgra,
                                     std::size_t pitch)>;
RendererFactory offscreen_renderer(PixelSink sink);

namespace detail {
struct RenderShared;
struct ThreadHandle;
}  // namespace detail

enum class RenderShutdown : std::uint8_t { joined, detached };

class RenderThread {
public:
    // Starts the thread for a window of the given physical size. None, with
    // an error logged, when the system refuses to start a thread.
    static std::optional<RenderThread> spawn(void* native_window, std::uint32_t width, std::uint32_t height,
                                             DeviceLostFlag device_lost);
    // The same with a renderer of the caller's (tests: fakes, offscreen).
    static std::optional<RenderThread> spawn_with(RendererFactory factory, std::uint32_t width,
                                                  std::uint32_t height, DeviceLostFlag device_lost);

    RenderThread(RenderThread&& other) noexcept;
    RenderThread& operator=(RenderThread&& other) noexcept;
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;
    // Stops the thread as shutdown_render_thread does.
    ~RenderThread();

    // True exactly once: the first call that finds the thread ready.
    bool take_ready() noexcept;
    bool is_ready() const noexcept;
    RenderStatus status() const noexcept;

    // The newest physical size, replacing one not yet applied.
    void post_resize(std::uint32_t width, std::uint32_t height);
    // The newest frame. A frame still undrawn is replaced; its texture
    // changes are kept (its uploads before this frame's, its frees before
    // this frame's), its primitives dropped.
    void post_frame(FrameJob job);

    // Tests: the thread reports a device loss as if the GPU had.
    void simulate_device_loss();

    friend RenderShutdown shutdown_render_thread(RenderThread&& thread);

private:
    RenderThread() = default;
    RenderShutdown stop() noexcept;

    std::shared_ptr<detail::RenderShared> shared_;
    std::unique_ptr<detail::ThreadHandle> thread_;
    bool ready_latched_ = false;
};

// Sets the stop flag and waits up to 1 s for the thread to exit, then joins
// it; a thread still running then (a stalled driver) is detached with a
// warning and exits on its own when it can. On Windows the thread holds a
// reference to this module for its whole life and ends with
// FreeLibraryAndExitThread, so unloading the module never frees code it is
// still running. The reference it drops is the last one only once no other
// code of the module can run: the callers of this function are windows,
// each destroyed before the host's call that closes it returns (the host
// still holds the module then), and every other thread of the module holds
// a reference of its own until its own FreeLibraryAndExitThread.
RenderShutdown shutdown_render_thread(RenderThread&& thread);

// Tests: every render thread of the process now running reports a device
// loss, as if its GPU had, when it is handed its next frame.
void simulate_device_loss_everywhere() noexcept;

// Tests: how many render threads hold a reference to this module now.
std::size_t render_thread_module_references() noexcept;

}  // namespace orvel::canvas
