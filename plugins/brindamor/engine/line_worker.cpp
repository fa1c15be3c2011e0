#include "plugins/brindamor/engine/line_worker.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "orvel/core/spin_lock.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace brindamor::line_worker {
namespace {

struct Worker;
void run(Worker* w);

// The worker's thread. On Windows a system thread: the static runtime's
// threads keep records that a module unload would leave behind.
class WorkerThread {
public:
    bool joinable() const { return started_; }
    void start(Worker* w) {
#if defined(_WIN32)
        handle_ = CreateThread(nullptr, 0, &entry, w, 0, nullptr);
        if (handle_ == nullptr) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateThread");
        }
#else
        thread_ = std::thread(run, w);
#endif
        started_ = true;
    }
    void join() {
#if defined(_WIN32)
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(handle_);
        handle_ = nullptr;
#else
        thread_.join();
#endif
        started_ = false;
    }

private:
#if defined(_WIN32)
    static DWORD WINAPI entry(void* w) {
        run(static_cast<Worker*>(w));
        return 0;
    }
    HANDLE handle_ = nullptr;
#else
    std::thread thread_;
#endif
    bool started_ = false;
};

struct Worker {
    // The job list, held while servicing. Not a std::mutex: with the static
    // Windows runtime its lazily made lock outlives the mutex.
    orvel::SpinLock jobs_mutex;
    std::vector<BackgroundJob*> jobs;
    WorkerThread thread;
    std::atomic<bool> stop{false};
};

// The worker exists only while a job is attached, so that a module unloaded
// with no instance left has nothing of it on the heap. The lock guarding it
// needs no construction or destruction of its own.
constinit orvel::SpinLock g_lifecycle;
Worker* g_worker = nullptr;

void run(Worker* w) {
    using namespace std::chrono_literals;
    while (!w->stop.load(std::memory_order_acquire)) {
        {
            std::lock_guard<orvel::SpinLock> lock(w->jobs_mutex);
            for (BackgroundJob* job : w->jobs) {
                job->service();
            }
        }
#if defined(_WIN32)
        Sleep(10);  // no runtime call that would make a thread record for it
#else
        std::this_thread::sleep_for(10ms);
#endif
    }
}

std::atomic<std::uint64_t> g_line_limit{0};

}  // namespace

void set_line_limit_for_testing(std::uint64_t bytes) { g_line_limit.store(bytes, std::memory_order_relaxed); }

bool line_fits_limit(std::uint64_t frames, std::uint64_t bytes_per_frame) {
    const std::uint64_t limit = g_line_limit.load(std::memory_order_relaxed);
    return limit == 0 || frames <= limit / bytes_per_frame;
}

void attach(BackgroundJob* job) {
    std::lock_guard<orvel::SpinLock> life(g_lifecycle);
    if (g_worker == nullptr) {
        g_worker = new Worker();
    }
    Worker& w = *g_worker;
    {
        std::lock_guard<orvel::SpinLock> lock(w.jobs_mutex);
        if (std::find(w.jobs.begin(), w.jobs.end(), job) != w.jobs.end()) {
            return;
        }
        w.jobs.push_back(job);
    }
    if (!w.thread.joinable()) {
        w.stop.store(false, std::memory_order_release);
        w.thread.start(&w);
    }
}

void detach(BackgroundJob* job) {
    std::lock_guard<orvel::SpinLock> life(g_lifecycle);
    if (g_worker == nullptr) {
        return;
    }
    Worker& w = *g_worker;
    {
        std::lock_guard<orvel::SpinLock> lock(w.jobs_mutex);
        const auto it = std::find(w.jobs.begin(), w.jobs.end(), job);
        if (it == w.jobs.end()) {
            return;
        }
        w.jobs.erase(it);
        if (!w.jobs.empty()) {
            return;
        }
    }
    if (w.thread.joinable()) {
        w.stop.store(true, std::memory_order_release);
        w.thread.join();
    }
    delete g_worker;
    g_worker = nullptr;
}

}  // namespace brindamor::line_worker
