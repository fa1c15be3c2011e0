/*
 * Keeps the process-wide state that the factory and the instances read: the registered
 * description, callbacks and parameter entries, the unit table and id index derived from them, and
 * the registry from wrapper handles to cores. init fills the records and shutdown empties them,
 * while instances claim and release registry slots in between. Registry readers walk a chain of
 * blocks that starts at a static head and grows at its end. Blocks are freed in shutdown alone,
 * and just when no slot is in use, so a walk can follow next without a lock.
 */
#include "orvel/vst3/shim/globals.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace orvel::vst3::shim {

namespace {

// The entries are not copied: the table given to init must stay valid until shutdown or the next
// init. The units, by contrast, hold their own copies of the group names.
struct Records {
    std::atomic<const ShimDescriptor*> descriptor{nullptr};
    std::atomic<const ShimCallbacks*> callbacks{nullptr};
    std::atomic<const ParamEntry*> entries{nullptr};
    std::atomic<std::uint32_t> entry_count{0};
    std::atomic<std::int32_t> unit_count{0};
    UnitEntry units[kMaxUnits]{};
    std::int32_t param_units[kMaxUnitParams]{};
    // The indices of the first kMaxUnitParams entries, by ascending id.
    std::uint32_t sorted[kMaxUnitParams]{};
    std::uint32_t sorted_count = 0;
};

constinit Records g_records;
constinit detail::RegistryBlock g_registry_head;

// Keeps at most 127 bytes of the name and zeroes the rest of the row, so a row used again by a
// later init shows nothing of its former name.
void set_name(UnitEntry& row, const char* name) {
    std::size_t n = 0;
    while (n + 1 < sizeof(row.name) && name[n] != '\0') {
        row.name[n] = name[n];
        ++n;
    }
    std::memset(row.name + n, 0, sizeof(row.name) - n);
}

}  // namespace

const ShimDescriptor* descriptor() noexcept { return g_records.descriptor.load(std::memory_order_acquire); }
const ShimCallbacks* callbacks() noexcept { return g_records.callbacks.load(std::memory_order_acquire); }
const ParamEntry* param_entries() noexcept { return g_records.entries.load(std::memory_order_acquire); }
std::uint32_t param_entry_count() noexcept { return g_records.entry_count.load(std::memory_order_acquire); }

const ParamEntry* find_param(std::uint32_t id) noexcept {
    const Records& r = g_records;
    const ParamEntry* entries = param_entries();
    if (entries == nullptr) {
        return nullptr;
    }
    const std::uint32_t* end = r.sorted + r.sorted_count;
    // The binary search runs over indices, not entries. With ids 7, 3, 7 the index order is 1, 0,
    // 2; looking up 7 stops at the second position and answers entry 0, the first with that id.
    const std::uint32_t* it =
        std::lower_bound(r.sorted, end, id, [&](std::uint32_t j, std::uint32_t key) { return entries[j].id < key; });
    if (it != end && entries[*it].id == id) {
        return &entries[*it];
    }
    // Entries from index 4096 on are not in the sorted index and are scanned one by one. They come
    // second, so an equal id at a lower index still wins.
    const std::uint32_t count = param_entry_count();
    for (std::uint32_t j = r.sorted_count; j < count; ++j) {
        if (entries[j].id == id) {
            return &entries[j];
        }
    }
    return nullptr;
}

bool has_param(std::uint32_t id) noexcept { return find_param(id) != nullptr; }

std::int32_t unit_count() noexcept { return g_records.unit_count.load(std::memory_order_acquire); }

// The index is used unchecked, so callers keep it within 0 to unit_count() - 1.
const UnitEntry& unit(std::int32_t index) noexcept { return g_records.units[static_cast<std::size_t>(index)]; }

std::int32_t param_unit(std::size_t index) noexcept {
    return index < kMaxUnitParams ? g_records.param_units[index] : 0;
}

void init(const ShimDescriptor* d, const ShimCallbacks* c, const ParamEntry* entries,
          std::uint32_t entry_count) noexcept {
    Records& r = g_records;
    r.descriptor.store(d, std::memory_order_release);
    r.callbacks.store(c, std::memory_order_release);
    r.entries.store(entries, std::memory_order_release);
    // Without entries the count is 0 whatever the caller passed, so the loops below never touch a
    // null table.
    const std::uint32_t count = entries != nullptr ? entry_count : 0;
    r.entry_count.store(count, std::memory_order_release);

    r.units[0].id = 0;
    r.units[0].parent = -1;
    set_name(r.units[0], "Root");
    std::int32_t units = 1;
    std::memset(r.param_units, 0, sizeof(r.param_units));
    for (std::uint32_t j = 0; j < count && j < kMaxUnitParams; ++j) {
        const char* group = entries[j].group;
        std::int32_t id = 0;
        if (group != nullptr && group[0] != '\0') {
            bool found = false;
            // The search starts at row 1, so a group that is itself named "Root" gets a unit of
            // its own and does not merge with row 0.
            for (std::int32_t k = 1; k < units; ++k) {
                if (std::strcmp(r.units[k].name, group) == 0) {
                    id = r.units[k].id;
                    found = true;
                    break;
                }
            }
            // A new group takes the next row, and its id equals its row index. Groups "Osc",
            // "Filter", "Osc" give the parameters units 1, 2, 1 and a unit count of 3. With the
            // root and 63 groups the table is full, and parameters of further groups stay in unit
            // 0.
            if (!found && units < static_cast<std::int32_t>(kMaxUnits)) {
                UnitEntry& row = r.units[units];
                row.id = units;
                row.parent = 0;
                set_name(row, group);
                id = units;
                ++units;
            }
        }
        r.param_units[j] = id;
    }
    // Stored after the rows are written, so a reader that acquires the new count also sees them.
    r.unit_count.store(units, std::memory_order_release);

    const std::uint32_t indexed = std::min<std::uint32_t>(count, kMaxUnitParams);
    for (std::uint32_t j = 0; j < indexed; ++j) {
        r.sorted[j] = j;
    }
    // Equal ids keep their order: the first entry of an id answers.
    std::stable_sort(r.sorted, r.sorted + indexed,
                     [&](std::uint32_t a, std::uint32_t b) { return entries[a].id < entries[b].id; });
    r.sorted_count = indexed;
}

