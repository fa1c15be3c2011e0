#pragma once
// Window surfaces and swap chains (VK_KHR_surface, VK_KHR_win32_surface,
// VK_KHR_swapchain). Their entry points are extensions: they are looked up
// here, apart from the core tables, and only for instances and devices that
// enabled them.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "orvel/canvas/gpu/gpu.hpp"

namespace orvel::canvas::gpu {

// The instance extensions a window surface needs on this platform; empty
// where this layer makes no window surfaces (natively: the editor has no
// window there).
std::vector<const char*> window_surface_extensions();

// A surface on a native window (an HWND on Windows).
class Surface {
public:
    // GpuError when the system gives no surface for the window (Wine answers
    // VK_ERROR_INCOMPATIBLE_DRIVER for child windows), or the platform has
    // none. The instance must have window_surface_extensions() enabled.
    static std::unique_ptr<Surface> create(std::shared_ptr<Instance> instance, void* native_window);

    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    VkSurfaceKHR handle() const noexcept { return surface_; }
    const Instance& instance() const noexcept { return *instance_; }

    bool supports(VkPhysicalDevice device, std::uint32_t queue_family) const;
    VkSurfaceCapabilitiesKHR capabilities(VkPhysicalDevice device) const;
    std::vector<VkSurfaceFormatKHR> formats(VkPhysicalDevice device) const;
    std::vector<VkPresentModeKHR> present_modes(VkPhysicalDevice device) const;

    struct Functions {
        PFN_vkDestroySurfaceKHR vkDestroySurfaceKHR = nullptr;
        PFN_vkGetPhysicalDeviceSurfaceSupportKHR vkGetPhysicalDeviceSurfaceSupportKHR = nullptr;
        PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR vkGetPhysicalDeviceSurfaceCapabilitiesKHR = nullptr;
        PFN_vkGetPhysicalDeviceSurfaceFormatsKHR vkGetPhysicalDeviceSurfaceFormatsKHR = nullptr;
        PFN_vkGetPhysicalDeviceSurfacePresentModesKHR vkGetPhysicalDeviceSurfacePresentModesKHR = nullptr;
    };

private:
    Surface() = default;

    std::shared_ptr<Instance> instance_;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    Functions fn_;
};

// The surface format to draw to: the first one that is not sRGB, or the
// first one when all are. None for an empty list.
std::optional<VkSurfaceFormatKHR> choose_surface_format(const std::vector<VkSurfaceFormatKHR>& formats) noexcept;

// Presentation without vertical sync: immediate, else mailbox, else FIFO
// (the one mode every surface has).
VkPresentModeKHR choose_present_mode(const std::vector<VkPresentModeKHR>& modes) noexcept;

// A swap chain of a surface with a view of each image. The device must have
// VK_KHR_swapchain enabled.
class Swapchain {
public:
    Swapchain(std::shared_ptr<Device> device, const Surface& surface, VkSurfaceFormatKHR format,
              VkPresentModeKHR mode);
    ~Swapchain();
    Swapchain(const Swapchain&) = delete;
    Swapchain& operator=(const Swapchain&) = delete;

    // (Re)creates the chain for a window of the given pixel size; the
    // surface's own current extent wins when it reports one. Answers false
    // when the window has no area (minimised): no chain until the next call.
    bool configure(std::uint32_t width, std::uint32_t height);

    bool valid() const noexcept { return swapchain_ != VK_NULL_HANDLE; }
    std::uint32_t width() const noexcept { return extent_.width; }
    std::uint32_t height() const noexcept { return extent_.height; }
    VkFormat format() const noexcept { return format_.format; }
    std::size_t image_count() const noexcept { return views_.size(); }
    VkImageView view(std::size_t index) const noexcept { return views_[index]; }

    enum class Acquired { image, out_of_date, none };
    // The next image, signalling `ready` when it may be drawn. `none`: the
    // surface gave no image this time (timed out, not ready); `out_of_date`:
    // configure() again. Device and surface losses throw.
    Acquired acquire(VkSemaphore ready, std::uint32_t& index);
    // Presents an image once `rendered` is signalled. False when the chain is
    // out of date or suboptimal (configure() again); losses throw.
    bool present(std::uint32_t index, VkSemaphore rendered);

    struct Functions {
        PFN_vkCreateSwapchainKHR vkCreateSwapchainKHR = nullptr;
        PFN_vkDestroySwapchainKHR vkDestroySwapchainKHR = nullptr;
        PFN_vkGetSwapchainImagesKHR vkGetSwapchainImagesKHR = nullptr;
        PFN_vkAcquireNextImageKHR vkAcquireNextImageKHR = nullptr;
        PFN_vkQueuePresentKHR vkQueuePresentKHR = nullptr;
    };

private:
    void destroy_views() noexcept;

    std::shared_ptr<Device> device_;
    const Surface& surface_;
    VkSurfaceFormatKHR format_;
    VkPresentModeKHR mode_;
    Functions fn_;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkExtent2D extent_{0, 0};
    std::vector<VkImageView> views_;
};

}  // namespace orvel::canvas::gpu
