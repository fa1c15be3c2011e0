/*
 * Records and submits the Vulkan commands that draw tessellated UI frames into a caller's
 * framebuffer. Work goes through a ring of frame slots, each with its own command buffer, fence
 * and upload buffers: begin_frame() waits for the slot's previous submission, set_textures()
 * records uploads, begin_pass(), draw() and end_pass() record the picture, and submit() hands it
 * all to the queue. The slots share one texture table. A texture that is replaced or freed moves
 * to the current slot's release list and is destroyed only after that slot's fence has signalled.
 */
#include "orvel/canvas/renderer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "orvel/canvas/shaders.hpp"
#include "orvel/core/log.hpp"

namespace orvel::canvas {

namespace {

constexpr std::string_view kLogTarget = "orvel_canvas::renderer";
// Each texture takes one descriptor set, so a further pool is created when the existing ones
// cannot supply another, for instance for a 65th live texture.
constexpr std::uint32_t kSetsPerPool = 64;
constexpr std::uint64_t kFenceTimeoutNs = 20'000'000'000ull;  // a GPU that hangs longer is treated as lost

using gpu::check;

// Pushed to the vertex stage as one 16-byte block. draw() computes the values so that point *
// scale + translate gives clip space.
struct PushConstants {
    float scale[2];
    float translate[2];
};

// Straight to premultiplied, rounded: c * a / 255.
void premultiply(const std::uint8_t* in, std::byte* out, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        // The two ends of the range come out exactly: alpha 0 turns every colour byte into 0, and
        // alpha 255 leaves it unchanged.
        const unsigned a = in[4 * i + 3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = in[4 * i + c] * a + 127u;
            out[4 * i + c] = static_cast<std::byte>((v + (v >> 8)) >> 8);
        }
        // Alpha is stored as it was, since blending still needs it to weigh the destination.
        out[4 * i + 3] = static_cast<std::byte>(a);
    }
}

// Doubles from 64 KiB, so 100,000 bytes give 131,072 and anything up to 65,536 gives 65,536.
// Buffers thus stop being reallocated soon after the UI's size settles.
VkDeviceSize grow_size(VkDeviceSize needed) {
    VkDeviceSize size = 64 * 1024;
    while (size < needed) {
        size *= 2;
    }
    return size;
}

}  // namespace

// Keeps a plain pointer to the device and does not own the view, so both must outlive the
// framebuffer's use.
Framebuffer::Framebuffer(const gpu::Device& device, VkRenderPass pass, VkImageView view, std::uint32_t width,
                         std::uint32_t height)
    : device_(&device), width_(width), height_(height) {
    VkFramebufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = pass;
    info.attachmentCount = 1;
    info.pAttachments = &view;
    info.width = width;
    info.height = height;
    info.layers = 1;
    const VkResult r = device.fn().vkCreateFramebuffer(device.handle(), &info, nullptr, &framebuffer_);
    if (r != VK_SUCCESS) {
        device_ = nullptr;
        check(r, "vkCreateFramebuffer");
    }
}

// Destroys its own handle first and leaves the source empty, so each Vulkan handle is destroyed
// once. The self-assignment test keeps reset() from destroying the handle that is about to be
// moved.
Framebuffer& Framebuffer::operator=(Framebuffer&& other) noexcept {
    if (this != &other) {
        reset();
        device_ = std::exchange(other.device_, nullptr);
        framebuffer_ = std::exchange(other.framebuffer_, VK_NULL_HANDLE);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
    }
    return *this;
}

// Can be called repeatedly and on an empty object: after the first call both members are null and
// nothing more happens.
void Framebuffer::reset() noexcept {
    if (device_ != nullptr && framebuffer_ != VK_NULL_HANDLE) {
        device_->fn().vkDestroyFramebuffer(device_->handle(), framebuffer_, nullptr);
    }
    framebuffer_ = VK_NULL_HANDLE;
    device_ = nullptr;
}

