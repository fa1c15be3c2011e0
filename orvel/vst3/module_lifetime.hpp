#pragma once
// What a bundle's entry points share: the count of nested module entries,
// and a registration that runs once until the module's last exit undoes it.
// Both are constant-initialised, so they need no guarded first use (whose
// lock the C++ runtime never frees) and leave nothing behind at unload.

#include <atomic>
#include <mutex>

#include "orvel/core/spin_lock.hpp"

namespace orvel::vst3 {

// Hosts may nest the init / exit pairs of a module.
class ModuleEntries {
public:
    constexpr ModuleEntries() = default;

    void enter() noexcept { count_.fetch_add(1, std::memory_order_acq_rel); }
    // True when this exit ends the last entry (or there was none).
    bool exit() noexcept {
        int entries = count_.load(std::memory_order_acquire);
        while (entries > 0 && !count_.compare_exchange_weak(entries, entries - 1, std::memory_order_acq_rel)) {
        }
        return entries <= 1;
    }

private:
    std::atomic<int> count_{0};
};

// A registration run once; later calls answer the first result until undo.
// Concurrent first callers wait for the one that registers.
class RegisterOnce {
public:
    constexpr RegisterOnce() = default;

    template <class F>
    bool run(F&& register_fn) noexcept {
        const std::lock_guard<SpinLock> lock(lock_);
        if (!done_) {
            result_ = register_fn();
            done_ = true;
        }
        return result_;
    }
    // `unregister_fn` answers false while the registration is still in use;
    // the next run registers again only after it answered true.
    template <class F>
    bool undo(F&& unregister_fn) noexcept {
        const std::lock_guard<SpinLock> lock(lock_);
        if (!unregister_fn()) {
            return false;
        }
        done_ = false;
        result_ = false;
        return true;
    }

private:
    SpinLock lock_;
    bool done_ = false;
    bool result_ = false;
};

}  // namespace orvel::vst3
