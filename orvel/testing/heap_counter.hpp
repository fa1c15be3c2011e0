#pragma once
// Counts the current thread's heap traffic while a scope is alive. A test
// executable that links orvel-testing has the global allocation functions
// replaced by counting ones (and, with glibc, the C allocator's entry points
// too, so calloc'd buffers are seen as well).

#include <cstddef>

namespace orvel_test {

struct HeapTraffic {
    std::size_t allocations = 0;
    std::size_t frees = 0;
    std::size_t largest = 0;  // bytes of the largest single allocation
    // Usable bytes allocated minus usable bytes freed: what the scope left on
    // the heap (a free of a block from before the scope counts too).
    std::ptrdiff_t live_bytes = 0;
    std::size_t calls() const { return allocations + frees; }
};

// Usable bytes that all threads together have allocated and not freed since
// the process started, as the counting functions saw them.
std::ptrdiff_t heap_bytes_in_use() noexcept;

class CountAllocations {
public:
    CountAllocations();
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

    HeapTraffic traffic() const;
};

}  // namespace orvel_test
