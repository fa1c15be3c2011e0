/*
 * Replaces the global operator new and delete and, with glibc, the C allocation functions by
 * versions that count. Their blocks are reported to note_allocation and note_free, which keep one
 * atomic byte total for the process and, while a CountAllocations scope is open, a separate record
 * for its thread. The operators fetch memory through raw_malloc and raw_free, which go around the
 * counting malloc and free, so a block is not counted twice.
 */
#include "orvel/testing/heap_counter.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include <malloc.h>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ORVEL_COUNT_C_HEAP 1
// glibc's own entry points. The replacements below must call these, since calling malloc from
// inside malloc would recurse without end.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);
extern "C" void* __libc_memalign(std::size_t, std::size_t);
#endif

namespace {

thread_local bool t_counting = false;
thread_local orvel_test::HeapTraffic t_traffic;
// Constant initialization matters because other static initializers may allocate before this
// file's would run; a late initializer would wipe what they had added.
constinit std::atomic<std::ptrdiff_t> g_bytes_in_use{0};

// Size as the allocator rounded it, not as requested. A free is not told the requested size, so
// both sides use this measure and cancel out.
std::ptrdiff_t usable_size(void* p) noexcept {
    if (p == nullptr) {
        return 0;
    }
#if defined(_WIN32)
    return static_cast<std::ptrdiff_t>(_msize(p));
#else
    return static_cast<std::ptrdiff_t>(malloc_usable_size(p));
#endif
}

void note_bytes(std::ptrdiff_t bytes) noexcept {
    g_bytes_in_use.fetch_add(bytes, std::memory_order_relaxed);
    if (t_counting) {
        t_traffic.live_bytes += bytes;
    }
}

// A failed allocation still counts as a call and can set largest, but adds no bytes, as the usable
// size of null is 0. largest holds the requested size, not the usable one.
void note_allocation(std::size_t n, void* p) noexcept {
    note_bytes(usable_size(p));
    if (t_counting) {
        ++t_traffic.allocations;
        if (n > t_traffic.largest) {
            t_traffic.largest = n;
        }
    }
}

// Before the block is released.
void note_free(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    note_bytes(-usable_size(p));
    if (t_counting) {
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
    // operator new must return a non-null pointer even for zero bytes, while malloc(0) may return
    // null, which counted_new would take for failure.
    void* p = raw_malloc(n == 0 ? 1 : n);
    note_allocation(n, p);
    return p;
}

void* counted_new(std::size_t n) {
    if (void* p = counted_new_nothrow(n)) {
        return p;
    }
    throw std::bad_alloc();
}

void counted_delete(void* p) noexcept {
    // The count comes first because the block's size can be read only while it is still allocated.
    note_free(p);
    raw_free(p);
}

}  // namespace

namespace orvel_test {

// There is one record per thread, so scopes must not nest: an inner one zeroes the outer one's
// counts, and its end stops the counting. A scope must also end on the thread that opened it.
CountAllocations::CountAllocations() {
    t_traffic = {};
    t_counting = true;
}

CountAllocations::~CountAllocations() { t_counting = false; }

HeapTraffic CountAllocations::traffic() const { return t_traffic; }

std::ptrdiff_t heap_bytes_in_use() noexcept { return g_bytes_in_use.load(std::memory_order_relaxed); }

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
    void* p = __libc_malloc(n);
    note_allocation(n, p);
    return p;
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
    void* p = __libc_calloc(n, size);
    note_allocation(n * size, p);
    return p;
}
extern "C" void* realloc(void* p, std::size_t n) {
    // Read before the call, after which p may no longer be valid. Growing a block from 100 to 200
    // usable bytes notes +200 and then -100.
    const std::ptrdiff_t before = usable_size(p);
    void* q = __libc_realloc(p, n);
    note_allocation(n, q);
    // Null for a nonzero n means failure: the old block is still alive and its bytes stay counted.
    if (q != nullptr || n == 0) {
        note_bytes(-before);  // the old block is gone
    }
    return q;
}
// Aligned blocks (the aligned forms of operator new use them) are released
// with free: they are counted too, so that live_bytes stays balanced.
extern "C" void* memalign(std::size_t alignment, std::size_t n) {
    void* p = __libc_memalign(alignment, n);
    note_allocation(n, p);
    return p;
}
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t n) { return memalign(alignment, n); }
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    // A power of two shares no bit with its predecessor; 24 & 23 is 16, so 24 is refused.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* p = memalign(alignment, n);
    // Failure is reported by the return value, and *out is left untouched.
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}
extern "C" void free(void* p) {
    note_free(p);
    __libc_free(p);
}
#endif