void shutdown() noexcept {
    Records& r = g_records;
    r.descriptor.store(nullptr, std::memory_order_release);
    r.callbacks.store(nullptr, std::memory_order_release);
    r.entries.store(nullptr, std::memory_order_release);
    r.entry_count.store(0, std::memory_order_release);
    r.unit_count.store(0, std::memory_order_release);
    if (registry_used() != 0) {
        return;  // a live instance still holds its slot
    }
    // The added blocks are cut off the head before they are deleted. The head itself is static and
    // stays, ready for later claims.
    detail::RegistryBlock* b = g_registry_head.next.exchange(nullptr, std::memory_order_acq_rel);
    while (b != nullptr) {
        detail::RegistryBlock* next = b->next.load(std::memory_order_acquire);
        delete b;
        b = next;
    }
}

namespace detail {

RegistryBlock& registry_head() noexcept { return g_registry_head; }

}  // namespace detail

namespace {

bool claim_in(detail::RegistryBlock& block, ShimHandle handle, InstanceCore* core) {
    for (detail::RegistrySlot& s : block.slots) {
        ShimHandle expected = nullptr;
        // The plain load passes over taken slots cheaply; the compare-and-swap then decides
        // between two threads that saw the same free slot.
        if (s.key.load(std::memory_order_relaxed) == nullptr &&
            s.key.compare_exchange_strong(expected, handle, std::memory_order_acq_rel)) {
            // Until this store a reader can find the key with a null core, which the lookups treat
            // as not found.
            s.core.store(core, std::memory_order_release);
            return true;
        }
    }
    return false;
}

}  // namespace

bool registry_claim(ShimHandle handle, InstanceCore* core) noexcept {
    if (handle == nullptr) {
        return false;
    }
    detail::RegistryBlock* last = nullptr;
    for (detail::RegistryBlock* b = &g_registry_head; b != nullptr; b = b->next.load(std::memory_order_acquire)) {
        if (claim_in(*b, handle, core)) {
            return true;
        }
        last = b;
    }
    auto* fresh = new (std::nothrow) detail::RegistryBlock();
    if (fresh == nullptr) {
        return false;
    }
    // The first slot is filled before the block is linked, so no other thread can take it. Relaxed
    // stores suffice because the successful exchange below publishes them.
    fresh->slots[0].key.store(handle, std::memory_order_relaxed);
    fresh->slots[0].core.store(core, std::memory_order_relaxed);
    // Append at the end of the chain; another creator may have appended first.
    detail::RegistryBlock* b = last;
    for (;;) {
        detail::RegistryBlock* expected = nullptr;
        if (b->next.compare_exchange_weak(expected, fresh, std::memory_order_acq_rel)) {
            return true;
        }
        // A non-null value means another thread appended first, so the attempt moves on to that
        // block. Null means the weak exchange failed spuriously, and the same block is tried
        // again.
        if (expected != nullptr) {
            b = expected;
        }
    }
}

void registry_release(ShimHandle handle, const InstanceCore* core) noexcept {
    if (handle == nullptr) {
        return;
    }
    for (detail::RegistryBlock* b = &g_registry_head; b != nullptr; b = b->next.load(std::memory_order_acquire)) {
        for (detail::RegistrySlot& s : b->slots) {
            if (s.key.load(std::memory_order_acquire) == handle && s.core.load(std::memory_order_acquire) == core) {
                // The core goes first, while the key still reserves the slot. In the other order a
                // new owner could claim the slot and then have its core overwritten with null.
                s.core.store(nullptr, std::memory_order_release);
                s.key.store(nullptr, std::memory_order_release);
                return;
            }
        }
    }
}

InstanceCore* registry_find(ShimHandle handle) noexcept {
    if (handle == nullptr) {
        return nullptr;
    }
    for (detail::RegistryBlock* b = &g_registry_head; b != nullptr; b = b->next.load(std::memory_order_acquire)) {
        for (detail::RegistrySlot& s : b->slots) {
            if (s.key.load(std::memory_order_acquire) == handle) {
                // A matching key without a core is a slot being claimed or released, so the search
                // goes on.
                if (InstanceCore* core = s.core.load(std::memory_order_acquire)) {
                    return core;
                }
            }
        }
    }
    return nullptr;
}

std::size_t registry_used() noexcept {
    std::size_t n = 0;
    for (detail::RegistryBlock* b = &g_registry_head; b != nullptr; b = b->next.load(std::memory_order_acquire)) {
        for (detail::RegistrySlot& s : b->slots) {
            // Counts keys, not cores, so a slot claimed but not yet given its core already keeps
            // shutdown from freeing blocks.
            if (s.key.load(std::memory_order_acquire) != nullptr) {
                ++n;
            }
        }
    }
    return n;
}

}  // namespace orvel::vst3::shim
