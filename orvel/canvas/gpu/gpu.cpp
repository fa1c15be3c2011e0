/*
 * Owns the Vulkan objects the canvas draws with and releases each of them exactly once. The path
 * runs from Instance::create, which opens the loader, through choose_adapter, which picks a GPU
 * and queue family, to Device::create; buffers, images and barriers are then made against that
 * device. An instance keeps its loader alive and a device its instance, but buffers and images
 * hold only a plain pointer to their device and must go before it. Creation, teardown and the
 * catch blocks share one counter, so each handle recorded as alive is counted down once, whether
 * it ends normally or in a failed constructor.
 */
#include "orvel/canvas/gpu/gpu.hpp"

#include <atomic>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvel::canvas::gpu {

namespace {
// Instances, devices and memory allocations alive now.
constinit std::atomic<std::uint64_t> g_live_objects{0};
// Relaxed order is enough because the counter is only a tally: no other data is published through
// it.
void count_up() noexcept { g_live_objects.fetch_add(1, std::memory_order_relaxed); }
void count_down() noexcept { g_live_objects.fetch_sub(1, std::memory_order_relaxed); }
}  // namespace

// Buffers and images count through their memory allocation, so one instance, one device, one
// buffer and two images read as 5.
std::uint64_t live_objects() noexcept { return g_live_objects.load(std::memory_order_relaxed); }

namespace {

// Runs Vulkan's two-call listing: `fn` first gets a null array and reports the count, then fills
// an array of that size.
template <class T, class Fn>
std::vector<T> enumerate(Fn&& fn) {
    std::uint32_t count = 0;
    fn(&count, nullptr);
    std::vector<T> items(count);
    if (count > 0) {
        fn(&count, items.data());
        // The second call writes back how many items it really filled in, so a list that shrank
        // between the calls leaves no blank entries at the end.
        items.resize(count);
    }
    return items;
}

// Lower is better; choose_adapter compares these ranks, so a discrete GPU (0) beats an integrated
// one (1), and a software device (3) is taken only ahead of types the switch does not list.
int type_rank(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return 0;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return 1;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return 3;
        default:
            return 4;
    }
}

}  // namespace

// Checks the wanted extensions first, so that a missing one is reported by name, then creates the
// instance and loads its function table. Failures found here, before the handle exists, are thrown
// as GpuUnavailable with the Vulkan code.
std::shared_ptr<Instance> Instance::create(const InstanceOptions& options) {
    std::shared_ptr<const Loader> loader = Loader::open();
    const GlobalFunctions& global = loader->global();

    // Without wanted extensions the listing is skipped, and a loader that lacks the listing
    // function is no obstacle.
    if (!options.extensions.empty()) {
        if (global.vkEnumerateInstanceExtensionProperties == nullptr) {
            throw GpuUnavailable("the Vulkan loader cannot list instance extensions", VK_ERROR_EXTENSION_NOT_PRESENT);
        }
        const std::vector<VkExtensionProperties> available = enumerate<VkExtensionProperties>(
            [&](std::uint32_t* n, VkExtensionProperties* p) {
                return global.vkEnumerateInstanceExtensionProperties(nullptr, n, p);
            });
        for (const char* wanted : options.extensions) {
            const bool found = std::any_of(available.begin(), available.end(), [&](const VkExtensionProperties& e) {
                return std::strcmp(e.extensionName, wanted) == 0;
            });
            if (!found) {
                throw GpuUnavailable(fmt::format("the Vulkan instance lacks the extension {}", wanted),
                                     VK_ERROR_EXTENSION_NOT_PRESENT);
            }
        }
    }

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    // Vulkan reads this text during vkCreateInstance only, so the pointer into `options` need not
    // outlive the call.
    app.pApplicationName = options.application_name.c_str();
    app.applicationVersion = 1;
    app.pEngineName = "orvel-canvas";
    app.engineVersion = 1;
    app.apiVersion = VK_API_VERSION_1_0;

    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<std::uint32_t>(options.extensions.size());
    info.ppEnabledExtensionNames = options.extensions.empty() ? nullptr : options.extensions.data();

    VkInstance handle = VK_NULL_HANDLE;
    const VkResult result = global.vkCreateInstance(&info, nullptr, &handle);
    if (result != VK_SUCCESS) {
        throw GpuUnavailable(fmt::format("vkCreateInstance failed: {}", result_name(result)), result);
    }
    std::shared_ptr<Instance> instance(new Instance());
    // The handle is useful only while the library behind it is loaded, so the instance takes its
    // share of the loader before anything else can fail.
    instance->loader_ = std::move(loader);
    instance->instance_ = handle;
    count_up();
    try {
        instance->fn_ = instance->loader_->load_instance(handle);
    } catch (...) {
        // The instance's own table was not filled when load_instance threw, so the destroy
        // function is looked up directly from the loader.
        auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(
            instance->loader_->get_instance_proc_addr()(handle, "vkDestroyInstance"));
        if (destroy != nullptr) {
            destroy(handle, nullptr);
        }
        // Cleared so that the destructor, which runs when `instance` goes out of scope during the
        // throw, neither destroys the handle nor counts it down a second time.
        instance->instance_ = VK_NULL_HANDLE;
        count_down();
        throw;
    }
    return instance;
}

