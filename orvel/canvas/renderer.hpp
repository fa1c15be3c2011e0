#pragma once
// The renderer of the UI toolkit's tessellated output on the GPU layer: its
// textures by id (whole and partial uploads, frees), one pipeline with the
// premultiplied blending rule of ui_frame.hpp, a linear clamp-to-edge sampler
// without mipmaps, and at most kFramesInFlight frames recorded ahead of the
// GPU. It keeps no state in the toolkit's context and belongs to the thread
// that made it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvel/canvas/gpu/gpu.hpp"
#include "orvel/canvas/ui_frame.hpp"

namespace orvel::canvas {

// A framebuffer over one image view, compatible with a renderer's pass.
class Framebuffer {
public:
    Framebuffer() = default;
    Framebuffer(const gpu::Device& device, VkRenderPass pass, VkImageView view, std::uint32_t width,
                std::uint32_t height);
    ~Framebuffer() { reset(); }
    Framebuffer(Framebuffer&& other) noexcept { *this = std::move(other); }
    Framebuffer& operator=(Framebuffer&& other) noexcept;
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    void reset() noexcept;
    VkFramebuffer handle() const noexcept { return framebuffer_; }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }

private:
    const gpu::Device* device_ = nullptr;
    VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

class UiRenderer {
public:
    static constexpr std::size_t kFramesInFlight = 2;

    // `final_layout`: the layout the target is left in after a pass
    // (VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL to read it back,
    // VK_IMAGE_LAYOUT_PRESENT_SRC_KHR to present it).
    UiRenderer(std::shared_ptr<gpu::Device> device, VkFormat target_format, VkImageLayout final_layout);
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    const gpu::Device& device() const noexcept { return *device_; }
    VkRenderPass render_pass() const noexcept { return render_pass_; }
    VkFormat target_format() const noexcept { return format_; }

    struct Frame;

    // Starts recording the next frame slot, first waiting until the GPU has
    // finished the frame recorded kFramesInFlight frames ago and releasing
    // what that frame freed.
    Frame& begin_frame();
    VkCommandBuffer command_buffer(const Frame& frame) const noexcept;

    // Records the uploads, in order. A bad delta (wrong byte count, a partial
    // update outside its texture or of an unknown texture) is skipped with a
    // warning.
    void set_textures(Frame& frame, std::span<const std::pair<TextureId, ImageDelta>> sets);
    // Forgets the textures now; their GPU objects go when this frame is done.
    void free_textures(Frame& frame, std::span<const TextureId> ids);

    void begin_pass(Frame& frame, const Framebuffer& target, const std::array<float, 4>& clear);
    // Draws inside the pass. Commands naming an unknown texture are skipped.
    void draw(Frame& frame, const UiPrimitives& primitives, const ScreenDescriptor& screen);
    void end_pass(Frame& frame);

    // Ends recording and submits the frame; optional semaphores for a swap
    // chain.
    void submit(Frame& frame, VkSemaphore wait = VK_NULL_HANDLE, VkPipelineStageFlags wait_stage = 0,
                VkSemaphore signal = VK_NULL_HANDLE);
    // Blocks until the GPU has finished the submitted frame.
    void wait(const Frame& frame);

    bool has_texture(TextureId id) const noexcept { return textures_.contains(id); }
    std::size_t texture_count() const noexcept { return textures_.size(); }
    // The size of a live texture, (0, 0) for an unknown id.
    std::pair<std::uint32_t, std::uint32_t> texture_size(TextureId id) const noexcept;

    struct Texture {
        gpu::Image image;
        VkDescriptorSet set = VK_NULL_HANDLE;
        VkDescriptorPool pool = VK_NULL_HANDLE;
    };

    struct Frame {
        VkCommandBuffer cmd = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        bool recording = false;
        gpu::Buffer staging;
        gpu::Buffer vertices;
        gpu::Buffer indices;
        std::vector<Texture> released;  // destroyed once the fence has signalled
    };

private:
    void create_pipeline();
    void destroy() noexcept;
    void destroy_texture(Texture& texture) noexcept;
    VkDescriptorSet allocate_set(VkDescriptorPool& pool_out);
    void ensure(gpu::Buffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage);
    void release_finished(Frame& frame) noexcept;

    std::shared_ptr<gpu::Device> device_;
    VkFormat format_;
    VkImageLayout final_layout_;
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    std::vector<VkDescriptorPool> descriptor_pools_;
    std::array<Frame, kFramesInFlight> frames_;
    std::size_t next_frame_ = 0;
    std::unordered_map<TextureId, Texture> textures_;
};

}  // namespace orvel::canvas
