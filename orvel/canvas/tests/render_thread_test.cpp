// The render thread's logic with a fake renderer: merging of undrawn jobs,
// resizes, the ready latch, failures and device losses, and shutdown of a
// healthy and of a stalled thread.

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvel/canvas/gpu/vulkan_api.hpp"
#include "orvel/canvas/render_thread.hpp"
#include "orvel/core/log.hpp"

namespace {

using namespace std::chrono_literals;
using orvel::canvas::DeviceLostFlag;
using orvel::canvas::FrameJob;
using orvel::canvas::FrameRenderer;
using orvel::canvas::ImageDelta;
using orvel::canvas::new_device_lost_flag;
using orvel::canvas::RendererFactory;
using orvel::canvas::RenderShutdown;
using orvel::canvas::RenderStatus;
using orvel::canvas::RenderThread;
using orvel::canvas::TextureId;
using orvel::canvas::UiPrimitives;

// A gate the fake's calls can wait at; opened once, it stays open.
struct Gate {
    // Guards `open`; both `wait` and `release` take it.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;

    // Returns at once if the gate was opened earlier, because the predicate is checked before
    // sleeping. A spurious wake-up goes back to sleep.
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            // The flag changes under the mutex, so a waiter can't test it, find it false and then
            // miss the notification before it sleeps.
            const std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

// What the fake renderer saw, in order, as text: "set 7", "present 2",
// "free 7", "resize 640x480", ... A frame's primitives are recognised by
// their vertex count.
struct Record {
    // Guards `calls` and `destroyed`. The behaviour fields below are read without it, so a test
    // sets them before it spawns the thread.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> calls;
    bool destroyed = false;

    // Set-up behaviour.
    std::shared_ptr<Gate> setup_gate;  // set-up waits here when set
    // The factory throws before it records "setup", so `calls` stays empty.
    bool fail_setup = false;
    // Frame behaviour.
    bool no_image = false;               // present answers false
    bool fail_present = false;           // present throws a plain failure
    // Checked before `fail_present` and `no_image`, so it wins if several are set.
    bool lose_device_on_present = false;  // present throws VK_ERROR_DEVICE_LOST
    std::uint32_t max_dimension = 16384;

    void add(std::string call) {
        {
            const std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
        }
        cv.notify_all();
    }
    // Waits until a call equal to `call` was recorded.
    bool wait_for(const std::string& call, std::chrono::milliseconds timeout = 10s) {
        // Searches the whole history, not just new calls: a call recorded earlier satisfies it at
        // once. To wait for a later frame, a test needs a text that no earlier frame produced.
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] {
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        });
    }
    bool wait_destroyed(std::chrono::milliseconds timeout = 10s) {
        // With a timeout of 0 ms this is a plain query of the flag.
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return destroyed; });
    }
    std::vector<std::string> snapshot() {
        const std::lock_guard lock(mutex);
        return calls;
    }
};