// loader_ is a member and is released only after this body, so the function pointer used here
// still points into a loaded library.
Instance::~Instance() {
    if (instance_ != VK_NULL_HANDLE) {
        if (fn_.vkDestroyInstance != nullptr) {
            fn_.vkDestroyInstance(instance_, nullptr);
        }
        count_down();
    }
}

// Takes the best-ranked device having a graphics queue family that `can_present` accepts, and
// returns none when no device qualifies. A null `can_present` drops the presentation condition;
// `present_context` is handed to it unchanged.
std::optional<AdapterInfo> choose_adapter(const Instance& instance,
                                          bool (*can_present)(const Instance&, VkPhysicalDevice, std::uint32_t, void*),
                                          void* present_context) {
    const InstanceFunctions& fn = instance.fn();
    std::vector<VkPhysicalDevice> devices;
    {
        std::uint32_t count = 0;
        check(fn.vkEnumeratePhysicalDevices(instance.handle(), &count, nullptr), "vkEnumeratePhysicalDevices");
        devices.resize(count);
        if (count > 0) {
            const VkResult r = fn.vkEnumeratePhysicalDevices(instance.handle(), &count, devices.data());
            // VK_INCOMPLETE means that more devices turned up after the count was read; the ones
            // that were returned are still good to choose from.
            if (r != VK_SUCCESS && r != VK_INCOMPLETE) {
                check(r, "vkEnumeratePhysicalDevices");
            }
            devices.resize(count);
        }
    }
    std::optional<AdapterInfo> best;
    for (VkPhysicalDevice device : devices) {
        AdapterInfo candidate;
        candidate.device = device;
        fn.vkGetPhysicalDeviceProperties(device, &candidate.properties);
        const std::vector<VkQueueFamilyProperties> families =
            enumerate<VkQueueFamilyProperties>([&](std::uint32_t* n, VkQueueFamilyProperties* p) {
                fn.vkGetPhysicalDeviceQueueFamilyProperties(device, n, p);
                return VK_SUCCESS;
            });
        bool found = false;
        // Stops at the first suitable family, so `i` is tested against `can_present` only after
        // the cheaper flag and count tests have passed.
        for (std::uint32_t i = 0; i < families.size() && !found; ++i) {
            if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 && families[i].queueCount > 0 &&
                (can_present == nullptr || can_present(instance, device, i, present_context))) {
                candidate.graphics_queue_family = i;
                found = true;
            }
        }
        // The strict comparison keeps the earlier device on a tie: with integrated, discrete,
        // discrete in that order, the second replaces the first and the third is passed over.
        if (found && (!best || type_rank(candidate.properties.deviceType) < type_rank(best->properties.deviceType))) {
            best = candidate;
        }
    }
    return best;
}

