#pragma once
// A small GPU layer over Vulkan 1.0: an instance, one device with one
// graphics queue, and the buffers and images the UI renderer needs. Every
// object belongs to the thread that made it; nothing here is shared between
// threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvel/canvas/gpu/vulkan_api.hpp"

namespace orvel::canvas::gpu {

// Instances, devices and memory allocations of this layer alive now, in the
// whole process.
std::uint64_t live_objects() noexcept;

struct InstanceOptions {
    std::string application_name = "orvel";
    // Instance extensions to enable (window surfaces); a missing one is a
    // GpuUnavailable.
    std::vector<const char*> extensions;
};

class Instance {
public:
    // GpuUnavailable when there is no loader or the driver refuses.
    static std::shared_ptr<Instance> create(const InstanceOptions& options = {});

    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    VkInstance handle() const noexcept { return instance_; }
    const InstanceFunctions& fn() const noexcept { return fn_; }
    const Loader& loader() const noexcept { return *loader_; }

private:
    Instance() = default;

    std::shared_ptr<const Loader> loader_;
    VkInstance instance_ = VK_NULL_HANDLE;
    InstanceFunctions fn_;
};

struct AdapterInfo {
    VkPhysicalDevice device = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties{};
    std::uint32_t graphics_queue_family = 0;
};

// The device to draw with: the first graphics-capable one of the best type
// (discrete, integrated, virtual, software, other). `can_present`, when
// given, must also accept the queue family. None when no device qualifies.
std::optional<AdapterInfo> choose_adapter(
    const Instance& instance, bool (*can_present)(const Instance&, VkPhysicalDevice, std::uint32_t, void*) = nullptr,
    void* present_context = nullptr);

struct DeviceOptions {
    std::vector<const char*> extensions;  // device extensions (swap chains)
};

class Device {
public:
    static std::shared_ptr<Device> create(std::shared_ptr<Instance> instance, const AdapterInfo& adapter,
                                          const DeviceOptions& options = {});

    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    VkDevice handle() const noexcept { return device_; }
    VkPhysicalDevice physical() const noexcept { return adapter_.device; }
    VkQueue queue() const noexcept { return queue_; }
    std::uint32_t queue_family() const noexcept { return adapter_.graphics_queue_family; }
    const DeviceFunctions& fn() const noexcept { return fn_; }
    const Instance& instance() const noexcept { return *instance_; }
    const VkPhysicalDeviceProperties& properties() const noexcept { return adapter_.properties; }
    std::uint32_t max_image_dimension() const noexcept { return adapter_.properties.limits.maxImageDimension2D; }

    // A memory type of `type_bits` with all of `required` (and all of
    // `preferred` where one has them); GpuError when none has `required`.
    std::uint32_t memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags required,
                              VkMemoryPropertyFlags preferred = 0) const;
    VkMemoryPropertyFlags memory_flags(std::uint32_t type) const noexcept;

    // Waits until the device is idle; errors are dropped (used on the way out).
    void wait_idle() const noexcept;

private:
    Device() = default;

    std::shared_ptr<Instance> instance_;
    AdapterInfo adapter_;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory_{};
    DeviceFunctions fn_;
};

// A buffer with its own memory. Host-visible buffers stay mapped.
class Buffer {
public:
    Buffer() = default;
    Buffer(const Device& device, VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags required,
           VkMemoryPropertyFlags preferred = 0);
    ~Buffer() { reset(); }
    Buffer(Buffer&& other) noexcept { *this = std::move(other); }
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    void reset() noexcept;
    explicit operator bool() const noexcept { return buffer_ != VK_NULL_HANDLE; }
    VkBuffer handle() const noexcept { return buffer_; }
    VkDeviceSize size() const noexcept { return size_; }
    std::byte* mapped() const noexcept { return mapped_; }
    // Makes device writes visible to the host (a no-op on coherent memory).
    void invalidate() const;
    // Makes host writes visible to the device (a no-op on coherent memory).
    void flush() const;

private:
    const Device* device_ = nullptr;
    VkBuffer buffer_ = VK_NULL_HANDLE;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    VkDeviceSize size_ = 0;
    std::byte* mapped_ = nullptr;
    bool coherent_ = true;
};

// A 2D colour image with one mip level, its memory and a view.
class Image {
public:
    Image() = default;
    Image(const Device& device, std::uint32_t width, std::uint32_t height, VkFormat format, VkImageUsageFlags usage);
    ~Image() { reset(); }
    Image(Image&& other) noexcept { *this = std::move(other); }
    Image& operator=(Image&& other) noexcept;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    void reset() noexcept;
    explicit operator bool() const noexcept { return image_ != VK_NULL_HANDLE; }
    VkImage handle() const noexcept { return image_; }
    VkImageView view() const noexcept { return view_; }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    VkFormat format() const noexcept { return format_; }

private:
    const Device* device_ = nullptr;
    VkImage image_ = VK_NULL_HANDLE;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    VkImageView view_ = VK_NULL_HANDLE;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    VkFormat format_ = VK_FORMAT_UNDEFINED;
};

// A layout change of a whole colour image, recorded into `cmd`.
void image_barrier(const Device& device, VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                   VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
                   VkPipelineStageFlags dst_stage);

}  // namespace orvel::canvas::gpu
