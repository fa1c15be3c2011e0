#pragma once
// Counts the current thread's heap traffic while a scope is alive. The test
// executable replaces the global allocation functions (alloc_counter.cpp).

#include <cstddef>

namespace orvel_test {

struct HeapTraffic {
    std::size_t allocations = 0;
    std::size_t frees = 0;
    std::size_t largest = 0;  // bytes of the largest single allocation
};

class CountAllocations {
public:
    CountAllocations();
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

    HeapTraffic traffic() const;
};

}  // namespace orvel_test