// Opens the adapter with a single queue from its chosen graphics family. The adapter must come
// from the same instance, since its physical device handle belongs to that instance.
std::shared_ptr<Device> Device::create(std::shared_ptr<Instance> instance, const AdapterInfo& adapter,
                                       const DeviceOptions& options) {
    const InstanceFunctions& ifn = instance->fn();
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = adapter.graphics_queue_family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;

    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue_info;
    info.enabledExtensionCount = static_cast<std::uint32_t>(options.extensions.size());
    info.ppEnabledExtensionNames = options.extensions.empty() ? nullptr : options.extensions.data();

    VkDevice handle = VK_NULL_HANDLE;
    check(ifn.vkCreateDevice(adapter.device, &info, nullptr, &handle), "vkCreateDevice");
    std::shared_ptr<Device> device(new Device());
    // Only the pointer moves; the instance object stays where it is, owned by the device from here
    // on, so `ifn` can still be used below.
    device->instance_ = std::move(instance);
    device->adapter_ = adapter;
    device->device_ = handle;
    count_up();
    try {
        device->fn_ = Loader::load_device(ifn, handle);
    } catch (...) {
        // As in Instance::create, the device's table may be empty here, so the destroy function is
        // fetched through the instance's functions.
        auto destroy = reinterpret_cast<PFN_vkDestroyDevice>(ifn.vkGetDeviceProcAddr(handle, "vkDestroyDevice"));
        if (destroy != nullptr) {
            destroy(handle, nullptr);
        }
        // With a null handle the destructor skips its wait, destroy and count.
        device->device_ = VK_NULL_HANDLE;
        count_down();
        throw;
    }
    // Index 0 is the only valid one, because queueCount was 1 at creation.
    device->fn_.vkGetDeviceQueue(handle, adapter.graphics_queue_family, 0, &device->queue_);
    // Cached once here; memory_type and memory_flags answer from this copy without asking the
    // driver again.
    ifn.vkGetPhysicalDeviceMemoryProperties(adapter.device, &device->memory_);
    return device;
}

Device::~Device() {
    if (device_ != VK_NULL_HANDLE) {
        // Vulkan requires submitted work to have finished before a device is destroyed, so the
        // wait must come first.
        fn_.vkDeviceWaitIdle(device_);
        fn_.vkDestroyDevice(device_, nullptr);
        count_down();
    }
}

// Returns the first allowed type with all required and preferred flags, else the first with the
// required ones, else throws. For example, with types 0 device-local, 1 host-visible, 2
// host-visible and cached, all allowed, required host-visible and preferred cached: 0 is skipped,
// 1 becomes the fallback and 2 is returned.
std::uint32_t Device::memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags required,
                                  VkMemoryPropertyFlags preferred) const {
    std::optional<std::uint32_t> fallback;
    for (std::uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
        // Bit i of `type_bits` stands for memory type i: a mask of 6 (binary 110) rules out type 0
        // and allows types 1 and 2.
        if ((type_bits & (1u << i)) == 0) {
            continue;
        }
        const VkMemoryPropertyFlags flags = memory_.memoryTypes[i].propertyFlags;
        if ((flags & required) != required) {
            continue;
        }
        // When `preferred` is 0 this holds for any flags, so the first type with the required ones
        // is returned at once.
        if ((flags & preferred) == preferred) {
            return i;
        }
        if (!fallback) {
            fallback = i;
        }
    }
    if (!fallback) {
        throw GpuError(fmt::format("no GPU memory type with properties {:#x}", required),
                       VK_ERROR_OUT_OF_DEVICE_MEMORY);
    }
    return *fallback;
}

// An index past the device's types yields 0, the same as a type with no properties.
VkMemoryPropertyFlags Device::memory_flags(std::uint32_t type) const noexcept {
    return type < memory_.memoryTypeCount ? memory_.memoryTypes[type].propertyFlags : 0;
}

void Device::wait_idle() const noexcept {
    if (device_ != VK_NULL_HANDLE) {
        fn_.vkDeviceWaitIdle(device_);
    }
}

