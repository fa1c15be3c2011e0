#pragma once
// Vulkan 1.0 reached at run time: the system's loader library (libvulkan.so.1,
// vulkan-1.dll) is opened on demand and every entry point is looked up
// through vkGetInstanceProcAddr and vkGetDeviceProcAddr. The headers declare
// no prototypes (VK_NO_PROTOTYPES), so nothing links against the loader.

#include <vulkan/vulkan.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvel::canvas::gpu {

// A failed Vulkan call, with its result code.
class GpuError : public std::runtime_error {
public:
    GpuError(const std::string& message, VkResult result) : std::runtime_error(message), result_(result) {}
    VkResult result() const noexcept { return result_; }
    bool device_lost() const noexcept { return result_ == VK_ERROR_DEVICE_LOST; }

private:
    VkResult result_;
};

// No Vulkan on this machine: no loader library, no driver, or no device that
// can draw.
class GpuUnavailable : public GpuError {
public:
    using GpuError::GpuError;
};

// Logs, once per process at error level, that the editor cannot draw on
// this machine and why; later calls log nothing.
void report_unavailable(std::string_view reason) noexcept;

// "VK_ERROR_DEVICE_LOST" and the like.
std::string_view result_name(VkResult result) noexcept;

// Throws GpuError "{what} failed: {result name}" unless the result is VK_SUCCESS.
void check(VkResult result, std::string_view what);

#define ORVEL_VK_GLOBAL_FUNCTIONS(X)         \
    X(vkCreateInstance)                      \
    X(vkEnumerateInstanceExtensionProperties) \
    X(vkEnumerateInstanceLayerProperties)

#define ORVEL_VK_INSTANCE_FUNCTIONS(X)            \
    X(vkDestroyInstance)                          \
    X(vkEnumeratePhysicalDevices)                 \
    X(vkGetPhysicalDeviceProperties)              \
    X(vkGetPhysicalDeviceQueueFamilyProperties)   \
    X(vkGetPhysicalDeviceMemoryProperties)        \
    X(vkGetPhysicalDeviceFormatProperties)        \
    X(vkEnumerateDeviceExtensionProperties)       \
    X(vkCreateDevice)                             \
    X(vkGetDeviceProcAddr)

#define ORVEL_VK_DEVICE_FUNCTIONS(X)     \
    X(vkDestroyDevice)                   \
    X(vkGetDeviceQueue)                  \
    X(vkDeviceWaitIdle)                  \
    X(vkQueueSubmit)                     \
    X(vkQueueWaitIdle)                   \
    X(vkAllocateMemory)                  \
    X(vkFreeMemory)                      \
    X(vkMapMemory)                       \
    X(vkUnmapMemory)                     \
    X(vkInvalidateMappedMemoryRanges)    \
    X(vkFlushMappedMemoryRanges)         \
    X(vkCreateBuffer)                    \
    X(vkDestroyBuffer)                   \
    X(vkGetBufferMemoryRequirements)     \
    X(vkBindBufferMemory)                \
    X(vkCreateImage)                     \
    X(vkDestroyImage)                    \
    X(vkGetImageMemoryRequirements)      \
    X(vkBindImageMemory)                 \
    X(vkCreateImageView)                 \
    X(vkDestroyImageView)                \
    X(vkCreateSampler)                   \
    X(vkDestroySampler)                  \
    X(vkCreateShaderModule)              \
    X(vkDestroyShaderModule)             \
    X(vkCreateDescriptorSetLayout)       \
    X(vkDestroyDescriptorSetLayout)      \
    X(vkCreatePipelineLayout)            \
    X(vkDestroyPipelineLayout)           \
    X(vkCreateGraphicsPipelines)         \
    X(vkDestroyPipeline)                 \
    X(vkCreateRenderPass)                \
    X(vkDestroyRenderPass)               \
    X(vkCreateFramebuffer)               \
    X(vkDestroyFramebuffer)              \
    X(vkCreateDescriptorPool)            \
    X(vkDestroyDescriptorPool)           \
    X(vkAllocateDescriptorSets)          \
    X(vkFreeDescriptorSets)              \
    X(vkUpdateDescriptorSets)            \
    X(vkCreateCommandPool)               \
    X(vkDestroyCommandPool)              \
    X(vkAllocateCommandBuffers)          \
    X(vkFreeCommandBuffers)              \
    X(vkBeginCommandBuffer)              \
    X(vkEndCommandBuffer)                \
    X(vkResetCommandBuffer)              \
    X(vkCreateFence)                     \
    X(vkDestroyFence)                    \
    X(vkWaitForFences)                   \
    X(vkResetFences)                     \
    X(vkGetFenceStatus)                  \
    X(vkCreateSemaphore)                 \
    X(vkDestroySemaphore)                \
    X(vkCmdPipelineBarrier)              \
    X(vkCmdCopyBufferToImage)            \
    X(vkCmdCopyImageToBuffer)            \
    X(vkCmdBeginRenderPass)              \
    X(vkCmdEndRenderPass)                \
    X(vkCmdBindPipeline)                 \
    X(vkCmdBindDescriptorSets)           \
    X(vkCmdBindVertexBuffers)            \
    X(vkCmdBindIndexBuffer)              \
    X(vkCmdSetViewport)                  \
    X(vkCmdSetScissor)                   \
    X(vkCmdPushConstants)                \
    X(vkCmdDrawIndexed)

#define ORVEL_VK_DECLARE(name) PFN_##name name = nullptr;

struct GlobalFunctions {
    ORVEL_VK_GLOBAL_FUNCTIONS(ORVEL_VK_DECLARE)
};

struct InstanceFunctions {
    ORVEL_VK_INSTANCE_FUNCTIONS(ORVEL_VK_DECLARE)
};

struct DeviceFunctions {
    ORVEL_VK_DEVICE_FUNCTIONS(ORVEL_VK_DECLARE)
};

#undef ORVEL_VK_DECLARE

// The loader library, open while any holder lives.
class Loader {
public:
    // The system's loader; GpuUnavailable when it cannot be opened or has no
    // vkGetInstanceProcAddr. The first failure in the process is logged at
    // error level, later ones are not.
    static std::shared_ptr<const Loader> open();

    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    PFN_vkGetInstanceProcAddr get_instance_proc_addr() const noexcept { return get_instance_proc_addr_; }
    const GlobalFunctions& global() const noexcept { return global_; }

    // Looks up the instance-level entry points; a missing one is a GpuError.
    InstanceFunctions load_instance(VkInstance instance) const;
    // Looks up the device-level entry points through vkGetDeviceProcAddr.
    static DeviceFunctions load_device(const InstanceFunctions& instance, VkDevice device);

    // The name of the library this platform opens.
    static std::string_view library_name() noexcept;

private:
    Loader() = default;

    void* library_ = nullptr;
    PFN_vkGetInstanceProcAddr get_instance_proc_addr_ = nullptr;
    GlobalFunctions global_;
};

}  // namespace orvel::canvas::gpu
