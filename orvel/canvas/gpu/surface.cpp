/*
 * Connects the renderer to a window: a Surface wraps the native window, and a Swapchain supplies
 * the images shown in it. The surface is queried for formats and present modes, the two choose
 * functions pick from the answers, and the picks go into the Swapchain constructor. No images
 * exist until configure succeeds; after that each frame runs acquire, drawing and present. An
 * out_of_date from acquire or false from present tells the caller that configure is due. Window
 * surfaces are implemented for Windows; elsewhere Surface::create throws.
 */
#include "orvel/canvas/gpu/surface.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#ifdef _WIN32
#include "orvel/core/windows.hpp"
#include <vulkan/vulkan_win32.h>
#endif

namespace orvel::canvas::gpu {

namespace {

// Looks up an instance function by name and throws rather than hand back null, so a missing
// extension shows up during setup and not at the first call. Pfn must be the pointer type that
// belongs to name, as the cast checks nothing.
template <class Pfn>
Pfn instance_proc(const Instance& instance, const char* name) {
    auto f = reinterpret_cast<Pfn>(instance.loader().get_instance_proc_addr()(instance.handle(), name));
    if (f == nullptr) {
        throw GpuError(fmt::format("the Vulkan instance has no {}", name), VK_ERROR_EXTENSION_NOT_PRESENT);
    }
    return f;
}

// The device-level counterpart of instance_proc, for functions of extensions enabled when the
// device was created.
template <class Pfn>
Pfn device_proc(const Device& device, const char* name) {
    auto f = reinterpret_cast<Pfn>(device.instance().fn().vkGetDeviceProcAddr(device.handle(), name));
    if (f == nullptr) {
        throw GpuError(fmt::format("the Vulkan device has no {}", name), VK_ERROR_EXTENSION_NOT_PRESENT);
    }
    return f;
}

// Knows the 8-bit-per-channel sRGB formats; any other format counts as not sRGB.
bool is_srgb(VkFormat format) noexcept {
    switch (format) {
        case VK_FORMAT_R8_SRGB:
        case VK_FORMAT_R8G8_SRGB:
        case VK_FORMAT_R8G8B8_SRGB:
        case VK_FORMAT_B8G8R8_SRGB:
        case VK_FORMAT_R8G8B8A8_SRGB:
        case VK_FORMAT_B8G8R8A8_SRGB:
        case VK_FORMAT_A8B8G8R8_SRGB_PACK32:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The result belongs in InstanceOptions::extensions before the instance is made, since
// Surface::create looks up functions of these extensions. Off Windows it is empty, so
// Instance::create has nothing to check.
std::vector<const char*> window_surface_extensions() {
#ifdef _WIN32
    return {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_WIN32_SURFACE_EXTENSION_NAME};
#else
    return {};
#endif
}

std::unique_ptr<Surface> Surface::create(std::shared_ptr<Instance> instance, void* native_window) {
#ifdef _WIN32
    if (native_window == nullptr) {
        throw GpuError("no window to make a surface for", VK_ERROR_INITIALIZATION_FAILED);
    }
    // Held by a unique_ptr from the start, so a failed lookup below frees it; its destructor
    // leaves Vulkan alone while surface_ is null.
    std::unique_ptr<Surface> surface(new Surface());
    Functions& fn = surface->fn_;
    // Loaded before the surface exists, so that the destructor has its function as soon as there
    // is something to destroy.
    fn.vkDestroySurfaceKHR = instance_proc<PFN_vkDestroySurfaceKHR>(*instance, "vkDestroySurfaceKHR");
    fn.vkGetPhysicalDeviceSurfaceSupportKHR =
        instance_proc<PFN_vkGetPhysicalDeviceSurfaceSupportKHR>(*instance, "vkGetPhysicalDeviceSurfaceSupportKHR");
    fn.vkGetPhysicalDeviceSurfaceCapabilitiesKHR = instance_proc<PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR>(
        *instance, "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    fn.vkGetPhysicalDeviceSurfaceFormatsKHR =
        instance_proc<PFN_vkGetPhysicalDeviceSurfaceFormatsKHR>(*instance, "vkGetPhysicalDeviceSurfaceFormatsKHR");
    fn.vkGetPhysicalDeviceSurfacePresentModesKHR = instance_proc<PFN_vkGetPhysicalDeviceSurfacePresentModesKHR>(
        *instance, "vkGetPhysicalDeviceSurfacePresentModesKHR");
    const auto create = instance_proc<PFN_vkCreateWin32SurfaceKHR>(*instance, "vkCreateWin32SurfaceKHR");

    VkWin32SurfaceCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR;
    info.hinstance = GetModuleHandleW(nullptr);
    info.hwnd = static_cast<HWND>(native_window);
    check(create(instance->handle(), &info, nullptr, &surface->surface_), "vkCreateWin32SurfaceKHR");
    // Moved last because the lookups and the create call above still use it. From here the surface
    // keeps the instance alive.
    surface->instance_ = std::move(instance);
    return surface;
#else
    (void)instance;
    (void)native_window;
    throw GpuError("this platform has no window surfaces", VK_ERROR_EXTENSION_NOT_PRESENT);
#endif
}

// Vulkan requires swapchains made for this surface to be destroyed before it. instance_ is
// released after this body, so its handle is still valid here.
Surface::~Surface() {
    if (surface_ != VK_NULL_HANDLE) {
        fn_.vkDestroySurfaceKHR(instance_->handle(), surface_, nullptr);
    }
}

// A failed query counts as "not supported" instead of throwing, so a search over several devices
// can simply move on to the next.
bool Surface::supports(VkPhysicalDevice device, std::uint32_t queue_family) const {
    VkBool32 supported = VK_FALSE;
    const VkResult r = fn_.vkGetPhysicalDeviceSurfaceSupportKHR(device, queue_family, surface_, &supported);
    return r == VK_SUCCESS && supported == VK_TRUE;
}

VkSurfaceCapabilitiesKHR Surface::capabilities(VkPhysicalDevice device) const {
    VkSurfaceCapabilitiesKHR caps{};
    check(fn_.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device, surface_, &caps),
          "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    return caps;
}

// Asks for the count, then for the items. VK_INCOMPLETE, returned when the list grew in between,
// is accepted, and the final resize drops unfilled entries.
std::vector<VkSurfaceFormatKHR> Surface::formats(VkPhysicalDevice device) const {
    std::uint32_t count = 0;
    check(fn_.vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface_, &count, nullptr),
          "vkGetPhysicalDeviceSurfaceFormatsKHR");
    std::vector<VkSurfaceFormatKHR> formats(count);
    if (count > 0) {
        const VkResult r = fn_.vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface_, &count, formats.data());
        if (r != VK_INCOMPLETE) {
            check(r, "vkGetPhysicalDeviceSurfaceFormatsKHR");
        }
        formats.resize(count);
    }
    return formats;
}

// Works in the same two steps as formats, with the same treatment of VK_INCOMPLETE.
std::vector<VkPresentModeKHR> Surface::present_modes(VkPhysicalDevice device) const {
    std::uint32_t count = 0;
    check(fn_.vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface_, &count, nullptr),
          "vkGetPhysicalDeviceSurfacePresentModesKHR");
    std::vector<VkPresentModeKHR> modes(count);
    if (count > 0) {
        const VkResult r = fn_.vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface_, &count, modes.data());
        if (r != VK_INCOMPLETE) {
            check(r, "vkGetPhysicalDeviceSurfacePresentModesKHR");
        }
        modes.resize(count);
    }
    return modes;
}

// Takes the first format that isn't sRGB, because the GPU would apply the sRGB encoding to colours
// written to one that is. From {B8G8R8A8_SRGB, B8G8R8A8_UNORM} it picks the second; if all are
// sRGB it takes the first, and an empty list gives none.
std::optional<VkSurfaceFormatKHR> choose_surface_format(const std::vector<VkSurfaceFormatKHR>& formats) noexcept {
    if (formats.empty()) {
        return std::nullopt;
    }
    for (const VkSurfaceFormatKHR& f : formats) {
        if (!is_srgb(f.format)) {
            return f;
        }
    }
    return formats.front();
}

// The preference order decides, not the order of modes: {FIFO, MAILBOX} gives MAILBOX. FIFO needs
// no search, as Vulkan requires every surface to support it.
VkPresentModeKHR choose_present_mode(const std::vector<VkPresentModeKHR>& modes) noexcept {
    for (const VkPresentModeKHR wanted : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR}) {
        if (std::find(modes.begin(), modes.end(), wanted) != modes.end()) {
            return wanted;
        }
    }
    return VK_PRESENT_MODE_FIFO_KHR;
}

