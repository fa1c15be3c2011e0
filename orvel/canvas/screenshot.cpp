/*
 * Runs a UI through a toolkit context on the CPU, draws the result into an offscreen Vulkan image
 * and copies the pixels back to host memory. The toolkit frames come before any GPU object, so the
 * callbacks run even when no device turns up and the result is empty. One command buffer then
 * carries the texture changes, the render pass, the image-to-buffer copy and the barrier for host
 * reads. The pixels are read only after submit, wait and invalidate, in that order.
 */
#include "orvel/canvas/screenshot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "orvel/canvas/gpu/gpu.hpp"
#include "orvel/canvas/renderer.hpp"

namespace orvel::canvas {

namespace {

// Truncates, so 761 at scale 1.5 gives 1141.5 and then 1141. The negated comparison matters: NaN
// fails every ordered comparison, so it takes the one-pixel way out as well.
std::uint32_t scaled_side(std::uint32_t logical, float scale) noexcept {
    const float pixels = static_cast<float>(logical) * scale;
    if (!(pixels >= 1.0f)) {
        return 1;  // below one pixel, or not a number
    }
    // As a float this literal rounds up to 2^32. What passes is at most 4294967040, so the cast
    // below stays in range; converting a larger float would be undefined.
    if (pixels >= 4294967295.0f) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(pixels);
}

struct Gpu {
    std::shared_ptr<gpu::Device> device;
};

// The device for a screenshot, or none (reported once) when the machine has
// none to give.
std::optional<Gpu> open_gpu() {
    std::shared_ptr<gpu::Instance> instance;
    try {
        gpu::InstanceOptions options;
        options.application_name = "orvel-canvas screenshot";
        instance = gpu::Instance::create(options);
    } catch (const gpu::GpuUnavailable& e) {
        gpu::report_unavailable(e.what());
        return std::nullopt;
    }
    const std::optional<gpu::AdapterInfo> adapter = gpu::choose_adapter(*instance);
    if (!adapter) {
        gpu::report_unavailable("no Vulkan device can draw");
        return std::nullopt;
    }
    try {
        return Gpu{gpu::Device::create(instance, *adapter)};
    } catch (const gpu::GpuError& e) {
        gpu::report_unavailable(e.what());
        return std::nullopt;
    }
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> screenshot_pixel_size(std::uint32_t width, std::uint32_t height,
                                                              float scale) noexcept {
    return {scaled_side(width, scale), scaled_side(height, scale)};
}

std::uint64_t readback_row_pitch(std::uint32_t width) noexcept {
    // Widened before the multiplication, so a large width cannot wrap in 32 bits. A width of 761
    // needs 3044 bytes and gets 3072; a width of 64 needs exactly 256 and stays there.
    const std::uint64_t bytes = std::uint64_t{width} * 4;
    return (bytes + 255) / 256 * 256;
}

std::optional<EditorScreenshot> render_offscreen(const OffscreenUi& request) {
    // Zero, negative, infinite and NaN scales fall back to 1, so the pixel size and the pixels per
    // point below are built from the same usable value.
    const float scale = request.scale > 0.0f && std::isfinite(request.scale) ? request.scale : 1.0f;
    const auto [width, height] = screenshot_pixel_size(request.width, request.height, scale);

    // The toolkit frame first: it needs no GPU. A new context measures its
    // windows in its first frame, so the frame is run twice and the second
    // drawn, with the texture changes of both.
    UiContext context;
    context.style() = request.visuals.style;
    if (request.prepare) {
        request.prepare(context);
    }
    FrameInput input;
    input.panel_fill = request.visuals.panel_fill;
    // The UI's zoom takes effect as in a window: the screen in points
    // shrinks by it and each point covers that many more pixels.
    const auto zoomed = [&] {
        // The lower bound keeps the divisions below finite. With 800 logical pixels, scale 2 and
        // zoom 1.25 the screen is 640 points wide at 2.5 pixels each, which is still 1600 pixels.
        const float zoom = std::max(context.zoom(), 0.1f);
        input.width = static_cast<float>(request.width) / zoom;
        input.height = static_cast<float>(request.height) / zoom;
        input.pixels_per_point = scale * zoom;
    };
    zoomed();
    FrameOutput first = context.run_frame(input, request.ui);
    input.time = 1.0 / 60.0;
    // Read again because the UI may have changed the zoom during the first frame.
    zoomed();
    FrameOutput frame = context.run_frame(input, request.ui);
    first.textures.append(std::move(frame.textures));
    const TexturesDelta& textures = first.textures;

    const std::optional<Gpu> gpu = open_gpu();
    if (!gpu) {
        return std::nullopt;
    }
    const gpu::Device& device = *gpu->device;
    if (width > device.max_image_dimension() || height > device.max_image_dimension()) {
        throw gpu::GpuError(fmt::format("a screenshot of {}x{} pixels exceeds the GPU's largest image side {}", width,
                                        height, device.max_image_dimension()),
                            VK_ERROR_FORMAT_NOT_SUPPORTED);
    }

    // The layout given here has to agree with the one the copy below names for the image, since
    // nothing in between changes it.
    UiRenderer renderer(gpu->device, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    const gpu::Image target(device, width, height, VK_FORMAT_R8G8B8A8_UNORM,
                            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    const Framebuffer framebuffer(device, renderer.render_pass(), target.view(), width, height);
    const std::uint64_t pitch = readback_row_pitch(width);
    const gpu::Buffer readback(device, pitch * height, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                               VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                               VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT);

    // On any way out the GPU is idle before the objects above go.
    struct IdleOnExit {
        const gpu::Device& device;
        ~IdleOnExit() { device.wait_idle(); }
    } const idle_on_exit{device};

    UiRenderer::Frame& gpu_frame = renderer.begin_frame();
    // Texture changes go ahead of the pass: Vulkan allows no copy commands inside a render pass,
    // and the draw may use these textures.
    renderer.set_textures(gpu_frame, textures.set);
    renderer.begin_pass(gpu_frame, framebuffer, kScreenshotClear);
    renderer.draw(gpu_frame, frame.primitives, ScreenDescriptor{width, height, frame.pixels_per_point});
    renderer.end_pass(gpu_frame);

    VkBufferImageCopy copy{};
    copy.bufferOffset = 0;
    // Vulkan counts this in texels, not bytes: a pitch of 3072 bytes is 768 texels, even when the
    // image is only 761 wide.
    copy.bufferRowLength = static_cast<std::uint32_t>(pitch / 4);
    copy.bufferImageHeight = height;
    copy.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    copy.imageSubresource.layerCount = 1;
    copy.imageExtent = {width, height, 1};
    const VkCommandBuffer cmd = renderer.command_buffer(gpu_frame);
    device.fn().vkCmdCopyImageToBuffer(cmd, target.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.handle(),
                                       1, &copy);
    // Waiting for the GPU does not by itself make the copied bytes visible to the host; this
    // barrier makes the transfer's writes available to host reads.
    VkMemoryBarrier to_host{};
    to_host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    device.fn().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host,
                                     0, nullptr, 0, nullptr);
    renderer.free_textures(gpu_frame, textures.free);
    renderer.submit(gpu_frame);
    renderer.wait(gpu_frame);
    readback.invalidate();

    EditorScreenshot shot;
    shot.width = width;
    shot.height = height;
    const std::size_t row = std::size_t{width} * 4;
    shot.pixels.resize(row * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Drops the padding of each row: at a width of 1141, 4564 bytes are taken out of every
        // 4608.
        std::memcpy(shot.pixels.data() + row * y, readback.mapped() + pitch * y, row);
    }
    return shot;
}

}  // namespace orvel::canvas
