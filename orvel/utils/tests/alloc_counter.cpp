/*
 * Replaces global operator new and delete with versions over malloc and free that keep a tally
 * while t_counting is on. CountAllocations zeroes the tally and raises the flag, and its
 * destructor lowers it. Flag and tally are thread-local, so other threads' heap use stays out.
 * Scopes do not nest: an inner one restarts the tally, and its end stops counting for the outer
 * one as well.
 */
#include "orvel/utils/tests/alloc_counter.hpp"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_counting = false;
thread_local orvel_test::HeapTraffic t_traffic;

void* counted_alloc_nothrow(std::size_t n) noexcept {
    if (t_counting) {
        ++t_traffic.allocations;
        if (n > t_traffic.largest) {
            t_traffic.largest = n;
        }
    }
    // malloc(0) may return null, which counted_alloc would take for exhausted memory, so one byte
    // is requested instead.
    return std::malloc(n == 0 ? 1 : n);
}

void* counted_alloc(std::size_t n) {
    if (void* p = counted_alloc_nothrow(n)) {
        return p;
    }
    throw std::bad_alloc();
}

void counted_free(void* p) noexcept {
    // Deleting a null pointer is legal and releases nothing, so it is not counted.
    if (t_counting && p != nullptr) {
        ++t_traffic.frees;
    }
    std::free(p);
}

}  // namespace

namespace orvel_test {

CountAllocations::CountAllocations() {
    t_traffic = {};
    t_counting = true;
}

CountAllocations::~CountAllocations() { t_counting = false; }

HeapTraffic CountAllocations::traffic() const { return t_traffic; }

}  // namespace orvel_test

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc_nothrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc_nothrow(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