// Just loads the functions and stores the choices. configure must succeed before acquire can
// deliver an image.
Swapchain::Swapchain(std::shared_ptr<Device> device, const Surface& surface, VkSurfaceFormatKHR format,
                     VkPresentModeKHR mode)
    : device_(std::move(device)), surface_(surface), format_(format), mode_(mode) {
    fn_.vkCreateSwapchainKHR = device_proc<PFN_vkCreateSwapchainKHR>(*device_, "vkCreateSwapchainKHR");
    fn_.vkDestroySwapchainKHR = device_proc<PFN_vkDestroySwapchainKHR>(*device_, "vkDestroySwapchainKHR");
    fn_.vkGetSwapchainImagesKHR = device_proc<PFN_vkGetSwapchainImagesKHR>(*device_, "vkGetSwapchainImagesKHR");
    fn_.vkAcquireNextImageKHR = device_proc<PFN_vkAcquireNextImageKHR>(*device_, "vkAcquireNextImageKHR");
    fn_.vkQueuePresentKHR = device_proc<PFN_vkQueuePresentKHR>(*device_, "vkQueuePresentKHR");
}

// Frames may still be using the views, so the device is drained first. The views go before the
// swapchain, which owns the images they refer to.
Swapchain::~Swapchain() {
    device_->wait_idle();
    destroy_views();
    if (swapchain_ != VK_NULL_HANDLE) {
        fn_.vkDestroySwapchainKHR(device_->handle(), swapchain_, nullptr);
    }
}