// Turns each call into a line in the shared Record, which outlives the renderer because the test
// holds it too. The render thread destroys the renderer, and the test can still read what it did.
class FakeRenderer final : public FrameRenderer {
public:
    explicit FakeRenderer(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    ~FakeRenderer() override {
        {
            // `record_` is released only after this body ends, so the mutex and condition variable
            // are still alive here.
            const std::lock_guard lock(record_->mutex);
            record_->destroyed = true;
        }
        record_->cv.notify_all();
    }
    std::uint32_t max_dimension() const override { return record_->max_dimension; }
    void resize(std::uint32_t w, std::uint32_t h) override {
        // Records the size exactly as passed in, so any clamping seen in the record was done by
        // the caller.
        record_->add("resize " + std::to_string(w) + "x" + std::to_string(h));
    }
    void begin_frame() override { record_->add("begin"); }
    void set_textures(std::span<const std::pair<TextureId, ImageDelta>> sets) override {
        // An empty span records nothing, which is why frames without texture changes show no "set"
        // line in the expected lists.
        for (const auto& [id, delta] : sets) {
            record_->add("set " + std::to_string(id));
        }
    }
    bool present(const UiPrimitives& primitives, float ppp) override {
        // Both throwing cases leave before anything is recorded, so such a frame shows "begin" but
        // no "present" line.
        if (record_->lose_device_on_present) {
            throw orvel::canvas::gpu::GpuError("vkQueueSubmit failed", VK_ERROR_DEVICE_LOST);
        }
        if (record_->fail_present) {
            throw std::runtime_error("renderer broke");
        }
        if (record_->no_image) {
            record_->add("no image");
            return false;
        }
        // The scale is written as tenths in an integer: 5 vertices at 2.0 pixels per point give
        // "present 5 @20".
        record_->add("present " + std::to_string(primitives.vertices.size()) + " @" +
                     std::to_string(static_cast<int>(ppp * 10)));
        return true;
    }
    void free_textures(std::span<const TextureId> ids) override {
        for (const TextureId id : ids) {
            record_->add("free " + std::to_string(id));
        }
    }
    void end_frame() override { record_->add("end"); }

private:
    std::shared_ptr<Record> record_;
};

// The returned function holds its own reference to the record, so it stays valid even if a stalled
// thread uses it after the test let go of the handle.
RendererFactory fake_factory(const std::shared_ptr<Record>& record) {
    return [record](std::uint32_t w, std::uint32_t h) -> std::unique_ptr<FrameRenderer> {
        // The gate comes first: while it is closed, set-up neither fails nor records anything.
        if (record->setup_gate) {
            record->setup_gate->wait();
        }
        if (record->fail_setup) {
            throw std::runtime_error("no adapter");
        }
        record->add("setup " + std::to_string(w) + "x" + std::to_string(h));
        return std::make_unique<FakeRenderer>(record);
    };
}

// A job whose primitives have `vertices` vertices, with texture changes.
FrameJob job(std::size_t vertices, std::vector<TextureId> sets, std::vector<TextureId> frees, float ppp = 1.0f) {
    FrameJob j;
    for (const TextureId id : sets) {
        // One opaque black pixel with no position, so the delta is a whole 1 x 1 texture. The fake
        // records only the id.
        j.textures.set.emplace_back(id, ImageDelta{1, 1, std::nullopt, {0, 0, 0, 255}});
    }
    j.textures.free = std::move(frees);
    j.primitives.vertices.resize(vertices);
    j.pixels_per_point = ppp;
    return j;
}

// Polls every millisecond, for conditions such as the thread's status or the loss flag that have
// no condition variable here. The condition is tested at least once, even with a zero timeout.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Captures the log lines of the render thread's target.
struct LogCapture {
    // The sink is a static function without an object, so the lines it collects are static too and
    // shared by the tests in this file.
    static inline std::mutex mutex;
    static inline std::vector<std::string> lines;
    orvel::log::Sink previous;

