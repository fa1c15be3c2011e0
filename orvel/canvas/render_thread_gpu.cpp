// The render thread's renderers on the machine's GPU: a swap chain on the
// editor window, or frames drawn offscreen and read back (copied into the
// window with GDI where the system gives the window no surface).

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <tuple>
#include <vector>

#include "orvel/canvas/gpu/gpu.hpp"
#include "orvel/canvas/gpu/surface.hpp"
#include "orvel/canvas/render_thread.hpp"
#include "orvel/canvas/renderer.hpp"
#include "orvel/core/log.hpp"

#ifdef _WIN32
#include "orvel/core/windows.hpp"
#endif

namespace orvel::canvas {

namespace {

constexpr std::string_view kLogTarget = "orvel_canvas::renderer";
// Frames are cleared to opaque black before the UI is drawn.
constexpr std::array<float, 4> kClear{0.0f, 0.0f, 0.0f, 1.0f};

// Members are destroyed in reverse order, so this struct lets go of the device before the instance
// the device was created from.
struct Gpu {
    std::shared_ptr<gpu::Instance> instance;
    std::shared_ptr<gpu::Device> device;
};

// Creates the instance, lets choose_adapter pick a physical device and opens a logical device on
// it. can_present and present_context go to choose_adapter unchanged; the defaults leave them
// null, which suits a renderer that draws to no surface. Throws GpuUnavailable when no adapter
// qualifies, so a returned Gpu has both pointers assigned.
Gpu open_device(const char* name, std::vector<const char*> instance_extensions = {},
                bool (*can_present)(const gpu::Instance&, VkPhysicalDevice, std::uint32_t, void*) = nullptr,
                void* present_context = nullptr, std::vector<const char*> device_extensions = {}) {
    Gpu gpu;
    gpu::InstanceOptions options;
    options.application_name = name;
    options.extensions = std::move(instance_extensions);
    gpu.instance = gpu::Instance::create(options);
    const std::optional<gpu::AdapterInfo> adapter = gpu::choose_adapter(*gpu.instance, can_present, present_context);
    if (!adapter) {
        throw gpu::GpuUnavailable("no Vulkan device can draw to this target", VK_ERROR_INITIALIZATION_FAILED);
    }
    gpu::DeviceOptions device_options;
    device_options.extensions = std::move(device_extensions);
    gpu.device = gpu::Device::create(gpu.instance, *adapter, device_options);
    return gpu;
}

// Vulkan images need non-zero sides, so 0 becomes 1, and a side above max is cut to it: 0 x 20000
// with a max of 16384 gives 1 x 16384. max must be at least 1, since std::clamp needs ordered
// bounds.
std::pair<std::uint32_t, std::uint32_t> clamp_size(std::uint32_t width, std::uint32_t height, std::uint32_t max) {
    return {std::clamp<std::uint32_t>(width, 1, max), std::clamp<std::uint32_t>(height, 1, max)};
}

// Looks only at the optimal-tiling features; a format that can be rendered to solely with linear
// tiling counts as unsupported.
bool can_color_attach(const gpu::Device& device, VkFormat format) {
    VkFormatProperties props{};
    device.instance().fn().vkGetPhysicalDeviceFormatProperties(device.physical(), format, &props);
    return (props.optimalTilingFeatures & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) != 0;
}

// Draws into an image of its own, reads every frame back and hands the
// pixels to a sink. One frame in flight: the render thread waits for each
// read-back (the UI thread never does).
class OffscreenRenderer final : public FrameRenderer {
public:
    // The order matters: the format query needs the device, the renderer needs the format, and
    // make_target() needs the renderer's render pass. An exception from any step leaves through
    // the factory that is building this object.
    OffscreenRenderer(std::uint32_t width, std::uint32_t height, PixelSink sink) : sink_(std::move(sink)) {
        gpu_ = open_device("orvel-canvas editor");
        // BGRA is what GDI takes; RGBA is swapped on the way out.
        format_ = can_color_attach(*gpu_.device, VK_FORMAT_B8G8R8A8_UNORM) ? VK_FORMAT_B8G8R8A8_UNORM
                                                                          : VK_FORMAT_R8G8B8A8_UNORM;
        // The render pass leaves the target in this layout, which is the one the copy in present()
        // names as its source layout. The two must be changed together.
        renderer_.emplace(gpu_.device, format_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        const auto [w, h] = clamp_size(width, height, max_dimension());
        make_target(w, h);
    }

    // A frame without a picture is submitted but not waited for, so the GPU may still be busy
    // here. Waiting first lets the members be destroyed with no work using them.
    ~OffscreenRenderer() override {
        if (gpu_.device) {
            gpu_.device->wait_idle();
        }
    }

    std::uint32_t max_dimension() const override { return gpu_.device->max_image_dimension(); }

    // An unchanged size keeps the target. Otherwise the GPU has to be idle first, because
    // make_target() destroys the image and read-back buffer that submitted work could still name.
    void resize(std::uint32_t width, std::uint32_t height) override {
        if (width == target_.width() && height == target_.height()) {
            return;
        }
        gpu_.device->wait_idle();
        make_target(width, height);
    }

    void begin_frame() override {
        frame_ = &renderer_->begin_frame();
        // Cleared for each frame so that end_frame() reads pixels back only if present() recorded
        // a copy in this same frame.
        drawn_ = false;
    }

    void set_textures(std::span<const std::pair<TextureId, ImageDelta>> sets) override {
        renderer_->set_textures(*frame_, sets);
    }

    // Only records commands: the render pass, then a copy of the image into the read-back buffer.
    // Nothing is submitted until end_frame(), which is also where the sink gets the pixels, so the
    // result is true even though no pixel exists yet.
    bool present(const UiPrimitives& primitives, float pixels_per_point) override {
        const std::uint32_t w = target_.width();
        const std::uint32_t h = target_.height();
        renderer_->begin_pass(*frame_, framebuffer_, kClear);
        renderer_->draw(*frame_, primitives, ScreenDescriptor{w, h, pixels_per_point});
        renderer_->end_pass(*frame_);

        const gpu::DeviceFunctions& fn = gpu_.device->fn();
        const VkCommandBuffer cmd = renderer_->command_buffer(*frame_);
        VkBufferImageCopy copy{};
        // Counted in pixels, not bytes. Using the image width means rows without padding, which is
        // what the pitch of width * 4 in end_frame() relies on.
        copy.bufferRowLength = w;
        copy.bufferImageHeight = h;
        copy.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        copy.imageSubresource.layerCount = 1;
        copy.imageExtent = {w, h, 1};
        // Must come after end_pass(): a copy is not allowed inside a render pass, and the end of
        // the pass is what moves the image to this layout. The pass's outgoing dependency makes
        // the colour writes visible to the copy.
        fn.vkCmdCopyImageToBuffer(cmd, target_.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_.handle(), 1,
                                  &copy);
        // Waiting on the fence does not by itself make the copied bytes visible to the CPU; this
        // barrier does that for host reads.
        VkMemoryBarrier to_host{};
        to_host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        fn.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0,
                                nullptr, 0, nullptr);
        drawn_ = true;
        return true;
    }