// Creates the buffer, gives it an allocation of its own and, if `required` asks for host-visible
// memory, maps it until reset. Host visibility named only in `preferred` does not lead to a
// mapping. The device must outlive the buffer.
Buffer::Buffer(const Device& device, VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags required,
               VkMemoryPropertyFlags preferred)
    : device_(&device), size_(size) {
    const DeviceFunctions& fn = device.fn();
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Outside the try block, since a failure here leaves nothing to release.
    check(fn.vkCreateBuffer(device.handle(), &info, nullptr, &buffer_), "vkCreateBuffer");
    try {
        VkMemoryRequirements req{};
        fn.vkGetBufferMemoryRequirements(device.handle(), buffer_, &req);
        VkMemoryAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        // The driver may need more than `size` bytes for alignment or padding; size_ keeps the
        // requested figure.
        alloc.allocationSize = req.size;
        alloc.memoryTypeIndex = device.memory_type(req.memoryTypeBits, required, preferred);
        // Read from the type actually chosen, not from the request, because memory can be coherent
        // without having been asked to be. It decides whether flush and invalidate have work to
        // do.
        coherent_ = (device.memory_flags(alloc.memoryTypeIndex) & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
        check(fn.vkAllocateMemory(device.handle(), &alloc, nullptr, &memory_), "vkAllocateMemory");
        // Counted only after the allocation succeeded, to match reset, which counts down only when
        // memory_ is set.
        count_up();
        check(fn.vkBindBufferMemory(device.handle(), buffer_, memory_, 0), "vkBindBufferMemory");
        if ((required & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0) {
            void* data = nullptr;
            check(fn.vkMapMemory(device.handle(), memory_, 0, VK_WHOLE_SIZE, 0, &data), "vkMapMemory");
            mapped_ = static_cast<std::byte*>(data);
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so whatever was made so far is
        // released here.
        reset();
        throw;
    }
}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) {
        // The target's old buffer goes first; the source then ends with a null device, which turns
        // its own later reset into a no-op.
        reset();
        device_ = std::exchange(other.device_, nullptr);
        buffer_ = std::exchange(other.buffer_, VK_NULL_HANDLE);
        memory_ = std::exchange(other.memory_, VK_NULL_HANDLE);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, nullptr);
        coherent_ = std::exchange(other.coherent_, true);
    }
    return *this;
}

// Releases whatever exists, in any stage of construction, and does nothing when called again. The
// GPU must no longer be using the buffer, as nothing here waits for it.
void Buffer::reset() noexcept {
    if (device_ == nullptr) {
        return;
    }
    const DeviceFunctions& fn = device_->fn();
    if (mapped_ != nullptr) {
        fn.vkUnmapMemory(device_->handle(), memory_);
        mapped_ = nullptr;
    }
    // The buffer goes before the memory bound to it, so it never refers to freed memory.
    if (buffer_ != VK_NULL_HANDLE) {
        fn.vkDestroyBuffer(device_->handle(), buffer_, nullptr);
        buffer_ = VK_NULL_HANDLE;
    }
    if (memory_ != VK_NULL_HANDLE) {
        fn.vkFreeMemory(device_->handle(), memory_, nullptr);
        memory_ = VK_NULL_HANDLE;
        count_down();
    }
    size_ = 0;
    device_ = nullptr;
}

namespace {

// `call` (vkInvalidateMappedMemoryRanges or vkFlushMappedMemoryRanges) over the
// whole of a mapped allocation.
void whole_range(const Device& device, VkDeviceMemory memory, PFN_vkFlushMappedMemoryRanges call,
                 const char* what) {
    // Offset 0 with VK_WHOLE_SIZE meets Vulkan's alignment rule for non-coherent ranges, which a
    // partial range would have to be rounded to. The memory must be mapped at the time of the
    // call.
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = memory;
    range.offset = 0;
    range.size = VK_WHOLE_SIZE;
    check(call(device.handle(), 1, &range), what);
}

}  // namespace

// Makes finished GPU writes visible to the CPU, so it belongs after waiting for the GPU and before
// reading the mapped bytes. Coherent or unmapped memory needs nothing.
void Buffer::invalidate() const {
    if (coherent_ || mapped_ == nullptr) {
        return;
    }
    whole_range(*device_, memory_, device_->fn().vkInvalidateMappedMemoryRanges, "vkInvalidateMappedMemoryRanges");
}

// The opposite direction to invalidate: call it after writing the mapped bytes and before
// submitting the work that reads them.
void Buffer::flush() const {
    if (coherent_ || mapped_ == nullptr) {
        return;
    }
    whole_range(*device_, memory_, device_->fn().vkFlushMappedMemoryRanges, "vkFlushMappedMemoryRanges");
}

