#pragma once
// Counts the current thread's heap calls (allocations and frees) while
// counting is on. The test executable replaces the global allocation
// functions (heap_counter.cpp).

namespace brindamor_test {

void start_counting_heap_calls();
// Stops counting; the calls seen since the start.
long stop_counting_heap_calls();

}  // namespace brindamor_test