    void free_textures(std::span<const TextureId> ids) override { renderer_->free_textures(*frame_, ids); }

    // Submits in either case, so texture uploads reach the GPU even when nothing was drawn. With a
    // picture it then blocks until the GPU is done and calls the sink before returning, which
    // makes the sink's running time part of the frame.
    void end_frame() override {
        renderer_->submit(*frame_);
        if (!drawn_) {
            return;
        }
        renderer_->wait(*frame_);
        // Has to follow the wait: it discards stale CPU cache contents for memory that is not
        // coherent, and doing so earlier could miss bytes the GPU had yet to write.
        readback_.invalidate();
        const std::uint32_t w = target_.width();
        const std::uint32_t h = target_.height();
        // Four bytes per pixel and no padding: a width of 800 gives 3200.
        const std::size_t pitch = std::size_t{w} * 4;
        const auto* bytes = reinterpret_cast<std::uint8_t*>(readback_.mapped());
        if (format_ == VK_FORMAT_B8G8R8A8_UNORM) {
            // The sink gets a pointer straight into mapped memory. The next drawn frame overwrites
            // it and a resize replaces the buffer, so a sink must copy whatever it wants to keep.
            sink_(w, h, bytes, pitch);
            return;
        }
        swapped_.resize(pitch * h);
        // Exchanges the first and third byte of each pixel and keeps green and alpha, so RGBA 10,
        // 20, 30, 255 becomes BGRA 30, 20, 10, 255.
        for (std::size_t i = 0; i < swapped_.size(); i += 4) {
            swapped_[i] = bytes[i + 2];
            swapped_[i + 1] = bytes[i + 1];
            swapped_[i + 2] = bytes[i];
            swapped_[i + 3] = bytes[i + 3];
        }
        sink_(w, h, swapped_.data(), pitch);
    }

private:
    // Replaces everything that depends on the size. The caller makes sure the GPU is not using the
    // old objects: the constructor has submitted nothing yet, and resize() waits for idle.
    void make_target(std::uint32_t width, std::uint32_t height) {
        // The old framebuffer refers to the old image's view, so it goes before the image is
        // replaced.
        framebuffer_.reset();
        target_ = gpu::Image(*gpu_.device, width, height, format_,
                             VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
        framebuffer_ = Framebuffer(*gpu_.device, renderer_->render_pass(), target_.view(), width, height);
        // Room for one tightly packed frame. Widening the width first keeps the product in 64
        // bits.
        readback_ = gpu::Buffer(*gpu_.device, VkDeviceSize{width} * height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
    }

    PixelSink sink_;
    // Declared before the GPU objects below so that it is destroyed after them; they need the
    // device to release their handles.
    Gpu gpu_;
    VkFormat format_ = VK_FORMAT_B8G8R8A8_UNORM;
    std::optional<UiRenderer> renderer_;
    gpu::Image target_;
    Framebuffer framebuffer_;
    gpu::Buffer readback_;
    // Borrowed from renderer_ by begin_frame() and used by the other per-frame calls, none of
    // which may run before it.
    UiRenderer::Frame* frame_ = nullptr;
    bool drawn_ = false;
    // Used only with the RGBA format, and kept between frames so that its memory is reused.
    std::vector<std::uint8_t> swapped_;
};

#ifdef _WIN32

// Adapter test for choose_adapter. The untyped last argument must be the gpu::Surface the
// constructor passes along with this function.
bool surface_can_present(const gpu::Instance&, VkPhysicalDevice device, std::uint32_t family, void* surface) {
    return static_cast<const gpu::Surface*>(surface)->supports(device, family);
}

// A swap chain on the window: no vertical sync, at most two frames in
// flight (the renderer's frame slots).
class SwapchainRenderer final : public FrameRenderer {
public:
    // The surface is made before the device because the choice of adapter depends on which queue
    // family can present to it. Failures of Vulkan calls and missing formats surface as GpuError,
    // which window_renderer() takes as the cue to draw offscreen instead.
    SwapchainRenderer(void* hwnd, std::uint32_t width, std::uint32_t height) {
        instance_ = [] {
            gpu::InstanceOptions options;
            options.application_name = "orvel-canvas editor";
            options.extensions = gpu::window_surface_extensions();
            return gpu::Instance::create(options);
        }();
        surface_ = gpu::Surface::create(instance_, hwnd);
        const std::optional<gpu::AdapterInfo> adapter =
            gpu::choose_adapter(*instance_, &surface_can_present, surface_.get());
        if (!adapter) {
            throw gpu::GpuError("no Vulkan device can present to the editor window", VK_ERROR_INITIALIZATION_FAILED);
        }
        gpu::DeviceOptions device_options;
        device_options.extensions = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
        device_ = gpu::Device::create(instance_, *adapter, device_options);
        const std::optional<VkSurfaceFormatKHR> format =
            gpu::choose_surface_format(surface_->formats(device_->physical()));
        if (!format) {
            throw gpu::GpuError("the editor window's surface offers no format", VK_ERROR_FORMAT_NOT_SUPPORTED);
        }
        const VkPresentModeKHR mode = gpu::choose_present_mode(surface_->present_modes(device_->physical()));
        renderer_.emplace(device_, format->format, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
        swapchain_.emplace(device_, *surface_, *format, mode);
        // The semaphores are raw handles that no member destructor frees, and the destructor does
        // not run for an object whose constructor throws. The catch therefore releases them by
        // hand.
        try {
            for (VkSemaphore& s : acquired_) {
                s = make_semaphore();
            }
            std::tie(width_, height_) = clamp_size(width, height, max_dimension());
            // The result may be ignored: present() tries again as long as the swap chain is not
            // valid.
            configure();
        } catch (...) {
            release();
            throw;
        }
    }

    ~SwapchainRenderer() override { release(); }

    // Runs once, from the destructor or from the failed constructor. Framebuffers go before the
    // swap chain whose image views they use, and everything goes while device_ is still held.
    void release() noexcept {
        device_->wait_idle();
        framebuffers_.clear();
        for (VkSemaphore s : acquired_) {
            destroy_semaphore(s);
        }
        for (VkSemaphore s : rendered_) {
            destroy_semaphore(s);
        }
        acquired_ = {};
        rendered_.clear();
        swapchain_.reset();
        renderer_.reset();
    }

    std::uint32_t max_dimension() const override { return device_->max_image_dimension(); }

    void resize(std::uint32_t width, std::uint32_t height) override {
        width_ = width;
        height_ = height;
        configure();
    }

    void begin_frame() override {
        frame_ = &renderer_->begin_frame();
        // begin_frame() has already waited for this slot's fence, so the slot's acquire semaphore
        // has no pending wait and can be used again.
        slot_ = slot_of(frame_);
        submitted_ = false;
    }

    void set_textures(std::span<const std::pair<TextureId, ImageDelta>> sets) override {
        renderer_->set_textures(*frame_, sets);
    }

    // Acquires an image, draws, submits and queues the image for display. Each early return leaves
    // submitted_ false, so end_frame() still submits the uploads recorded for this frame.
    bool present(const UiPrimitives& primitives, float pixels_per_point) override {
        if (!swapchain_->valid() && !configure()) {
            return false;  // no area to draw on (minimised)
        }
        std::uint32_t index = 0;
        switch (swapchain_->acquire(acquired_[slot_], index)) {
            case gpu::Swapchain::Acquired::image:
                break;
            case gpu::Swapchain::Acquired::out_of_date:
                // Rebuilding is left to end_frame(); this frame's picture is dropped.
                reconfigure_ = true;
                return false;
            case gpu::Swapchain::Acquired::none:
                return false;
        }
        // Takes the swap chain's size, the one its framebuffers were made with, rather than the
        // requested width_ and height_.
        const ScreenDescriptor screen{swapchain_->width(), swapchain_->height(), pixels_per_point};
        renderer_->begin_pass(*frame_, framebuffers_[index], kClear);
        renderer_->draw(*frame_, primitives, screen);
        renderer_->end_pass(*frame_);
        // Two indices are in play: the acquire semaphore belongs to the frame slot, the other one
        // to the swap-chain image. Presentation has no fence to tell when it has consumed its
        // semaphore, but getting the same image back from acquire means it has. Waiting only at
        // colour output lets uploads and vertex work start before the image is available.
        renderer_->submit(*frame_, acquired_[slot_], VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, rendered_[index]);
        submitted_ = true;
        if (!swapchain_->present(index, rendered_[index])) {
            reconfigure_ = true;
        }
        return true;
    }

    // Runs after present() may already have submitted the frame. That works because it records no
    // commands and only moves textures to the frame's release list.
    void free_textures(std::span<const TextureId> ids) override { renderer_->free_textures(*frame_, ids); }

    void end_frame() override {
        if (!submitted_) {
            // set_textures() has already put the new images into the texture table, so their
            // copies must run even if the window shows nothing.
            renderer_->submit(*frame_);  // the uploads, without a picture
        }
        if (reconfigure_) {
            configure();
        }
    }

private:
    // Rebuilds the swap chain for width_ and height_ with one framebuffer per image, at the same
    // index. On false there are no framebuffers, so nothing may be drawn until a later call
    // succeeds.
    bool configure() {
        reconfigure_ = false;
        framebuffers_.clear();
        if (!swapchain_->configure(width_, height_)) {
            return false;
        }
        for (std::size_t i = 0; i < swapchain_->image_count(); ++i) {
            framebuffers_.emplace_back(*device_, renderer_->render_pass(), swapchain_->view(i), swapchain_->width(),
                                       swapchain_->height());
        }
        // Grows but never shrinks: going from 3 images to 2 keeps three semaphores, and a later 4
        // adds just one.
        while (rendered_.size() < swapchain_->image_count()) {
            rendered_.push_back(make_semaphore());
        }
        return true;
    }

    // Turns a frame's address into a stable index for acquired_. An unknown frame takes the first
    // empty entry, so the first two distinct frames get 0 and 1 and keep them.
    std::size_t slot_of(const UiRenderer::Frame* frame) {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i] == frame || slots_[i] == nullptr) {
                slots_[i] = frame;
                return i;
            }
        }
        return 0;
    }

