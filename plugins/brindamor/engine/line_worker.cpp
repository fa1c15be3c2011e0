#include "plugins/brindamor/engine/line_worker.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace brindamor::line_worker {
namespace {

struct Worker {
    std::mutex lifecycle;  // attach / detach
    std::mutex jobs_mutex; // the job list, held while servicing
    std::vector<BackgroundJob*> jobs;
    std::thread thread;
    std::atomic<bool> stop{false};
};

Worker& worker() {
    static Worker* w = new Worker();  // never destroyed: may outlive static destruction order
    return *w;
}

void run(Worker* w) {
    using namespace std::chrono_literals;
    while (!w->stop.load(std::memory_order_acquire)) {
        {
            std::lock_guard<std::mutex> lock(w->jobs_mutex);
            for (BackgroundJob* job : w->jobs) {
                job->service();
            }
        }
        std::this_thread::sleep_for(10ms);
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
    Worker& w = worker();
    std::lock_guard<std::mutex> life(w.lifecycle);
    {
        std::lock_guard<std::mutex> lock(w.jobs_mutex);
        if (std::find(w.jobs.begin(), w.jobs.end(), job) != w.jobs.end()) {
            return;
        }
        w.jobs.push_back(job);
    }
    if (!w.thread.joinable()) {
        w.stop.store(false, std::memory_order_release);
        w.thread = std::thread(run, &w);
    }
}

void detach(BackgroundJob* job) {
    Worker& w = worker();
    std::lock_guard<std::mutex> life(w.lifecycle);
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(w.jobs_mutex);
        const auto it = std::find(w.jobs.begin(), w.jobs.end(), job);
        if (it == w.jobs.end()) {
            return;
        }
        w.jobs.erase(it);
        last = w.jobs.empty();
    }
    if (last && w.thread.joinable()) {
        w.stop.store(true, std::memory_order_release);
        w.thread.join();
    }
}

}  // namespace brindamor::line_worker
