#pragma once
// Caps the address space of the calling process a little above what it maps
// now, so that the next large allocation fails: for out-of-memory paths,
// inside a death-test child (style "threadsafe", so that no other thread's
// malloc arena has room reserved beyond the cap). Linux without a sanitizer
// only; elsewhere ORVEL_TEST_ADDRESS_LIMIT stays undefined.

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ORVEL_TEST_ADDRESS_LIMIT 1

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace orvel_testing {

inline bool cap_address_space(std::size_t headroom) {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    if (!(statm >> pages)) {
        return false;
    }
    const auto size = static_cast<rlim_t>(pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + headroom);
    const rlimit limit{size, size};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace orvel_testing

#endif
