#pragma once
// Mesa's software Vulkan driver keeps memory in its globals until the process
// ends; unloaded after the last GPU instance, that memory would show as leaks
// to LeakSanitizer. A test program that includes this header keeps the driver
// loaded for its whole run, which leaves the leak checks to memory of ours.

#ifndef _WIN32
#include <dlfcn.h>

namespace orvel_canvas_test {
namespace {

// One per including file, initialised before main (an inline variable that
// no code reads may never be initialised).
[[maybe_unused]] const bool g_software_driver_pinned = [] {
    return dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE) != nullptr;
}();

}  // namespace
}  // namespace orvel_canvas_test
#endif