void Swapchain::destroy_views() noexcept {
    for (VkImageView view : views_) {
        device_->fn().vkDestroyImageView(device_->handle(), view, nullptr);
    }
    views_.clear();
}

// Builds or rebuilds the swapchain for a size in pixels. Returns false, with no swapchain left,
// when the surface has no area; views and image indices from before the call are invalid in every
// case.
bool Swapchain::configure(std::uint32_t width, std::uint32_t height) {
    const VkDevice dev = device_->handle();
    // The old views may still be in use by submitted commands, and destroying them then is
    // forbidden.
    device_->wait_idle();
    destroy_views();

    const VkSurfaceCapabilitiesKHR caps = surface_.capabilities(device_->physical());
    VkExtent2D extent{width, height};
    // The largest 32-bit value is Vulkan's sign that the swapchain decides the size. Then the
    // request is clamped: 5000 with limits 1 to 4096 becomes 4096. Otherwise the surface dictates
    // its size and the arguments are ignored.
    if (caps.currentExtent.width != std::numeric_limits<std::uint32_t>::max()) {
        extent = caps.currentExtent;
    } else {
        extent.width = std::clamp(width, caps.minImageExtent.width, caps.maxImageExtent.width);
        extent.height = std::clamp(height, caps.minImageExtent.height, caps.maxImageExtent.height);
    }
    // A swapchain can't have a zero side, which is what a minimised window reports. Dropping the
    // old one makes acquire answer out_of_date until a later configure finds an area.
    if (extent.width == 0 || extent.height == 0) {
        if (swapchain_ != VK_NULL_HANDLE) {
            fn_.vkDestroySwapchainKHR(dev, swapchain_, nullptr);
            swapchain_ = VK_NULL_HANDLE;
        }
        extent_ = {0, 0};
        return false;
    }

    // Two frames in flight at most (the renderer's fences); one image more
    // than the surface's minimum lets presentation run without waiting.
    std::uint32_t images = std::max<std::uint32_t>(caps.minImageCount + 1, 2);
    // A maximum of 0 means there is no limit. A minimum of 2 asks for 3 images; with a maximum of
    // 2 that is cut back to 2.
    if (caps.maxImageCount != 0) {
        images = std::min(images, caps.maxImageCount);
    }
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    for (const VkCompositeAlphaFlagBitsKHR a :
         {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
          VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
        // Surfaces need not support opaque, so the first supported mode in the list's order is
        // taken.
        if ((caps.supportedCompositeAlpha & a) != 0) {
            alpha = a;
            break;
        }
    }

    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface_.handle();
    info.minImageCount = images;
    info.imageFormat = format_.format;
    info.imageColorSpace = format_.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) != 0
                            ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                            : caps.currentTransform;
    info.compositeAlpha = alpha;
    info.presentMode = mode_;
    info.clipped = VK_TRUE;
    // Passing the old swapchain lets the driver reuse its resources while the window changes over.
    info.oldSwapchain = swapchain_;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    const VkResult r = fn_.vkCreateSwapchainKHR(dev, &info, nullptr, &created);
    // Vulkan retires the old swapchain even when creating the new one fails, so it is destroyed in
    // both cases. Doing it before the check leaves swapchain_ null if the check throws.
    if (swapchain_ != VK_NULL_HANDLE) {
        fn_.vkDestroySwapchainKHR(dev, swapchain_, nullptr);
        swapchain_ = VK_NULL_HANDLE;
    }
    check(r, "vkCreateSwapchainKHR");
    swapchain_ = created;
    extent_ = extent;

    // The driver may create more images than were requested, so the real count is asked for.
    std::uint32_t count = 0;
    check(fn_.vkGetSwapchainImagesKHR(dev, swapchain_, &count, nullptr), "vkGetSwapchainImagesKHR");
    std::vector<VkImage> chain_images(count);
    check(fn_.vkGetSwapchainImagesKHR(dev, swapchain_, &count, chain_images.data()), "vkGetSwapchainImagesKHR");
    // Views are added in the swapchain's image order, so the index that acquire delivers also
    // selects the matching view.
    for (VkImage image : chain_images) {
        VkImageViewCreateInfo view{};
        view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view.image = image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = format_.format;
        view.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        view.subresourceRange.levelCount = 1;
        view.subresourceRange.layerCount = 1;
        VkImageView handle = VK_NULL_HANDLE;
        check(device_->fn().vkCreateImageView(dev, &view, nullptr, &handle), "vkCreateImageView");
        views_.push_back(handle);
    }
    return true;
}