    LogCapture() {
        const std::lock_guard lock(mutex);
        // Drops lines left by an earlier test, which `contains` would otherwise find.
        lines.clear();
        previous = orvel::log::set_sink(&sink);
    }
    ~LogCapture() { orvel::log::set_sink(previous); }
    static void sink(orvel::log::Level level, std::string_view target, std::string_view message) {
        const std::lock_guard lock(mutex);
        // Builds "LEVEL target: message", the form the expectations search for. It runs on
        // whichever thread logs, hence the lock.
        lines.push_back(std::string(orvel::log::level_name(level)) + " " + std::string(target) + ": " +
                        std::string(message));
    }
    static bool contains(const std::string& part) {
        const std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

// `thread` is declared last and so destroyed first, while the test's references to the record and
// the loss flag are still held.
struct Spawned {
    std::shared_ptr<Record> record = std::make_shared<Record>();
    DeviceLostFlag lost = new_device_lost_flag();
    std::optional<RenderThread> thread;

    void spawn(std::uint32_t w = 800, std::uint32_t h = 600) {
        thread = RenderThread::spawn_with(fake_factory(record), w, h, lost);
        // A fatal assertion leaves only this helper; the calling test goes on to its next
        // statement.
        ASSERT_TRUE(thread.has_value());
    }
    void wait_ready() {
        // Also ends when set-up failed, since it waits only for `starting` to pass. Tests that
        // need a working renderer check the status or go on to draw.
        ASSERT_TRUE(wait_until([&] { return thread->status() != RenderStatus::starting; }));
    }
};

TEST(RenderThreadJobs, UndrawnJobIsReplacedKeepingTheTextureChangesOfBoth) {
    Spawned s;
    s.record->setup_gate = std::make_shared<Gate>();
    s.spawn();
    // Both posted while the thread is still setting up: it wakes to one job.
    s.thread->post_frame(job(3, {10, 11}, {1}));
    s.thread->post_frame(job(5, {12}, {2, 3}, 2.0f));
    s.record->setup_gate->release();
    // Shutdown is asked for only after the frame has ended, so it can't overtake the pending job.
    ASSERT_TRUE(s.record->wait_for("end"));
    ASSERT_EQ(shutdown_render_thread(std::move(*s.thread)), RenderShutdown::joined);
    // The 3-vertex frame is never presented. Primitives and scale come from the second job (5
    // vertices, 2.0), while sets 10, 11 and 12 and frees 1, 2 and 3 are joined in posting order.
    const std::vector<std::string> want = {"setup 800x600", "begin",  "set 10", "set 11", "set 12",
                                           "present 5 @20", "free 1", "free 2", "free 3", "end"};
    EXPECT_EQ(s.record->snapshot(), want);
}

TEST(RenderThreadJobs, FramesAfterTheFirstAreDrawnInTurn) {
    Spawned s;
    s.spawn();
    s.thread->post_frame(job(1, {20}, {}));
    // The first job must have been taken before the second is posted, or the two could merge into
    // one frame.
    ASSERT_TRUE(s.record->wait_for("present 1 @10"));
    s.thread->post_frame(job(2, {}, {20}));
    // Waiting for "end" would match the first frame. The second frame's own "end" is certain to be
    // recorded once shutdown has joined the thread.
    ASSERT_TRUE(s.record->wait_for("free 20"));
    shutdown_render_thread(std::move(*s.thread));
    const std::vector<std::string> want = {"setup 800x600", "begin", "set 20", "present 1 @10", "end",
                                           "begin",         "present 2 @10", "free 20", "end"};
    EXPECT_EQ(s.record->snapshot(), want);
}

TEST(RenderThreadJobs, TexturesOfAFrameWithoutImageAreStillFreed) {
    Spawned s;
    // `present` answers false, yet the frees and `end_frame` must still follow; otherwise textures
    // 31 and 32 would stay allocated.
    s.record->no_image = true;
    s.spawn();
    s.thread->post_frame(job(4, {30}, {31, 32}));
    ASSERT_TRUE(s.record->wait_for("end"));
    shutdown_render_thread(std::move(*s.thread));
    const std::vector<std::string> want = {"setup 800x600", "begin",   "set 30", "no image",
                                           "free 31",       "free 32", "end"};
    EXPECT_EQ(s.record->snapshot(), want);
}

TEST(RenderThreadResize, ZeroSideIsTakenButNotAppliedAndLargeSidesAreClamped) {
    Spawned s;
    s.record->max_dimension = 4096;
    s.spawn();
    s.wait_ready();
    // Each case posts a resize and a frame; the frame shows that the thread
    // took the resize before it.
    struct Case {
        std::uint32_t w, h;
        const char* applied;  // null: not applied
    };
    // With a limit of 4096 each side is clamped on its own, without keeping the aspect ratio: 5000
    // x 300 becomes 4096 x 300. A zero in either side leaves no "resize" line.
    const Case cases[] = {
        {0, 500, nullptr},
        {500, 0, nullptr},
        {640, 480, "resize 640x480"},
        {5000, 300, "resize 4096x300"},
        {300, 70000, "resize 300x4096"},
    };
    // Serves as the vertex count and so names the frame: 100 to 104 give each case a distinct
    // "present" text to wait for.
    std::size_t frame = 100;
    std::vector<std::string> want = {"setup 800x600"};
    for (const Case& c : cases) {
        s.thread->post_resize(c.w, c.h);
        s.thread->post_frame(job(frame, {}, {}));
        // Waiting here keeps the next case's resize and frame from replacing this one's.
        ASSERT_TRUE(s.record->wait_for("present " + std::to_string(frame) + " @10"));
        if (c.applied != nullptr) {
            want.emplace_back(c.applied);
        }
        want.insert(want.end(), {"begin", "present " + std::to_string(frame) + " @10", "end"});
        ++frame;
    }
    shutdown_render_thread(std::move(*s.thread));
    EXPECT_EQ(s.record->snapshot(), want);
}

TEST(RenderThreadResize, OnlyTheNewestPendingSizeIsApplied) {
    Spawned s;
    s.record->setup_gate = std::make_shared<Gate>();
    s.spawn();
    // Both sizes arrive while set-up is held at the gate, so 100 x 100 is overwritten before the
    // thread looks. Set-up itself still uses the 800 x 600 given at spawn.
    s.thread->post_resize(100, 100);
    s.thread->post_resize(200, 150);
    s.record->setup_gate->release();
    ASSERT_TRUE(s.record->wait_for("resize 200x150"));
    shutdown_render_thread(std::move(*s.thread));
    EXPECT_EQ(s.record->snapshot(), (std::vector<std::string>{"setup 800x600", "resize 200x150"}));
}

TEST(RenderThreadStatus, TakeReadyAnswersTrueOnce) {
    Spawned s;
    s.record->setup_gate = std::make_shared<Gate>();
    s.spawn();
    // Certain rather than a race, because the closed gate holds set-up.
    EXPECT_EQ(s.thread->status(), RenderStatus::starting);
    EXPECT_FALSE(s.thread->is_ready());
    EXPECT_FALSE(s.thread->take_ready());  // not ready yet: nothing latched
    s.record->setup_gate->release();
    s.wait_ready();
    EXPECT_TRUE(s.thread->is_ready());
    EXPECT_TRUE(s.thread->take_ready());
    // `take_ready` uses up its answer, while `is_ready` below keeps reporting the state.
    EXPECT_FALSE(s.thread->take_ready());
    EXPECT_FALSE(s.thread->take_ready());
    EXPECT_TRUE(s.thread->is_ready());
    EXPECT_EQ(shutdown_render_thread(std::move(*s.thread)), RenderShutdown::joined);
}

TEST(RenderThreadStatus, SetupFailureLeavesTheEditorBlankWithoutFlaggingALoss) {
    // Declared before `Spawned` and so destroyed after it: lines logged while the thread is being
    // stopped are still captured.
    const LogCapture log;
    Spawned s;
    s.record->fail_setup = true;
    s.spawn();
    s.wait_ready();
    EXPECT_EQ(s.thread->status(), RenderStatus::failed);
    EXPECT_FALSE(s.thread->take_ready());
    // The loss flag is for a device that worked and then went away; a failed set-up shows only in
    // the status and the log.
    EXPECT_FALSE(s.lost->load());
    s.thread->post_frame(job(1, {1}, {}));  // harmless: nobody draws it
    EXPECT_EQ(shutdown_render_thread(std::move(*s.thread)), RenderShutdown::joined);
    EXPECT_TRUE(LogCapture::contains("ERROR orvel_canvas::render_thread: GPU initialisation failed (no adapter)"));
}

TEST(RenderThreadStatus, FailureInTheLoopFlagsADeviceLossAndEndsTheThread) {
    const LogCapture log;
    Spawned s;
    s.record->fail_present = true;
    s.spawn();
    s.wait_ready();
    s.thread->post_frame(job(1, {}, {}));
    ASSERT_TRUE(wait_until([&] { return s.thread->status() == RenderStatus::failed; }));
    // Read without waiting, so this relies on the thread raising the flag before it publishes
    // `failed`.
    EXPECT_TRUE(s.lost->load());
    ASSERT_TRUE(s.record->wait_destroyed());  // GPU objects released
    EXPECT_EQ(shutdown_render_thread(std::move(*s.thread)), RenderShutdown::joined);
    EXPECT_TRUE(LogCapture::contains("renderer broke"));
}

TEST(RenderThreadStatus, DeviceLossOnlySetsTheFlagAndTheThreadKeepsRunning) {
    const LogCapture log;
    Spawned s;
    s.record->lose_device_on_present = true;
    s.spawn();
    s.wait_ready();
    s.thread->post_frame(job(1, {}, {}));
    ASSERT_TRUE(wait_until([&] { return s.lost->load(); }));
    // Unlike the plain failure above, a lost device does not end the loop: the status stays
    // `ready` and the renderer stays alive.
    EXPECT_EQ(s.thread->status(), RenderStatus::ready);
    s.thread->post_frame(job(2, {}, {}));  // dropped: the device is gone
    // Nothing signals that a job was dropped, so the thread simply gets some time to take it.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(s.record->wait_destroyed(0ms));
    EXPECT_EQ(shutdown_render_thread(std::move(*s.thread)), RenderShutdown::joined);
    // Read without the mutex because the thread has been joined. The single "begin" belongs to the
    // first job; the second never reached the renderer.
    EXPECT_EQ(std::count(s.record->calls.begin(), s.record->calls.end(), "begin"), 1);
    EXPECT_TRUE(LogCapture::contains("WARN orvel_canvas::render_thread: the GPU device was lost: vkQueueSubmit failed"));
}

TEST(RenderThreadStatus, SimulatedDeviceLossIsReportedThroughTheFlag) {
    Spawned s;
    s.spawn();
    s.wait_ready();
    EXPECT_FALSE(s.lost->load());
    // No failure is configured in the fake, so the flag can only come from this request.
    s.thread->simulate_device_loss();
    ASSERT_TRUE(wait_until([&] { return s.lost->load(); }));
    EXPECT_EQ(shutdown_render_thread(std::move(*s.thread)), RenderShutdown::joined);
}

TEST(RenderThreadShutdown, HealthyThreadIsJoinedAndReleasesItsRenderer) {
    Spawned s;
    s.spawn();
    s.wait_ready();
    EXPECT_EQ(shutdown_render_thread(std::move(*s.thread)), RenderShutdown::joined);
    // Checked without a wait or a lock: a joined thread has already destroyed its renderer.
    EXPECT_TRUE(s.record->destroyed);
    EXPECT_EQ(orvel::canvas::render_thread_module_references(), 0u);
}

TEST(RenderThreadShutdown, DroppingTheHandleStopsTheThread) {
    Spawned s;
    s.spawn();
    s.wait_ready();
    // Destroying the handle must itself wait for the thread, since the next line expects the
    // renderer to be gone already.
    s.thread.reset();
    EXPECT_TRUE(s.record->destroyed);
}

TEST(RenderThreadShutdown, StalledThreadIsDetachedAfterAboutOneSecond) {
    const LogCapture log;
    Spawned s;
    // Set-up never finishes while the test runs: a driver stuck in a call.
    s.record->setup_gate = std::make_shared<Gate>();
    s.spawn();
#ifdef _WIN32
    // The thread holds its module from the start.
    EXPECT_EQ(orvel::canvas::render_thread_module_references(), 1u);
#endif
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(shutdown_render_thread(std::move(*s.thread)), RenderShutdown::detached);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that shutdown really waited for the stalled thread; the wide upper one
    // leaves room for a slow machine.
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 5s);
    EXPECT_TRUE(LogCapture::contains("WARN orvel_canvas::render_thread: the render thread did not exit within 1 s"));
#ifdef _WIN32
    // Detached, it still holds the module: an unload now cannot free the
    // code it runs.
    EXPECT_EQ(orvel::canvas::render_thread_module_references(), 1u);
#endif

    // Unstuck, the thread finishes on its own and lets go of the module.
    s.record->setup_gate->release();
    // The handle is gone by now, so the record is the only way to see the detached thread create
    // its renderer, notice the shutdown and destroy it.
    ASSERT_TRUE(s.record->wait_destroyed());
    // Polled, because the module reference may be dropped a little after the renderer's destructor
    // has signalled.
    EXPECT_TRUE(wait_until([] { return orvel::canvas::render_thread_module_references() == 0; }));
}

}  // namespace