    VkSemaphore make_semaphore() {
        VkSemaphoreCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
        VkSemaphore s = VK_NULL_HANDLE;
        gpu::check(device_->fn().vkCreateSemaphore(device_->handle(), &info, nullptr, &s), "vkCreateSemaphore");
        return s;
    }

    void destroy_semaphore(VkSemaphore s) noexcept {
        // acquired_ still holds null handles if the constructor failed while filling it.
        if (s != VK_NULL_HANDLE) {
            device_->fn().vkDestroySemaphore(device_->handle(), s, nullptr);
        }
    }

    std::shared_ptr<gpu::Instance> instance_;
    // Declared after the instance and before the device, so destruction runs device, surface,
    // instance.
    std::unique_ptr<gpu::Surface> surface_;
    std::shared_ptr<gpu::Device> device_;
    std::optional<UiRenderer> renderer_;
    std::optional<gpu::Swapchain> swapchain_;
    std::vector<Framebuffer> framebuffers_;
    std::array<VkSemaphore, UiRenderer::kFramesInFlight> acquired_{};
    std::array<const UiRenderer::Frame*, UiRenderer::kFramesInFlight> slots_{};
    std::vector<VkSemaphore> rendered_;
    // The requested size, kept so that a rebuild not caused by a resize can use it again.
    std::uint32_t width_ = 1;
    std::uint32_t height_ = 1;
    UiRenderer::Frame* frame_ = nullptr;
    std::size_t slot_ = 0;
    bool submitted_ = false;
    bool reconfigure_ = false;
};

// Copies read-back frames into the window's client area.
PixelSink gdi_sink(void* hwnd) {
    // The pitch goes unused because 32-bit bitmap rows have no padding, just like the rows the
    // offscreen renderer hands over.
    return [hwnd](std::uint32_t width, std::uint32_t height, const std::uint8_t* bgra, std::size_t) {
        HWND window = static_cast<HWND>(hwnd);
        // A DC from the cache: the window's own DC (CS_OWNDC) belongs to its
        // thread.
        HDC dc = GetDCEx(window, nullptr, DCX_CACHE);
        if (dc == nullptr) {
            // Without a device context this frame is simply not shown.
            return;
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = static_cast<LONG>(width);
        info.bmiHeader.biHeight = -static_cast<LONG>(height);  // rows from the top
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // Copies pixel for pixel without scaling. If the window has changed size since the frame
        // was drawn, the picture is cut off or leaves part of the window untouched.
        SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, bgra, &info, DIB_RGB_COLORS);
        ReleaseDC(window, dc);
    };
}

#endif

}  // namespace

RendererFactory offscreen_renderer(PixelSink sink) {
    // Each renderer gets its own copy of the sink, so the factory can be called more than once.
    return [sink = std::move(sink)](std::uint32_t width, std::uint32_t height) -> std::unique_ptr<FrameRenderer> {
        return std::make_unique<OffscreenRenderer>(width, height, sink);
    };
}

// Tries the swap chain first and falls back to offscreen drawing on a GpuError. The fallback runs
// outside the try block, so a failure there leaves the factory and counts as a set-up failure.
RendererFactory window_renderer(void* native_window) {
    return [native_window](std::uint32_t width, std::uint32_t height) -> std::unique_ptr<FrameRenderer> {
#ifdef _WIN32
        try {
            return std::make_unique<SwapchainRenderer>(native_window, width, height);
        } catch (const gpu::GpuError& e) {
            // Wine 8 gives child windows no surface: draw offscreen and copy
            // the frames in.
            log::info(kLogTarget, "no Vulkan swap chain on the editor window ({}); frames are copied in with GDI",
                      e.what());
        }
        return std::make_unique<OffscreenRenderer>(width, height, gdi_sink(native_window));
#else
        (void)native_window;
        (void)width;
        (void)height;
        throw gpu::GpuUnavailable("editor windows are drawn only on Windows", VK_ERROR_EXTENSION_NOT_PRESENT);
#endif
    };
}

}  // namespace orvel::canvas
