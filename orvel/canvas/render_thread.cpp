/*
 * Runs a FrameRenderer on a thread of its own, so that the code posting frames never waits for
 * drawing. The owner's RenderThread and the thread share one RenderShared: posts fill its single
 * resize and job slots under the lock and wake the thread, which empties them, unlocks and draws.
 * Newer posts replace waiting ones, but texture changes are merged and kept. Progress comes back
 * through the atomic status, and a lost device through the caller's DeviceLostFlag. stop() asks
 * the thread to leave and waits a limited time before detaching it, which works because the thread
 * holds its own reference to the shared state.
 */
#include "orvel/canvas/render_thread.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "orvel/canvas/gpu/vulkan_api.hpp"
#include "orvel/core/log.hpp"
#include "orvel/core/panic.hpp"

#ifdef _WIN32
#include "orvel/core/windows.hpp"
#else
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace orvel::canvas {

namespace {

constexpr std::string_view kLogTarget = "orvel_canvas::render_thread";
// The thread's name: the editor library's, 17 characters (Linux keeps the
// first 15).
constexpr char kThreadName[] = "orvel-canvas-draw";
constexpr auto kShutdownWait = std::chrono::seconds(1);

// Counts the module references held for render threads on Windows; elsewhere nothing changes it
// and it stays zero.
constinit std::atomic<std::size_t> g_module_references{0};

// A lock and a condition variable. On Windows the system's own, which hold
// nothing that an unloaded module would leave behind (the C++ runtime's
// lazily made ones would).
#ifdef _WIN32
class Lock {
public:
    void lock() noexcept { AcquireSRWLockExclusive(&lock_); }
    void unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }
    SRWLOCK* native() noexcept { return &lock_; }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

class Condition {
public:
    // The last argument, 0, means the lock is held exclusively, which matches how Lock takes it.
    void wait(Lock& lock) noexcept { SleepConditionVariableSRW(&cv_, lock.native(), INFINITE, 0); }
    // Waits at most `ms`; spurious wake-ups are the caller's to re-check.
    void wait_for(Lock& lock, std::chrono::milliseconds ms) noexcept {
        // Clamped at 0 because a negative count would wrap when cast: -1 becomes 4294967295, which
        // is INFINITE.
        SleepConditionVariableSRW(&cv_, lock.native(), static_cast<DWORD>(std::max<long long>(ms.count(), 0)), 0);
    }
    void notify_all() noexcept { WakeAllConditionVariable(&cv_); }

private:
    CONDITION_VARIABLE cv_ = CONDITION_VARIABLE_INIT;
};
#else
class Lock {
public:
    void lock() { mutex_.lock(); }
    void unlock() noexcept { mutex_.unlock(); }
    std::mutex& native() noexcept { return mutex_; }

private:
    std::mutex mutex_;
};

class Condition {
public:
    void wait(Lock& lock) {
        // The caller already holds the mutex, so the guard adopts it instead of locking again.
        // release() afterwards leaves it locked for the caller, whose Guard unlocks it; without
        // that it would be unlocked twice.
        std::unique_lock<std::mutex> guard(lock.native(), std::adopt_lock);
        cv_.wait(guard);
        guard.release();
    }
    void wait_for(Lock& lock, std::chrono::milliseconds ms) {
        std::unique_lock<std::mutex> guard(lock.native(), std::adopt_lock);
        cv_.wait_for(guard, ms);
        guard.release();
    }
    void notify_all() noexcept { cv_.notify_all(); }

private:
    std::condition_variable cv_;
};
#endif

class Guard {
public:
    explicit Guard(Lock& lock) : lock_(lock) { lock_.lock(); }
    ~Guard() { lock_.unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    Lock& lock_;
};

}  // namespace

namespace detail {

// The lock covers every field except status, which is atomic and read without it. Each slot holds
// at most one pending item, and wake serves both directions: new work or stop for the thread,
// exited for stop().
struct RenderShared {
    Lock lock;
    Condition wake;
    std::optional<FrameJob> job;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> resize;
    bool stop = false;
    bool exited = false;
    bool lose_device = false;  // simulate_device_loss
    std::atomic<RenderStatus> status{RenderStatus::starting};
};

// What the thread starts with; the thread owns it.
struct ThreadStart {
    // A reference of the thread's own, so a detached thread can still use the state after the
    // RenderThread has dropped it.
    std::shared_ptr<RenderShared> shared;
    RendererFactory factory;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    DeviceLostFlag device_lost;
#ifdef _WIN32
    // A counted reference to the module with this code, given back as the thread ends.
    HMODULE module = nullptr;
#endif
};

struct ThreadHandle {
#ifdef _WIN32
    HANDLE handle = nullptr;
#else
    std::thread thread;
#endif
};

}  // namespace detail

namespace {

using detail::RenderShared;
using detail::ThreadStart;

// The status is left as it is: after a device loss it can still read ready, and only the flag
// tells the owner.
void report_device_loss(const DeviceLostFlag& flag, std::string_view reason) noexcept {
    flag->store(true, std::memory_order_release);
    log::warn(kLogTarget, "the GPU device was lost: {}", reason);
}

// New textures go in before present() because the primitives may use them, and old ones are freed
// after it because this frame may still draw with them.
void render_frame(FrameRenderer& renderer, const FrameJob& job) {
    renderer.begin_frame();
    renderer.set_textures(job.textures.set);
    renderer.present(job.primitives, job.pixels_per_point);
    // Also when the target gave no image: the UI has forgotten these
    // textures, and ids are never reused, so keeping them would only leak.
    renderer.free_textures(job.textures.free);
    renderer.end_frame();
}

// Bumped by simulate_device_loss_everywhere.
constinit std::atomic<std::uint64_t> g_forced_losses{0};

// Creates the renderer, serves the slots until a stop or a failure, then releases the renderer on
// this same thread. Exceptions from the factory and from drawing are caught here, since one
// leaving a thread's entry function would end the process.
void render_thread_main(ThreadStart& start) {
    RenderShared& shared = *start.shared;
    // Taken before the renderer exists, so a forced loss during a slow start still counts against
    // this thread, while threads started later are not affected.
    const std::uint64_t forced_at_start = g_forced_losses.load(std::memory_order_acquire);
    std::unique_ptr<FrameRenderer> renderer;
    try {
        renderer = start.factory(start.width, start.height);
        if (!renderer) {
            throw std::runtime_error("no renderer");
        }
        shared.status.store(RenderStatus::ready, std::memory_order_release);
    } catch (...) {
        // The loop below is skipped without a renderer, so the thread goes straight on to report
        // its exit. The device-lost flag is not raised here, unlike for failures while drawing.
        shared.status.store(RenderStatus::failed, std::memory_order_release);
        log::error(kLogTarget, "GPU initialisation failed ({}); the editor stays blank",
                   panic_message(std::current_exception()));
    }

    bool lost = false;  // a lost device draws nothing more; the window replaces the thread
    while (renderer) {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> resize;
        std::optional<FrameJob> job;
        bool lose = false;
        {
            Guard guard(shared.lock);
            // Rechecked after every wake-up, as waits can end spuriously and a post may have come
            // before the thread began to wait.
            while (!shared.stop && !shared.resize && !shared.job && !shared.lose_device) {
                shared.wake.wait(shared.lock);
            }
            // Stop wins over pending work: a waiting frame is dropped undrawn.
            if (shared.stop) {
                break;
            }
            // Everything pending is moved out at once and the lock released, so posts are not held
            // up while the GPU works.
            resize = std::exchange(shared.resize, std::nullopt);
            job = std::exchange(shared.job, std::nullopt);
            lose = std::exchange(shared.lose_device, false);
        }
        // Forced losses take effect with the next frame, since raising the counter wakes nobody.
        // With 3 at the start and 4 now, a job triggers the loss; a resize alone does not.
        lose = lose || (job && g_forced_losses.load(std::memory_order_acquire) != forced_at_start);
        if (lose && !lost) {
            lost = true;
            report_device_loss(start.device_lost, "simulated device loss");
        }
        // The loop goes on after a loss, taking and discarding posts, until stop() ends it.
        if (lost) {
            continue;
        }
        try {
            // A size with a zero side, as for a minimised window, is ignored and the renderer
            // keeps its last size. The resize comes before the job, so a frame taken in the same
            // pass is drawn at the new size.
            if (resize && resize->first != 0 && resize->second != 0) {
                const std::uint32_t max = renderer->max_dimension();
                // Each side is limited by itself: with a maximum of 4096, a request for 5000 x 300
                // becomes 4096 x 300.
                renderer->resize(std::min(resize->first, max), std::min(resize->second, max));
            }
            if (job) {
                render_frame(*renderer, *job);
            }
        } catch (const gpu::GpuError& e) {
            // Errors other than a device loss end the thread and set the status to failed, but
            // raise the same flag, so the owner has one signal to watch for a rebuild.
            if (!e.device_lost()) {
                start.device_lost->store(true, std::memory_order_release);
                shared.status.store(RenderStatus::failed, std::memory_order_release);
                log::error(kLogTarget, "the render thread failed ({}); flagging a device loss for rebuild", e.what());
                break;
            }
            lost = true;
            report_device_loss(start.device_lost, e.what());
        } catch (...) {
            start.device_lost->store(true, std::memory_order_release);
            shared.status.store(RenderStatus::failed, std::memory_order_release);
            log::error(kLogTarget, "the render thread failed ({}); flagging a device loss for rebuild",
                       panic_message(std::current_exception()));
            break;
        }
    }

    // The GPU objects go before the thread reports its exit: a driver that
    // stalls while they are destroyed then counts against the shutdown's
    // 1 s, instead of blocking the join that follows it.
    try {
        renderer.reset();
    } catch (...) {
        log::error(kLogTarget, "releasing the GPU failed ({})", panic_message(std::current_exception()));
    }
    {
        // Set under the lock, so stop() cannot miss it between testing exited and going to sleep.
        Guard guard(shared.lock);
        shared.exited = true;
    }
    shared.wake.notify_all();
}

void set_thread_name() noexcept {
#ifdef _WIN32
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up at run time because older Windows versions have no SetThreadDescription; the
    // thread then stays unnamed.
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto set = kernel != nullptr
                         ? reinterpret_cast<SetDescription>(
                               reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
                         : nullptr;
    if (set != nullptr) {
        // sizeof counts the terminator, so the copy is 18 characters and ends in a null.
        wchar_t name[sizeof kThreadName];
        for (std::size_t i = 0; i < sizeof kThreadName; ++i) {
            name[i] = static_cast<wchar_t>(kThreadName[i]);
        }
        set(GetCurrentThread(), name);
    }
#else
    // Linux refuses names longer than 15 characters plus the terminator instead of cutting them.
    // Copying 15 into the zeroed array gives "orvel-canvas-dr".
    char name[16] = {};
    std::copy_n(kThreadName, sizeof name - 1, name);
    pthread_setname_np(pthread_self(), name);
#endif
}

#ifdef _WIN32
DWORD WINAPI thread_entry(void* parameter) {
    // Copied out first, as the start block is gone by the time the module is released.
    HMODULE module = static_cast<ThreadStart*>(parameter)->module;
    {
        // The inner scope matters: FreeLibraryAndExitThread does not return, so destructors still
        // waiting at that point would never run.
        std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
        set_thread_name();
        render_thread_main(*start);
    }  // every reference of the thread released
    // Must come before the module is released, because the counter itself lives in the module.
    g_module_references.fetch_sub(1, std::memory_order_acq_rel);
    // Unloads the module when this was its last reference, without
    // returning into it.
    FreeLibraryAndExitThread(module, 0);
    return 0;
}
#endif

}  // namespace

DeviceLostFlag new_device_lost_flag() { return std::make_shared<std::atomic<bool>>(false); }

std::optional<RenderThread> RenderThread::spawn(void* native_window, std::uint32_t width, std::uint32_t height,
                                                DeviceLostFlag device_lost) {
    return spawn_with(window_renderer(native_window), width, height, std::move(device_lost));
}

std::optional<RenderThread> RenderThread::spawn_with(RendererFactory factory, std::uint32_t width,
                                                     std::uint32_t height, DeviceLostFlag device_lost) {
    RenderThread thread;
    thread.shared_ = std::make_shared<RenderShared>();
    thread.thread_ = std::make_unique<detail::ThreadHandle>();
    auto start = std::make_unique<ThreadStart>();
    start->shared = thread.shared_;
    start->factory = std::move(factory);
    start->width = width;
    start->height = height;
    // A caller that passes no flag gets a private one, so the thread can store to it without
    // testing for null.
    start->device_lost = device_lost ? std::move(device_lost) : new_device_lost_flag();
#ifdef _WIN32
    // The address of thread_entry, not a string, picks the module that contains this code. The
    // call also adds a reference, so the module cannot be unloaded while the thread still runs in
    // it.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&thread_entry)), &start->module)) {
        log::error(kLogTarget, "the render thread failed to spawn: GetModuleHandleExW failed with system error {}",
                   GetLastError());
        return std::nullopt;
    }
    // Counted before the thread exists, since a short-lived thread could otherwise subtract first
    // and wrap the count below zero.
    g_module_references.fetch_add(1, std::memory_order_acq_rel);
    const HMODULE module = start->module;
    ThreadStart* raw = start.get();
    thread.thread_->handle = CreateThread(nullptr, 0, &thread_entry, raw, 0, nullptr);
    if (thread.thread_->handle == nullptr) {
        // Read at once, because FreeLibrary may overwrite the last error.
        const DWORD error = GetLastError();
        g_module_references.fetch_sub(1, std::memory_order_acq_rel);
        FreeLibrary(module);
        log::error(kLogTarget, "the render thread failed to spawn: CreateThread failed with system error {}", error);
        return std::nullopt;
    }
    // Given up only after CreateThread has succeeded; until then the unique_ptr still frees the
    // block.
    start.release();  // the thread owns it now
#else
    try {
        thread.thread_->thread = std::thread([start = std::move(start)]() mutable {
            set_thread_name();
            render_thread_main(*start);
            start.reset();
        });
    } catch (const std::exception& e) {
        log::error(kLogTarget, "the render thread failed to spawn: {}", e.what());
        return std::nullopt;
    }
#endif
    return std::optional<RenderThread>(std::move(thread));
}

RenderThread::RenderThread(RenderThread&& other) noexcept
    : shared_(std::move(other.shared_)),
      thread_(std::move(other.thread_)),
      ready_latched_(std::exchange(other.ready_latched_, false)) {}

// The old thread is stopped first, so assigning over a running one can block for the shutdown
// wait.
RenderThread& RenderThread::operator=(RenderThread&& other) noexcept {
    if (this != &other) {
        stop();
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
        ready_latched_ = std::exchange(other.ready_latched_, false);
    }
    return *this;
}

RenderThread::~RenderThread() { stop(); }

// Answers true once, on the first call that finds the thread ready. The latch moves with the
// object, so a move does not repeat the event.
bool RenderThread::take_ready() noexcept {
    if (ready_latched_ || !is_ready()) {
        return false;
    }
    ready_latched_ = true;
    return true;
}

bool RenderThread::is_ready() const noexcept { return status() == RenderStatus::ready; }

// A stopped or moved-from object has no shared state and answers failed.
RenderStatus RenderThread::status() const noexcept {
    return shared_ ? shared_->status.load(std::memory_order_acquire) : RenderStatus::failed;
}

void RenderThread::post_resize(std::uint32_t width, std::uint32_t height) {
    if (!shared_) {
        return;
    }
    {
        Guard guard(shared_->lock);
        // Only the newest size matters, so a resize still waiting is overwritten.
        shared_->resize = std::make_pair(width, height);
    }
    shared_->wake.notify_all();
}

void RenderThread::post_frame(FrameJob job) {
    if (!shared_) {
        return;
    }
    std::optional<FrameJob> replaced;  // its primitives are freed outside the lock
    {
        Guard guard(shared_->lock);
        if (shared_->job) {
            // The waiting job's texture changes come first and the new ones are appended, then the
            // new job takes the merged list. If frame 1 sets a texture and frame 2 replaces it
            // undrawn, frame 2 still uploads that texture before drawing.
            shared_->job->textures.append(std::move(job.textures));
            job.textures = std::move(shared_->job->textures);
            replaced = std::move(shared_->job);
        }
        shared_->job = std::move(job);
    }
    shared_->wake.notify_all();
}

void simulate_device_loss_everywhere() noexcept { g_forced_losses.fetch_add(1, std::memory_order_acq_rel); }

void RenderThread::simulate_device_loss() {
    if (!shared_) {
        return;
    }
    {
        Guard guard(shared_->lock);
        shared_->lose_device = true;
    }
    shared_->wake.notify_all();
}

// Waits up to 1 s for the thread to report its exit, then joins or detaches it. Calling it again
// is harmless: both pointers are empty and it answers joined, even if the first call detached.
RenderShutdown RenderThread::stop() noexcept {
    if (!shared_ || !thread_) {
        shared_.reset();
        thread_.reset();
        return RenderShutdown::joined;
    }
    RenderShared& shared = *shared_;
    bool exited = false;
    {
        Guard guard(shared.lock);
        shared.stop = true;
        // The same condition variable carries the thread's exit report back, so the wait below
        // releases the lock to let the thread see stop.
        shared.wake.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
        while (!shared.exited) {
            // Measured against a fixed deadline, so spurious wake-ups do not extend the wait.
            // Rounding up turns a remaining 0.4 ms into 1 ms; rounding down would give 0 and end
            // the wait early.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            shared.wake.wait_for(shared.lock, left);
        }
        exited = shared.exited;
    }
    RenderShutdown result = RenderShutdown::joined;
    if (exited) {
#ifdef _WIN32
        // The renderer is already gone once exited is set, so only the thread's last steps remain
        // and no time limit is applied.
        WaitForSingleObject(thread_->handle, INFINITE);
        CloseHandle(thread_->handle);
#else
        thread_->thread.join();
#endif
    } else {
        log::warn(kLogTarget, "the render thread did not exit within 1 s (driver stall?); detaching it");
#ifdef _WIN32
        // Closing the handle does not end the thread; it runs on and releases its own references
        // when the driver returns.
        CloseHandle(thread_->handle);
#else
        thread_->thread.detach();
#endif
        result = RenderShutdown::detached;
    }
    thread_.reset();
    shared_.reset();
    return result;
}

// Moves the thread into a local, so the caller's object is left empty whichever result comes back.
RenderShutdown shutdown_render_thread(RenderThread&& thread) {
    RenderThread stopped(std::move(thread));
    return stopped.stop();
}

std::size_t render_thread_module_references() noexcept {
    return g_module_references.load(std::memory_order_acquire);
}

}  // namespace orvel::canvas
