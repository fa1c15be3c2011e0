/*
 * Gives each plug-in instance a periodic timer whose ticks call host_call_done for it. On Windows
 * this is a thread timer, and the tick finds its instance by timer id through the registry.
 * Elsewhere it is a RestartTimer registered with the host's run loop, taken from the host context
 * if that offers one and otherwise from a view's frame. An instance holds its own references to
 * loop and timer until stop_restart_timer gives them back.
 */
#include "orvel/vst3/shim/restart.hpp"

#include <new>

#include "orvel/vst3/shim/entry.hpp"
#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/instance.hpp"

#include "orvel/core/windows.hpp"

namespace orvel::vst3::shim {

namespace {

// Owns one reference to the loop, released when set_host_context replaces it.
constinit std::atomic<abi::Linux::IRunLoop*> g_run_loop{nullptr};

#if defined(_WIN32)
void CALLBACK restart_flush_timer(HWND, UINT, UINT_PTR id, DWORD) {
    const std::uintptr_t timer = static_cast<std::uintptr_t>(id);
    // A tick already queued when KillTimer ran can still arrive. The search then finds no instance
    // with that id, and the tick is ignored.
    InstanceCore* core = registry_find_if([timer](InstanceCore& c) { return c.timer_id == timer; });
    if (core != nullptr) {
        host_call_done(*core);
    }
}
#endif

}  // namespace

// [any thread] [any state]
abi::tresult ORVEL_VST3_API RestartTimer::queryInterface(const abi::TUID iid, void** obj) noexcept {
    return com_result<Thread::any>("ITimerHandler::queryInterface", check().out(obj), abi::kInvalidArgument,
                                   [&](const Call&) {
        if (abi::FUnknown::iid.matches(iid) || abi::Linux::ITimerHandler::iid.matches(iid)) {
            addRef();
            *obj = static_cast<abi::Linux::ITimerHandler*>(this);
            return abi::kResultOk;
        }
        return abi::kNoInterface;
    });
}

// [any thread] [any state]
abi::uint32 ORVEL_VST3_API RestartTimer::addRef() noexcept {
    return com_value<Thread::any>("ITimerHandler::addRef", 0,
                                  [&] { return count_.fetch_add(1, std::memory_order_relaxed) + 1; });
}

// [any thread] [any state]
abi::uint32 ORVEL_VST3_API RestartTimer::release() noexcept {
    return com_value<Thread::any>("ITimerHandler::release", 0, [&] {
        // acq_rel makes the other threads' last writes visible before the delete. The count is
        // kept in a local because the object may be gone by the return.
        const abi::uint32 left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    });
}

// [UI thread] [any state]
void ORVEL_VST3_API RestartTimer::onTimer() noexcept {
    com_void("ITimerHandler::onTimer", [&] {
        // Null once the timer is cut off from its instance, so a late tick does nothing.
        if (InstanceCore* core = core_.load(std::memory_order_acquire)) {
            host_call_done(*core);
        }
    });
}

namespace {

#if !defined(_WIN32)
// Registers the instance's timer with `loop` (which it keeps a reference
// to); false when the loop refused it.
bool start_timer_on(InstanceCore& core, abi::Linux::IRunLoop* loop) noexcept {
    auto* timer = new (std::nothrow) RestartTimer(&core);
    if (timer == nullptr) {
        return false;
    }
    if (!abi::is_ok(loop->registerTimer(timer, kRestartFlushMs))) {
        timer->detach();
        timer->release();
        return false;
    }
    // Taken only after registration succeeded, so a failure leaves the instance unchanged.
    loop->addRef();
    core.run_loop = loop;
    core.run_loop_timer = timer;
    return true;
}
#endif

}  // namespace

void start_restart_timer(InstanceCore& core) noexcept {
#if defined(_WIN32)
    // Without a window, SetTimer chooses the id and ticks arrive through the calling thread's
    // message loop. Failure gives 0, which stop_restart_timer reads as no timer.
    core.timer_id = static_cast<std::uintptr_t>(SetTimer(nullptr, 0, kRestartFlushMs, restart_flush_timer));
#else
    if (abi::Linux::IRunLoop* loop = g_run_loop.load(std::memory_order_acquire)) {
        start_timer_on(core, loop);
    }
#endif
}

void view_frame_changed(InstanceCore& core, ShimView* view, abi::FUnknown* frame) noexcept {
#if defined(_WIN32)
    (void)core;
    (void)view;
    (void)frame;
#else
    // This view's frame supplied the loop, so the timer must leave it before the frame goes. A
    // timer on the global loop has no view recorded and keeps running.
    if (view != nullptr && core.run_loop_view == view) {
        stop_restart_timer(core);
        core.run_loop_view = nullptr;
    }
    if (frame == nullptr || core.run_loop_timer != nullptr) {
        return;
    }
    void* found = nullptr;
    if (!abi::is_ok(frame->queryInterface(abi::Linux::IRunLoop::iid.data(), &found)) || found == nullptr) {
        return;
    }
    auto* loop = static_cast<abi::Linux::IRunLoop*>(found);
    if (start_timer_on(core, loop)) {
        core.run_loop_view = view;
    }
    // Gives back the reference from queryInterface; start_timer_on took its own if it succeeded.
    loop->release();
#endif
}

void stop_restart_timer(InstanceCore& core) noexcept {
#if defined(_WIN32)
    if (core.timer_id != 0) {
        KillTimer(nullptr, static_cast<UINT_PTR>(core.timer_id));
        core.timer_id = 0;
    }
#else
    if (core.run_loop_timer != nullptr) {
        // Detached first, so a tick during unregistration cannot reach the instance. The loop is
        // released last because unregisterTimer still needs it.
        core.run_loop_timer->detach();
        if (core.run_loop != nullptr) {
            core.run_loop->unregisterTimer(core.run_loop_timer);
        }
        core.run_loop_timer->release();
        core.run_loop_timer = nullptr;
    }
    if (core.run_loop != nullptr) {
        core.run_loop->release();
        core.run_loop = nullptr;
    }
#endif
}

void set_host_context(abi::FUnknown* context) noexcept {
#if defined(_WIN32)
    (void)context;
#else
    abi::Linux::IRunLoop* loop = nullptr;
    if (context != nullptr) {
        void* found = nullptr;
        if (abi::is_ok(context->queryInterface(abi::Linux::IRunLoop::iid.data(), &found)) && found != nullptr) {
            loop = static_cast<abi::Linux::IRunLoop*>(found);
        }
    }
    // The reference from queryInterface moves into the global. A null context, or one without a
    // run loop, clears it.
    if (abi::Linux::IRunLoop* old = g_run_loop.exchange(loop, std::memory_order_acq_rel)) {
        old->release();
    }
#endif
}

// Adds no reference, so a caller that keeps the pointer must take its own.
abi::Linux::IRunLoop* host_run_loop() noexcept { return g_run_loop.load(std::memory_order_acquire); }

}  // namespace orvel::vst3::shim
