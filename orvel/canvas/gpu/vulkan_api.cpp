/*
 * Opens the system's Vulkan loader at run time and fills tables of function pointers from it,
 * level by level. Loader::open gets the library and the entry points that need no instance;
 * load_instance then needs a created VkInstance, and load_device needs the instance table because
 * it goes through vkGetDeviceProcAddr. The tables are plain copies of pointers and do not keep the
 * library open, so a Loader must be held for as long as they are called. Failures leave as
 * exceptions: GpuUnavailable while opening, GpuError for entry points missing later.
 */
#include "orvel/canvas/gpu/vulkan_api.hpp"

#include <fmt/format.h>

#include <atomic>

#include "orvel/core/log.hpp"

#ifdef _WIN32
#include "orvel/core/windows.hpp"
#else
#include <dlfcn.h>
#endif

namespace orvel::canvas::gpu {

namespace {

constexpr std::string_view kLogTarget = "orvel_canvas::gpu";

constinit std::atomic<bool> g_unavailable_logged{false};

// No Vulkan call has run when this is used, so a general initialisation code stands in for a
// result; device_lost() is therefore false for these errors.
[[noreturn]] void unavailable(const std::string& message) {
    throw GpuUnavailable(message, VK_ERROR_INITIALIZATION_FAILED);
}

#ifdef _WIN32
void* open_library() { return reinterpret_cast<void*>(LoadLibraryW(L"vulkan-1.dll")); }
void* find_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void close_library(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
std::string open_error() { return fmt::format("system error {}", GetLastError()); }
#else
void* open_library() { return dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL); }
void* find_symbol(void* library, const char* name) { return dlsym(library, name); }
void close_library(void* library) { dlclose(library); }
// dlerror() clears the message it returns, so a second call for the same failure would find null;
// hence the single read into a local.
std::string open_error() {
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string("unknown error");
}
#endif

// Pfn must be the real signature of the entry point, as the cast checks nothing. Null stays null,
// which the lookups below rely on.
template <class Pfn>
Pfn as_pfn(PFN_vkVoidFunction f) {
    return reinterpret_cast<Pfn>(f);
}

}  // namespace

void report_unavailable(std::string_view reason) noexcept {
    // exchange() returns the earlier value, so when several threads report at once just one sees
    // false and logs.
    if (!g_unavailable_logged.exchange(true)) {
        log::error(kLogTarget, "no GPU to draw with ({}); editors stay blank and screenshots cannot be taken",
                   reason);
    }
}

std::string_view result_name(VkResult result) noexcept {
    switch (result) {
// Each case returns the enumerator's own spelling as a literal, so the view stays valid without
// any allocation.
#define ORVEL_VK_RESULT(name) \
    case name:                \
        return #name;
        ORVEL_VK_RESULT(VK_SUCCESS)
        ORVEL_VK_RESULT(VK_NOT_READY)
        ORVEL_VK_RESULT(VK_TIMEOUT)
        ORVEL_VK_RESULT(VK_EVENT_SET)
        ORVEL_VK_RESULT(VK_EVENT_RESET)
        ORVEL_VK_RESULT(VK_INCOMPLETE)
        ORVEL_VK_RESULT(VK_ERROR_OUT_OF_HOST_MEMORY)
        ORVEL_VK_RESULT(VK_ERROR_OUT_OF_DEVICE_MEMORY)
        ORVEL_VK_RESULT(VK_ERROR_INITIALIZATION_FAILED)
        ORVEL_VK_RESULT(VK_ERROR_DEVICE_LOST)
        ORVEL_VK_RESULT(VK_ERROR_MEMORY_MAP_FAILED)
        ORVEL_VK_RESULT(VK_ERROR_LAYER_NOT_PRESENT)
        ORVEL_VK_RESULT(VK_ERROR_EXTENSION_NOT_PRESENT)
        ORVEL_VK_RESULT(VK_ERROR_FEATURE_NOT_PRESENT)
        ORVEL_VK_RESULT(VK_ERROR_INCOMPATIBLE_DRIVER)
        ORVEL_VK_RESULT(VK_ERROR_TOO_MANY_OBJECTS)
        ORVEL_VK_RESULT(VK_ERROR_FORMAT_NOT_SUPPORTED)
        ORVEL_VK_RESULT(VK_ERROR_FRAGMENTED_POOL)
        ORVEL_VK_RESULT(VK_ERROR_UNKNOWN)
        ORVEL_VK_RESULT(VK_ERROR_OUT_OF_POOL_MEMORY)
        ORVEL_VK_RESULT(VK_ERROR_SURFACE_LOST_KHR)
        ORVEL_VK_RESULT(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
        ORVEL_VK_RESULT(VK_SUBOPTIMAL_KHR)
        ORVEL_VK_RESULT(VK_ERROR_OUT_OF_DATE_KHR)
#undef ORVEL_VK_RESULT
        default:
            // Codes outside the list share this text; check() prints the number beside it, so they
            // can still be told apart.
            return "VkResult";
    }
}

// Positive codes such as VK_INCOMPLETE or VK_TIMEOUT throw too, so calls that may answer them must
// be handled elsewhere. A lost device at "vkQueueSubmit" reads "vkQueueSubmit failed:
// VK_ERROR_DEVICE_LOST (-4)".
void check(VkResult result, std::string_view what) {
    if (result != VK_SUCCESS) {
        throw GpuError(fmt::format("{} failed: {} ({})", what, result_name(result), static_cast<int>(result)), result);
    }
}

std::string_view Loader::library_name() noexcept {
#ifdef _WIN32
    return "vulkan-1.dll";
#else
    return "libvulkan.so.1";
#endif
}

std::shared_ptr<const Loader> Loader::open() {
    void* library = open_library();
    if (library == nullptr) {
        unavailable(fmt::format("the Vulkan loader {} could not be opened ({})", library_name(), open_error()));
    }
    std::shared_ptr<Loader> loader(new Loader());
    // Stored before the lookups, so that the destructor closes the library if one of the checks
    // below throws.
    loader->library_ = library;
    loader->get_instance_proc_addr_ =
        reinterpret_cast<PFN_vkGetInstanceProcAddr>(find_symbol(library, "vkGetInstanceProcAddr"));
    if (loader->get_instance_proc_addr_ == nullptr) {
        unavailable(fmt::format("the Vulkan loader {} has no vkGetInstanceProcAddr", library_name()));
    }
    const PFN_vkGetInstanceProcAddr gipa = loader->get_instance_proc_addr_;
// A null instance is what Vulkan requires for these global functions. Of the three only
// vkCreateInstance is checked; the others may stay null in the table.
#define ORVEL_VK_LOAD(name) loader->global_.name = as_pfn<PFN_##name>(gipa(VK_NULL_HANDLE, #name));
    ORVEL_VK_GLOBAL_FUNCTIONS(ORVEL_VK_LOAD)
#undef ORVEL_VK_LOAD
    if (loader->global_.vkCreateInstance == nullptr) {
        unavailable(fmt::format("the Vulkan loader {} gives no vkCreateInstance", library_name()));
    }
    return loader;
}

Loader::~Loader() {
    if (library_ != nullptr) {
        close_library(library_);
    }
}

// The first missing entry point throws, so a returned table has no null pointer. The pointers
// belong to this instance and must not be used with another.
InstanceFunctions Loader::load_instance(VkInstance instance) const {
    InstanceFunctions f;
#define ORVEL_VK_LOAD(name)                                                              \
    f.name = as_pfn<PFN_##name>(get_instance_proc_addr_(instance, #name));               \
    if (f.name == nullptr) {                                                             \
        throw GpuError("the Vulkan instance has no " #name, VK_ERROR_INITIALIZATION_FAILED); \
    }
    ORVEL_VK_INSTANCE_FUNCTIONS(ORVEL_VK_LOAD)
#undef ORVEL_VK_LOAD
    return f;
}

DeviceFunctions Loader::load_device(const InstanceFunctions& instance, VkDevice device) {
    DeviceFunctions f;
// Lookup through the device gives pointers for this device alone, usually past the loader's own
// dispatch.
#define ORVEL_VK_LOAD(name)                                                                \
    f.name = as_pfn<PFN_##name>(instance.vkGetDeviceProcAddr(device, #name));              \
    if (f.name == nullptr) {                                                               \
        throw GpuError("the Vulkan device has no " #name, VK_ERROR_INITIALIZATION_FAILED); \
    }
    ORVEL_VK_DEVICE_FUNCTIONS(ORVEL_VK_LOAD)
#undef ORVEL_VK_LOAD
    return f;
}

}  // namespace orvel::canvas::gpu
