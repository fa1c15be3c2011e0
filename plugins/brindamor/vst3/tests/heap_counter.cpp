/*
 * Replaces the global new and delete operators, and with glibc outside address-sanitizer builds
 * also malloc and its relatives, by versions that tally calls before passing them on. The tally
 * and its switch are kept per thread: starting clears and arms them, stopping returns the sum.
 * Where malloc is replaced too, one new is counted twice, in the operator and in the malloc
 * beneath it, so the result tells none from some and is not an exact number of allocations.
 */
#include "plugins/brindamor/vst3/tests/heap_counter.hpp"

#include <cstdlib>
#include <new>

namespace {

// Constant initial values mean no set-up code runs on first use inside an allocation.
thread_local bool t_counting = false;
thread_local long t_heap_calls = 0;

void note_heap_call() {
    if (t_counting) {
        ++t_heap_calls;
    }
}

void* counted_alloc_nothrow(std::size_t n) noexcept {
    note_heap_call();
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
    // Releasing null does no heap work and is not counted.
    if (p != nullptr) {
        note_heap_call();
    }
    std::free(p);
}

}  // namespace

namespace brindamor_test {

void start_counting_heap_calls() {
    t_heap_calls = 0;
    t_counting = true;
}

long stop_counting_heap_calls() {
    t_counting = false;
    return t_heap_calls;
}

}  // namespace brindamor_test

// Memory from these operators comes from malloc and is released with free, so the new and delete
// forms have to be changed together.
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

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// The C heap too, through glibc's entry points.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);
// Forwards to glibc's own entry point, because calling malloc from here would recurse without end.
extern "C" void* malloc(std::size_t n) {
    note_heap_call();
    return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
    note_heap_call();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t n) {
    // Counts as one call, even where the block is moved to a new place.
    note_heap_call();
    return __libc_realloc(p, n);
}
extern "C" void free(void* p) {
    if (p != nullptr) {
        note_heap_call();
    }
    __libc_free(p);
}
#endif
