#pragma once
// Delivery of the restart requests that the audio side posts: a 30 ms timer
// per instance on the host's UI thread (a Win32 thread timer on Windows; on
// Linux a timer of the host's run loop when the factory or the view's frame
// offers one), and the flushes at the end of the host calls that take a
// call back (host_call_done).

#include <atomic>

#include "orvel/vst3/abi/abi.hpp"

namespace orvel::vst3::shim {

struct InstanceCore;

inline constexpr unsigned kRestartFlushMs = 30;

// The timer handler registered with the host's run loop; it holds its core
// until the instance's teardown detaches it.
class RestartTimer final : public abi::Linux::ITimerHandler {
public:
    explicit RestartTimer(InstanceCore* core) : core_(core) {}

    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) noexcept override;
    abi::uint32 ORVEL_VST3_API addRef() noexcept override;
    abi::uint32 ORVEL_VST3_API release() noexcept override;
    void ORVEL_VST3_API onTimer() noexcept override;

    void detach() { core_.store(nullptr, std::memory_order_release); }

private:
    std::atomic<abi::uint32> count_{1};
    std::atomic<InstanceCore*> core_;
};

// Starts the instance's timer (createInstance); nothing without a way to
// run one.
void start_restart_timer(InstanceCore& core) noexcept;
// Stops and forgets it (teardown).
void stop_restart_timer(InstanceCore& core) noexcept;

class ShimView;

// Linux: the frame that `view` was given (null: taken away, or the view is
// going). A frame that offers the host's run loop carries the instance's
// timer when it has none; the timer goes with that frame. Nothing on
// Windows, whose thread timer needs no frame.
void view_frame_changed(InstanceCore& core, ShimView* view, abi::FUnknown* frame) noexcept;

// The factory's host context: on Linux its run loop (queried as
// Linux::IRunLoop, one counted reference kept) serves the timers of the
// instances created from then on. Ignored on Windows. Null drops it.
void set_host_context(abi::FUnknown* context) noexcept;
// The run loop kept now, or null.
abi::Linux::IRunLoop* host_run_loop() noexcept;

}  // namespace orvel::vst3::shim