// Makes a 2D colour image with one mip level, one layer and one sample, together with its memory
// and a view. It is never mapped, so pixels get in and out through GPU commands.
Image::Image(const Device& device, std::uint32_t width, std::uint32_t height, VkFormat format,
             VkImageUsageFlags usage)
    : device_(&device), width_(width), height_(height), format_(format) {
    const DeviceFunctions& fn = device.fn();
    // Checked before any Vulkan object exists; a side equal to the device's limit is still
    // accepted.
    if (width == 0 || height == 0 || width > device.max_image_dimension() || height > device.max_image_dimension()) {
        device_ = nullptr;
        throw GpuError(fmt::format("an image of {}x{} pixels does not fit the GPU (largest side {})", width, height,
                                   device.max_image_dimension()),
                       VK_ERROR_FORMAT_NOT_SUPPORTED);
    }
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The pixels start out undefined, and a transition through image_barrier is needed before the
    // image can be used.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    check(fn.vkCreateImage(device.handle(), &info, nullptr, &image_), "vkCreateImage");
    try {
        VkMemoryRequirements req{};
        fn.vkGetImageMemoryRequirements(device.handle(), image_, &req);
        VkMemoryAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        alloc.allocationSize = req.size;
        // Nothing is required, so any type the image allows will do; device-local memory is merely
        // preferred.
        alloc.memoryTypeIndex = device.memory_type(req.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        check(fn.vkAllocateMemory(device.handle(), &alloc, nullptr, &memory_), "vkAllocateMemory");
        count_up();
        check(fn.vkBindImageMemory(device.handle(), image_, memory_, 0), "vkBindImageMemory");

        // The view comes after the binding because Vulkan wants an image to have its memory before
        // a view of it is made.
        VkImageViewCreateInfo view{};
        view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view.image = image_;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = format;
        view.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        view.subresourceRange.levelCount = 1;
        view.subresourceRange.layerCount = 1;
        check(fn.vkCreateImageView(device.handle(), &view, nullptr, &view_), "vkCreateImageView");
    } catch (...) {
        reset();
        throw;
    }
}

Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        reset();
        device_ = std::exchange(other.device_, nullptr);
        image_ = std::exchange(other.image_, VK_NULL_HANDLE);
        memory_ = std::exchange(other.memory_, VK_NULL_HANDLE);
        view_ = std::exchange(other.view_, VK_NULL_HANDLE);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        format_ = std::exchange(other.format_, VK_FORMAT_UNDEFINED);
    }
    return *this;
}

// Tears down in reverse order of creation: the view refers to the image and the image to the
// memory. Each handle is tested, so a constructor that failed halfway can call this too, and the
// GPU must be done with the image.
void Image::reset() noexcept {
    if (device_ == nullptr) {
        return;
    }
    const DeviceFunctions& fn = device_->fn();
    if (view_ != VK_NULL_HANDLE) {
        fn.vkDestroyImageView(device_->handle(), view_, nullptr);
        view_ = VK_NULL_HANDLE;
    }
    if (image_ != VK_NULL_HANDLE) {
        fn.vkDestroyImage(device_->handle(), image_, nullptr);
        image_ = VK_NULL_HANDLE;
    }
    if (memory_ != VK_NULL_HANDLE) {
        fn.vkFreeMemory(device_->handle(), memory_, nullptr);
        memory_ = VK_NULL_HANDLE;
        count_down();
    }
    width_ = height_ = 0;
    device_ = nullptr;
}

// Records a layout change and memory dependency into `cmd`; nothing happens until that is
// submitted. `from` must be the layout the image is in at that point, or VK_IMAGE_LAYOUT_UNDEFINED
// when its contents may be discarded.
void image_barrier(const Device& device, VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                   VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
                   VkPipelineStageFlags dst_stage) {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = src_access;
    barrier.dstAccessMask = dst_access;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    // Both families are ignored because the image stays with the same queue family; no ownership
    // transfer takes place.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    // Covers the first mip level and layer of the colour data, which is all that an Image made
    // above has.
    barrier.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    barrier.subresourceRange.levelCount = 1;
    barrier.subresourceRange.layerCount = 1;
    device.fn().vkCmdPipelineBarrier(cmd, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

}  // namespace orvel::canvas::gpu