// The handles are raw members and the destructor does not run if the constructor throws, so the
// catch calls destroy(), which copes with a half-built renderer.
UiRenderer::UiRenderer(std::shared_ptr<gpu::Device> device, VkFormat target_format, VkImageLayout final_layout)
    : device_(std::move(device)), format_(target_format), final_layout_(final_layout) {
    try {
        create_pipeline();
        const gpu::DeviceFunctions& fn = device_->fn();
        VkCommandPoolCreateInfo pool{};
        pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // Allows a single command buffer to be reset, which begin_frame() does for its slot while
        // the other slots' buffers may still be executing.
        pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool.queueFamilyIndex = device_->queue_family();
        check(fn.vkCreateCommandPool(device_->handle(), &pool, nullptr, &command_pool_), "vkCreateCommandPool");
        for (Frame& frame : frames_) {
            VkCommandBufferAllocateInfo alloc{};
            alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
            alloc.commandPool = command_pool_;
            alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
            alloc.commandBufferCount = 1;
            check(fn.vkAllocateCommandBuffers(device_->handle(), &alloc, &frame.cmd), "vkAllocateCommandBuffers");
            VkFenceCreateInfo fence{};
            fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
            // Created signalled because begin_frame() waits on it before the slot's first
            // submission; unsignalled, that wait would run into the timeout.
            fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
            check(fn.vkCreateFence(device_->handle(), &fence, nullptr, &frame.fence), "vkCreateFence");
        }
    } catch (...) {
        destroy();
        throw;
    }
}

UiRenderer::~UiRenderer() { destroy(); }

// Serves both the destructor and a failed constructor, so each handle is tested before it is
// destroyed. Dropping device_ at the end turns a second call into a no-op.
void UiRenderer::destroy() noexcept {
    if (!device_) {
        return;
    }
    const gpu::DeviceFunctions& fn = device_->fn();
    const VkDevice dev = device_->handle();
    // Everything below may still be in use by submitted frames, whose fences are not waited for
    // one by one here.
    device_->wait_idle();
    // Textures come before the descriptor pools, because freeing a texture's set needs its pool to
    // exist.
    for (auto& [id, texture] : textures_) {
        destroy_texture(texture);
    }
    textures_.clear();
    for (Frame& frame : frames_) {
        // Textures already replaced or freed are no longer in textures_, only in these lists.
        release_finished(frame);
        frame.staging.reset();
        frame.vertices.reset();
        frame.indices.reset();
        if (frame.fence != VK_NULL_HANDLE) {
            fn.vkDestroyFence(dev, frame.fence, nullptr);
            frame.fence = VK_NULL_HANDLE;
        }
        frame.cmd = VK_NULL_HANDLE;  // freed with the pool
    }
    if (command_pool_ != VK_NULL_HANDLE) {
        fn.vkDestroyCommandPool(dev, command_pool_, nullptr);
    }
    for (VkDescriptorPool pool : descriptor_pools_) {
        fn.vkDestroyDescriptorPool(dev, pool, nullptr);
    }
    descriptor_pools_.clear();
    if (pipeline_ != VK_NULL_HANDLE) {
        fn.vkDestroyPipeline(dev, pipeline_, nullptr);
    }
    if (pipeline_layout_ != VK_NULL_HANDLE) {
        fn.vkDestroyPipelineLayout(dev, pipeline_layout_, nullptr);
    }
    // The layout contains sampler_ as an immutable sampler, so it is destroyed before the sampler.
    if (set_layout_ != VK_NULL_HANDLE) {
        fn.vkDestroyDescriptorSetLayout(dev, set_layout_, nullptr);
    }
    if (sampler_ != VK_NULL_HANDLE) {
        fn.vkDestroySampler(dev, sampler_, nullptr);
    }
    if (render_pass_ != VK_NULL_HANDLE) {
        fn.vkDestroyRenderPass(dev, render_pass_, nullptr);
    }
    command_pool_ = VK_NULL_HANDLE;
    pipeline_ = VK_NULL_HANDLE;
    pipeline_layout_ = VK_NULL_HANDLE;
    set_layout_ = VK_NULL_HANDLE;
    sampler_ = VK_NULL_HANDLE;
    render_pass_ = VK_NULL_HANDLE;
    device_.reset();
}

