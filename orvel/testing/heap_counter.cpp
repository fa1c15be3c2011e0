#include "orvel/testing/heap_counter.hpp"

#include <cstdlib>
#include <new>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ORVEL_COUNT_C_HEAP 1
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);
#endif

namespace {

thread_local bool t_counting = false;
thread_local orvel_test::HeapTraffic t_traffic;

void note_allocation(std::size_t n) noexcept {
    if (t_counting) {
        ++t_traffic.allocations;
        if (n > t_traffic.largest) {
            t_traffic.largest = n;
        }
    }
}

void note_free(const void* p) noexcept {
    if (t_counting && p != nullptr) {
        ++t_traffic.frees;
    }
}

void* raw_malloc(std::size_t n) noexcept {
#if ORVEL_COUNT_C_HEAP
    return __libc_malloc(n);
#else
    return std::malloc(n);
#endif
}

void raw_free(void* p) noexcept {
#if ORVEL_COUNT_C_HEAP
    __libc_free(p);
#else
    std::free(p);
#endif
}

void* counted_new_nothrow(std::size_t n) noexcept {
    note_allocation(n);
    return raw_malloc(n == 0 ? 1 : n);
}

void* counted_new(std::size_t n) {
    if (void* p = counted_new_nothrow(n)) {
        return p;
    }
    throw std::bad_alloc();
}

void counted_delete(void* p) noexcept {
    note_free(p);
    raw_free(p);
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

void* operator new(std::size_t n) { return counted_new(n); }
void* operator new[](std::size_t n) { return counted_new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_new_nothrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_new_nothrow(n); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p); }

#if ORVEL_COUNT_C_HEAP
extern "C" void* malloc(std::size_t n) {
    note_allocation(n);
    return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
    note_allocation(n * size);
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t n) {
    note_allocation(n);
    return __libc_realloc(p, n);
}
extern "C" void free(void* p) {
    note_free(p);
    __libc_free(p);
}
#endif