// Gets the next image to draw into. index is meaningful just when the result is image, and drawing
// must wait on ready, because the image may still be on its way back from presentation.
Swapchain::Acquired Swapchain::acquire(VkSemaphore ready, std::uint32_t& index) {
    if (swapchain_ == VK_NULL_HANDLE) {
        return Acquired::out_of_date;
    }
    // A bounded wait: a surface that gives no image within it skips a frame.
    constexpr std::uint64_t kTimeoutNs = 1'000'000'000ull;
    const VkResult r =
        fn_.vkAcquireNextImageKHR(device_->handle(), swapchain_, kTimeoutNs, ready, VK_NULL_HANDLE, &index);
    switch (r) {
        case VK_SUCCESS:
        // A suboptimal image has been acquired and can be drawn and shown, so the frame goes
        // ahead; a rebuild can wait until present.
        case VK_SUBOPTIMAL_KHR:
            return Acquired::image;
        case VK_ERROR_OUT_OF_DATE_KHR:
            return Acquired::out_of_date;
        case VK_TIMEOUT:
        case VK_NOT_READY:
            return Acquired::none;
        default:
            check(r, "vkAcquireNextImageKHR");
            return Acquired::none;
    }
}

// Queues the image for display once rendered is signalled, so submitted drawing work must signal
// that semaphore. index must be one that acquire delivered and that has not been presented since.
bool Swapchain::present(std::uint32_t index, VkSemaphore rendered) {
    VkPresentInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &rendered;
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain_;
    info.pImageIndices = &index;
    const VkResult r = fn_.vkQueuePresentKHR(device_->queue(), &info);
    if (r == VK_SUCCESS) {
        return true;
    }
    // Both codes say that the swapchain no longer fits the surface. A suboptimal image was still
    // shown, but false is returned so that the caller can configure again.
    if (r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR) {
        return false;
    }
    check(r, "vkQueuePresentKHR");
    return false;
}

}  // namespace orvel::canvas::gpu