// Creates the objects that stay fixed for the renderer's life: render pass, sampler, set layout,
// pipeline layout and pipeline. Each is stored in its member as soon as it exists, so if a later
// step throws, destroy() finds it.
void UiRenderer::create_pipeline() {
    const gpu::DeviceFunctions& fn = device_->fn();
    const VkDevice dev = device_->handle();

    // Render pass: one colour attachment, cleared, stored, left in the
    // target's final layout.
    VkAttachmentDescription attachment{};
    attachment.format = format_;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Undefined means the old contents may be thrown away. That costs nothing, as the attachment
    // is cleared, and it lets the pass accept the image in whatever layout it was left.
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachment.finalLayout = final_layout_;
    VkAttachmentReference colour_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour_ref;
    std::array<VkSubpassDependency, 2> dependencies{};
    dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[0].dstSubpass = 0;
    // Colour output matches the stage at which a swap-chain submit waits for its acquire
    // semaphore, so the layout change cannot run before the image is available. Transfer covers an
    // earlier copy that is still reading the same image.
    dependencies[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    dependencies[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[0].srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    dependencies[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependencies[1].srcSubpass = 0;
    dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    // Transfer makes the finished colours visible to a copy recorded right after the pass, as the
    // offscreen read-back does. When presenting, the semaphore does the ordering instead.
    dependencies[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    dependencies[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependencies[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    VkRenderPassCreateInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    pass.attachmentCount = 1;
    pass.pAttachments = &attachment;
    pass.subpassCount = 1;
    pass.pSubpasses = &subpass;
    pass.dependencyCount = static_cast<std::uint32_t>(dependencies.size());
    pass.pDependencies = dependencies.data();
    check(fn.vkCreateRenderPass(dev, &pass, nullptr, &render_pass_), "vkCreateRenderPass");

    VkSamplerCreateInfo sampler{};
    sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    sampler.magFilter = VK_FILTER_LINEAR;
    sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Clamping keeps filtering at a texture's border from blending in texels of the opposite edge.
    sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.minLod = 0.0f;
    sampler.maxLod = 0.0f;
    sampler.maxAnisotropy = 1.0f;
    check(fn.vkCreateSampler(dev, &sampler, nullptr, &sampler_), "vkCreateSampler");

    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    // The sampler is built into the layout, so one sampler serves every texture and descriptor
    // sets differ only in their image.
    binding.pImmutableSamplers = &sampler_;
    VkDescriptorSetLayoutCreateInfo set_layout{};
    set_layout.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    set_layout.bindingCount = 1;
    set_layout.pBindings = &binding;
    check(fn.vkCreateDescriptorSetLayout(dev, &set_layout, nullptr, &set_layout_), "vkCreateDescriptorSetLayout");

    VkPushConstantRange push{};
    push.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
    push.offset = 0;
    push.size = sizeof(PushConstants);
    VkPipelineLayoutCreateInfo layout{};
    layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout.setLayoutCount = 1;
    layout.pSetLayouts = &set_layout_;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &push;
    check(fn.vkCreatePipelineLayout(dev, &layout, nullptr, &pipeline_layout_), "vkCreatePipelineLayout");

    // The caller owns the returned module; the try block below exists because a failure of the
    // second must not leak the first.
    const auto make_module = [&](std::span<const std::uint32_t> code) {
        VkShaderModuleCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        info.codeSize = code.size_bytes();
        info.pCode = code.data();
        VkShaderModule module = VK_NULL_HANDLE;
        check(fn.vkCreateShaderModule(dev, &info, nullptr, &module), "vkCreateShaderModule");
        return module;
    };
    const VkShaderModule vertex = make_module(ui_vertex_shader());
    VkShaderModule fragment = VK_NULL_HANDLE;
    try {
        fragment = make_module(ui_fragment_shader());
    } catch (...) {
        fn.vkDestroyShaderModule(dev, vertex, nullptr);
        throw;
    }

    std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vertex;
    stages[0].pName = "main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fragment;
    stages[1].pName = "main";

    VkVertexInputBindingDescription vertex_binding{};
    vertex_binding.binding = 0;
    vertex_binding.stride = sizeof(ImDrawVert);
    vertex_binding.inputRate = VK_VERTEX_INPUT_RATE_VERTEX;
    std::array<VkVertexInputAttributeDescription, 3> attributes{};
    // Locations 0, 1 and 2 must agree with the vertex shader's inputs. The offsets come from
    // ImDrawVert itself, so they follow its layout.
    attributes[0] = {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, pos))};
    attributes[1] = {1, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, uv))};
    // The four colour bytes reach the shader as floats from 0 to 1, so 255 arrives as 1.0.
    attributes[2] = {2, 0, VK_FORMAT_R8G8B8A8_UNORM, static_cast<std::uint32_t>(offsetof(ImDrawVert, col))};
    VkPipelineVertexInputStateCreateInfo vertex_input{};
    vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertex_input.vertexBindingDescriptionCount = 1;
    vertex_input.pVertexBindingDescriptions = &vertex_binding;
    vertex_input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    vertex_input.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are fixed here. Viewport and scissor are dynamic states, so the pipeline
    // survives a resize, and draw() must set both before its first draw call.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // Triangles are drawn whichever way they wind.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

    // The one blending rule: premultiplied source over destination.
    VkPipelineColorBlendAttachmentState blend{};
    // The source colour already contains its alpha, hence the factor of one. Half-transparent
    // white (0.5 in all channels) over opaque black gives 0.5 + 0 * 0.5 = 0.5 grey, with alpha 0.5
    // + 1 * 0.5 = 1, so an opaque target stays opaque.
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend_state{};
    blend_state.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend_state.attachmentCount = 1;
    blend_state.pAttachments = &blend;

    const std::array<VkDynamicState, 2> dynamic_states{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = static_cast<std::uint32_t>(dynamic_states.size());
    dynamic.pDynamicStates = dynamic_states.data();

    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = static_cast<std::uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blend_state;
    info.pDynamicState = &dynamic;
    info.layout = pipeline_layout_;
    info.renderPass = render_pass_;
    info.subpass = 0;
    // The result is checked only after both shader modules are destroyed. The pipeline does not
    // need them once created, and throwing first would leak them.
    const VkResult r = fn.vkCreateGraphicsPipelines(dev, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline_);
    fn.vkDestroyShaderModule(dev, vertex, nullptr);
    fn.vkDestroyShaderModule(dev, fragment, nullptr);
    check(r, "vkCreateGraphicsPipelines");
}

// Lets the caller record commands of its own between begin_frame() and submit(), such as a copy
// after end_pass().
VkCommandBuffer UiRenderer::command_buffer(const Frame& frame) const noexcept { return frame.cmd; }

// Must run only when the GPU is done with the frame: begin_frame() calls it after the fence wait,
// destroy() after the device is idle.
void UiRenderer::release_finished(Frame& frame) noexcept {
    for (Texture& texture : frame.released) {
        destroy_texture(texture);
    }
    frame.released.clear();
}

// Takes the next slot in turn and blocks until its previous submission has finished, which limits
// how far the CPU can run ahead. The reference points into frames_ and stays the caller's until
// submit(). A timeout is reported with the device-lost code.
UiRenderer::Frame& UiRenderer::begin_frame() {
    const gpu::DeviceFunctions& fn = device_->fn();
    Frame& frame = frames_[next_frame_];
    next_frame_ = (next_frame_ + 1) % frames_.size();
    // The fence is left signalled here and reset only in submit(), so a slot that was begun but
    // never submitted does not block when its turn comes again.
    const VkResult waited = fn.vkWaitForFences(device_->handle(), 1, &frame.fence, VK_TRUE, kFenceTimeoutNs);
    if (waited == VK_TIMEOUT) {
        throw gpu::GpuError("the GPU did not finish a frame within 20 s", VK_ERROR_DEVICE_LOST);
    }
    check(waited, "vkWaitForFences");
    // The fence covers this slot's submission and all earlier ones on the queue, so no frame that
    // could have sampled these textures is still running.
    release_finished(frame);
    check(fn.vkResetCommandBuffer(frame.cmd, 0), "vkResetCommandBuffer");
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(fn.vkBeginCommandBuffer(frame.cmd, &begin), "vkBeginCommandBuffer");
    frame.recording = true;
    return frame;
}

// Makes the buffer hold at least size bytes; the old contents are not carried over. Replacing it
// at once is possible because the buffer belongs to one slot, whose last submission begin_frame()
// has waited for. It must run before the buffer's handle is recorded in this frame.
void UiRenderer::ensure(gpu::Buffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage) {
    if (buffer && buffer.size() >= size) {
        return;
    }
    buffer.reset();
    buffer = gpu::Buffer(*device_, grow_size(size), usage,
                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
}

// Tries the existing pools from the newest back, then adds one. The pool is returned along with
// the set because freeing the set later needs it.
VkDescriptorSet UiRenderer::allocate_set(VkDescriptorPool& pool_out) {
    const gpu::DeviceFunctions& fn = device_->fn();
    const auto try_pool = [&](VkDescriptorPool pool, VkDescriptorSet& set) {
        VkDescriptorSetAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        alloc.descriptorPool = pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &set_layout_;
        return fn.vkAllocateDescriptorSets(device_->handle(), &alloc, &set);
    };
    VkDescriptorSet set = VK_NULL_HANDLE;
    for (auto it = descriptor_pools_.rbegin(); it != descriptor_pools_.rend(); ++it) {
        const VkResult r = try_pool(*it, set);
        if (r == VK_SUCCESS) {
            pool_out = *it;
            return set;
        }
        // These two results only mean that this pool is full, so the search goes on. Any other
        // failure is thrown.
        if (r != VK_ERROR_OUT_OF_POOL_MEMORY && r != VK_ERROR_FRAGMENTED_POOL) {
            check(r, "vkAllocateDescriptorSets");
        }
    }
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSetsPerPool};
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Needed for destroy_texture(), which gives sets back one at a time; without the flag a pool
    // could only be reset as a whole.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = kSetsPerPool;
    info.poolSizeCount = 1;
    info.pPoolSizes = &size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    check(fn.vkCreateDescriptorPool(device_->handle(), &info, nullptr, &pool), "vkCreateDescriptorPool");
    // Stored before it is used, so destroy() frees it even if the allocation below fails.
    descriptor_pools_.push_back(pool);
    check(try_pool(pool, set), "vkAllocateDescriptorSets");
    pool_out = pool;
    return set;
}

// Calls into Vulkan at once, so the GPU must have finished with the texture; textures in use go
// through a frame's release list instead. The set is freed before the image whose view it names.
void UiRenderer::destroy_texture(Texture& texture) noexcept {
    if (texture.set != VK_NULL_HANDLE && texture.pool != VK_NULL_HANDLE) {
        device_->fn().vkFreeDescriptorSets(device_->handle(), texture.pool, 1, &texture.set);
    }
    texture.set = VK_NULL_HANDLE;
    texture.pool = VK_NULL_HANDLE;
    texture.image.reset();
}

// Works in two passes. The first checks every delta and gives each good one a place in the staging
// buffer; the second fills the buffer and records the copies in order. Bad deltas are logged and
// skipped without stopping the rest. Offsets start at 0 in each call, so a second call within a
// frame would overwrite staging data not yet copied. Call it outside a render pass, where copies
// are allowed.
void UiRenderer::set_textures(Frame& frame, std::span<const std::pair<TextureId, ImageDelta>> sets) {
    if (sets.empty()) {
        return;
    }
    const gpu::DeviceFunctions& fn = device_->fn();

    // Which deltas are good, and where each goes in the staging buffer.
    std::vector<VkDeviceSize> offsets(sets.size(), std::numeric_limits<VkDeviceSize>::max());
    VkDeviceSize total = 0;
    // Sizes of the textures as they will be when each delta applies.
    std::unordered_map<TextureId, std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const auto& [id, delta] = sets[i];
        // Computed in 64 bits, so large sides cannot wrap round to a small byte count that happens
        // to match the data.
        const std::uint64_t bytes = std::uint64_t{delta.width} * delta.height * 4;
        if (delta.width == 0 || delta.height == 0 || delta.rgba.size() != bytes) {
            log::warn(kLogTarget, "texture {}: {}x{} pixels with {} bytes skipped", id, delta.width, delta.height,
                      delta.rgba.size());
            continue;
        }
        if (delta.origin) {
            auto known = sizes.find(id);
            // A full upload earlier in the same batch counts before the texture now in the table.
            // If a 64x64 texture is replaced by a 128x128 one, a following update at (100, 0) is
            // checked against 128.
            std::pair<std::uint32_t, std::uint32_t> size =
                known != sizes.end() ? known->second : texture_size(id);
            const auto [x, y] = *delta.origin;
            // A width of 0 means the id is unknown, as texture_size() returns for one. The sums
            // are made in 64 bits so that a huge origin cannot wrap and pass. An update that ends
            // exactly at the edge fits: 96 + 32 in a width of 128.
            if (size.first == 0 || std::uint64_t{x} + delta.width > size.first ||
                std::uint64_t{y} + delta.height > size.second) {
                log::warn(kLogTarget, "texture {}: partial update of {}x{} at ({}, {}) outside a texture of {}x{}",
                          id, delta.width, delta.height, x, y, size.first, size.second);
                continue;
            }
        } else {
            if (delta.width > device_->max_image_dimension() || delta.height > device_->max_image_dimension()) {
                log::warn(kLogTarget, "texture {}: {}x{} pixels exceed the GPU's largest image side {}", id,
                          delta.width, delta.height, device_->max_image_dimension());
                continue;
            }
            // Recorded only for accepted uploads. After a rejected one, later partial updates are
            // checked against the texture that stays in place.
            sizes[id] = {delta.width, delta.height};
        }
        offsets[i] = total;
        // Rounds each entry up to 16 bytes: a 3x3 image takes 36 bytes and the next starts at 48.
        // Buffer offsets of copies must be a multiple of the 4-byte pixel, which this guarantees.
        total += (bytes + 15) & ~VkDeviceSize{15};
    }
    // Accepted deltas have at least one pixel, so a total of 0 means that every one was skipped.
    if (total == 0) {
        return;
    }
    // Sized once for the whole batch: growing it between copies would discard data and handles
    // already recorded.
    ensure(frame.staging, total, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);

    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (offsets[i] == std::numeric_limits<VkDeviceSize>::max()) {
            continue;
        }
        const auto& [id, delta] = sets[i];
        premultiply(delta.rgba.data(), frame.staging.mapped() + offsets[i],
                    std::size_t{delta.width} * delta.height);

        VkImage image = VK_NULL_HANDLE;
        // A full upload always gets a new image, even at the same size, because earlier frames may
        // still be sampling the old one.
        if (!delta.origin) {
            Texture texture;
            texture.image = gpu::Image(*device_, delta.width, delta.height, VK_FORMAT_R8G8B8A8_UNORM,
                                       VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
            texture.set = allocate_set(texture.pool);
            VkDescriptorImageInfo image_info{};
            image_info.sampler = sampler_;
            image_info.imageView = texture.image.view();
            image_info.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            VkWriteDescriptorSet write{};
            write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            write.dstSet = texture.set;
            write.dstBinding = 0;
            write.descriptorCount = 1;
            write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            write.pImageInfo = &image_info;
            fn.vkUpdateDescriptorSets(device_->handle(), 1, &write, 0, nullptr);
            image = texture.image.handle();
            // The new image has no contents to keep, so it starts from the undefined layout and
            // has nothing to wait for.
            gpu::image_barrier(*device_, frame.cmd, image, VK_IMAGE_LAYOUT_UNDEFINED,
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                               VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            const auto old = textures_.find(id);
            if (old != textures_.end()) {
                // The old texture lives on until this frame's fence signals. Frames in flight may
                // sample it, and copies recorded earlier in this batch may write to it.
                frame.released.push_back(std::move(old->second));
                old->second = std::move(texture);
            } else {
                textures_.emplace(id, std::move(texture));
            }
        } else {
            // The lookup cannot fail: the first pass accepted the update only if the id was in the
            // table or had a good full upload earlier in the batch, and that one has been inserted
            // by now.
            image = textures_.at(id).image.handle();
            // Holds the copy back until fragment shaders of earlier frames have finished reading,
            // since a partial update writes into the image they share.
            gpu::image_barrier(*device_, frame.cmd, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                               VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                               VK_PIPELINE_STAGE_TRANSFER_BIT);
        }
        VkBufferImageCopy region{};
        region.bufferOffset = offsets[i];
        region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        region.imageSubresource.layerCount = 1;
        // Without an origin the offset stays zero and the copy covers the whole image. Row length
        // also stays zero, which tells Vulkan that the staging rows are packed.
        if (delta.origin) {
            region.imageOffset = {static_cast<std::int32_t>(delta.origin->first),
                                  static_cast<std::int32_t>(delta.origin->second), 0};
        }
        region.imageExtent = {delta.width, delta.height, 1};
        fn.vkCmdCopyBufferToImage(frame.cmd, frame.staging.handle(), image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                  &region);
        // Returns the image to the layout its descriptor set names, which is also the one the next
        // partial update expects. Draws later in this frame see the new pixels.
        gpu::image_barrier(*device_, frame.cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                           VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                           VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    }
    // One flush after the last CPU write covers the whole batch. It has to happen before submit().
    frame.staging.flush();
}

// The ids disappear from the table at once, while the images wait for the frame's fence, so draws
// already recorded in this frame stay valid. Unknown and repeated ids are ignored.
void UiRenderer::free_textures(Frame& frame, std::span<const TextureId> ids) {
    for (const TextureId id : ids) {
        const auto it = textures_.find(id);
        if (it != textures_.end()) {
            frame.released.push_back(std::move(it->second));
            textures_.erase(it);
        }
    }
}

// Returns 0 x 0 for an unknown id. No stored texture has that size, because empty uploads are
// rejected.
std::pair<std::uint32_t, std::uint32_t> UiRenderer::texture_size(TextureId id) const noexcept {
    const auto it = textures_.find(id);
    if (it == textures_.end()) {
        return {0, 0};
    }
    return {it->second.image.width(), it->second.image.height()};
}

// Clears the target even if draw() then records nothing. Uploads for the frame must be recorded
// before this call. The framebuffer has to be made for this renderer's render_pass().
void UiRenderer::begin_pass(Frame& frame, const Framebuffer& target, const std::array<float, 4>& clear) {
    VkClearValue value{};
    std::memcpy(value.color.float32, clear.data(), sizeof(value.color.float32));
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = render_pass_;
    begin.framebuffer = target.handle();
    begin.renderArea.extent = {target.width(), target.height()};
    begin.clearValueCount = 1;
    begin.pClearValues = &value;
    device_->fn().vkCmdBeginRenderPass(frame.cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
}

// Copies the geometry into the slot's own buffers, then records one indexed draw per usable
// command, in the given order, since later shapes blend over earlier ones. Call it once per frame,
// between begin_pass() and end_pass(): a second call would overwrite the vertices of the first
// before the GPU reads them.
void UiRenderer::draw(Frame& frame, const UiPrimitives& primitives, const ScreenDescriptor& screen) {
    // The negated comparison also rejects a scale that is not a number.
    if (primitives.empty() || primitives.vertices.empty() || primitives.indices.empty() || screen.width_px == 0 ||
        screen.height_px == 0 || !(screen.pixels_per_point > 0.0f)) {
        return;
    }
    const gpu::DeviceFunctions& fn = device_->fn();
    const VkDeviceSize vertex_bytes = primitives.vertices.size() * sizeof(ImDrawVert);
    const VkDeviceSize index_bytes = primitives.indices.size() * sizeof(ImDrawIdx);
    ensure(frame.vertices, vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    ensure(frame.indices, index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    std::memcpy(frame.vertices.mapped(), primitives.vertices.data(), vertex_bytes);
    std::memcpy(frame.indices.mapped(), primitives.indices.data(), index_bytes);
    frame.vertices.flush();
    frame.indices.flush();

    const float width = static_cast<float>(screen.width_px);
    const float height = static_cast<float>(screen.height_px);
    const float ppp = screen.pixels_per_point;

    fn.vkCmdBindPipeline(frame.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
    const VkBuffer vertex_buffer = frame.vertices.handle();
    const VkDeviceSize zero = 0;
    fn.vkCmdBindVertexBuffers(frame.cmd, 0, 1, &vertex_buffer, &zero);
    // The index type bound below is fixed at 32 bits, so a build with 16-bit ImDrawIdx must fail
    // here rather than draw garbage.
    static_assert(sizeof(ImDrawIdx) == 4);
    fn.vkCmdBindIndexBuffer(frame.cmd, frame.indices.handle(), 0, VK_INDEX_TYPE_UINT32);
    const VkViewport viewport{0.0f, 0.0f, width, height, 0.0f, 1.0f};
    fn.vkCmdSetViewport(frame.cmd, 0, 1, &viewport);

    // Points to clip space: pixel = (point - display_pos) * ppp.
    PushConstants push{};
    // With a width of 800 pixels and 2 pixels per point the scale is 0.005. From a display_pos of
    // 0, point 0 maps to -1 and point 400 to 400 * 0.005 - 1 = 1, the right edge. Vertical values
    // need no flip, as Vulkan's clip space also runs downwards.
    push.scale[0] = 2.0f * ppp / width;
    push.scale[1] = 2.0f * ppp / height;
    push.translate[0] = -1.0f - primitives.display_pos.x * push.scale[0];
    push.translate[1] = -1.0f - primitives.display_pos.y * push.scale[1];
    fn.vkCmdPushConstants(frame.cmd, pipeline_layout_, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(push), &push);

    // Remembers the last bound set, so that consecutive commands with the same texture bind it
    // once.
    VkDescriptorSet bound = VK_NULL_HANDLE;
    for (const DrawCommand& cmd : primitives.commands) {
        const auto texture = textures_.find(cmd.texture);
        if (texture == textures_.end()) {
            // A command whose texture was freed or whose upload was rejected is left out; the rest
            // of the frame is still drawn.
            continue;
        }
        // Adding in 64 bits keeps a large offset from wrapping past the test. An offset of 10 with
        // a count of 6 needs at least 16 indices.
        if (std::uint64_t{cmd.index_offset} + cmd.index_count > primitives.indices.size() ||
            cmd.vertex_offset >= primitives.vertices.size()) {
            continue;
        }
        // The clip rectangle holds two corners in points, not a size. Clamping to the target
        // matters because Vulkan forbids negative scissor offsets.
        const float x1 = std::clamp((cmd.clip_rect.x - primitives.display_pos.x) * ppp, 0.0f, width);
        const float y1 = std::clamp((cmd.clip_rect.y - primitives.display_pos.y) * ppp, 0.0f, height);
        const float x2 = std::clamp((cmd.clip_rect.z - primitives.display_pos.x) * ppp, 0.0f, width);
        const float y2 = std::clamp((cmd.clip_rect.w - primitives.display_pos.y) * ppp, 0.0f, height);
        // Written as negations so that coordinates that are not a number are dropped too, along
        // with empty and inverted rectangles.
        if (!(x2 > x1) || !(y2 > y1)) {
            continue;
        }
        VkRect2D scissor{};
        scissor.offset = {static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)};
        // Rounds outwards so that partly covered pixels are kept: edges at 15.75 and 30.75 give
        // offset 15 and extent 31 - 15 = 16. The clamp above keeps the rounded edge within the
        // target.
        scissor.extent = {static_cast<std::uint32_t>(std::ceil(x2)) - static_cast<std::uint32_t>(x1),
                          static_cast<std::uint32_t>(std::ceil(y2)) - static_cast<std::uint32_t>(y1)};
        if (scissor.extent.width == 0 || scissor.extent.height == 0) {
            continue;
        }
        fn.vkCmdSetScissor(frame.cmd, 0, 1, &scissor);
        if (texture->second.set != bound) {
            bound = texture->second.set;
            fn.vkCmdBindDescriptorSets(frame.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 1, &bound, 0,
                                       nullptr);
        }
        // vertex_offset is added to each index, so a command's indices count from its own first
        // vertex.
        fn.vkCmdDrawIndexed(frame.cmd, cmd.index_count, 1, cmd.index_offset,
                            static_cast<std::int32_t>(cmd.vertex_offset), 0);
    }
}

// Ending the pass also moves the target to the final layout given to the constructor, so commands
// that rely on that layout belong after this call.
void UiRenderer::end_pass(Frame& frame) { device_->fn().vkCmdEndRenderPass(frame.cmd); }

// Ends recording and queues the frame. Either semaphore may be null and is then left out, as for
// frames that are not presented. Afterwards the slot must not be recorded into until begin_frame()
// hands it out again.
void UiRenderer::submit(Frame& frame, VkSemaphore wait, VkPipelineStageFlags wait_stage, VkSemaphore signal) {
    const gpu::DeviceFunctions& fn = device_->fn();
    frame.recording = false;
    check(fn.vkEndCommandBuffer(frame.cmd), "vkEndCommandBuffer");
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    if (wait != VK_NULL_HANDLE) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &wait;
        submit.pWaitDstStageMask = &wait_stage;
    }
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &frame.cmd;
    if (signal != VK_NULL_HANDLE) {
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &signal;
    }
    // Reset as late as possible: if ending the command buffer throws, the fence is still signalled
    // and the slot's next begin_frame() does not hang on it.
    check(fn.vkResetFences(device_->handle(), 1, &frame.fence), "vkResetFences");
    const VkResult r = fn.vkQueueSubmit(device_->queue(), 1, &submit, frame.fence);
    if (r != VK_SUCCESS) {
        // The fence would never signal: make it signalled again by an empty
        // submission, or leave it to the device loss that follows.
        fn.vkQueueSubmit(device_->queue(), 0, nullptr, frame.fence);
        check(r, "vkQueueSubmit");
    }
}

// Call it after submit(). It leaves the fence signalled, so the slot's next begin_frame() passes
// without waiting.
void UiRenderer::wait(const Frame& frame) {
    const VkResult waited =
        device_->fn().vkWaitForFences(device_->handle(), 1, &frame.fence, VK_TRUE, kFenceTimeoutNs);
    if (waited == VK_TIMEOUT) {
        throw gpu::GpuError("the GPU did not finish a frame within 20 s", VK_ERROR_DEVICE_LOST);
    }
    check(waited, "vkWaitForFences");
}

}  // namespace orvel::canvas
