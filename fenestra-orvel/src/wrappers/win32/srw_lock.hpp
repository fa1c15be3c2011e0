#pragma once
// The system's slim lock, constant-initialised: a module that is loaded and
// unloaded again and again leaves nothing behind with it (the C++ runtime's
// mutex is made lazily on the heap and never freed). Use with
// std::lock_guard.

#include "fenestra-orvel/src/wrappers/win32/win32.hpp"

namespace fenestra::win32 {

class SrwLock {
public:
    constexpr SrwLock() = default;
    SrwLock(const SrwLock&) = delete;
    SrwLock& operator=(const SrwLock&) = delete;

    void lock() noexcept { AcquireSRWLockExclusive(&lock_); }
    void unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

}  // namespace fenestra::win32
