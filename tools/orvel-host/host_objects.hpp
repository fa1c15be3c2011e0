#pragma once
// The host objects a plug-in talks to outside the processing block: the
// component handler (edits and restart requests), the host application (the
// context of initialize and of the factory), its run loop and the view's
// frame.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvel/vst3/abi/controller.hpp"
#include "orvel/vst3/abi/host.hpp"
#include "orvel/vst3/abi/view.hpp"
#include "tools/orvel-host/com.hpp"

namespace orvel::host {

// IComponentHandler and IComponentHandler2: records every call and the
// faults of the caller (a call from a thread other than the one that made the
// handler, an edit outside beginEdit/endEdit). With an echo target, each
// performEdit is answered by setParamNormalized of the same value on it, as
// hosts do.
class ComponentHandler final : public abi::IComponentHandler, public abi::IComponentHandler2 {
    ORVEL_HOST_REFCOUNTED(ComponentHandler);

public:
    enum class Call { begin_edit, perform_edit, end_edit, restart, set_dirty, request_open_editor,
                      start_group_edit, finish_group_edit };

    struct Record {
        Call call;
        abi::ParamID id = 0;         // edits
        abi::ParamValue value = 0;   // performEdit
        abi::int32 flags = 0;        // restartComponent; setDirty (0/1)
    };

    ComponentHandler();

    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override;

    abi::tresult ORVEL_VST3_API beginEdit(abi::ParamID id) override;
    abi::tresult ORVEL_VST3_API performEdit(abi::ParamID id, abi::ParamValue valueNormalized) override;
    abi::tresult ORVEL_VST3_API endEdit(abi::ParamID id) override;
    abi::tresult ORVEL_VST3_API restartComponent(abi::int32 flags) override;

    abi::tresult ORVEL_VST3_API setDirty(abi::TBool state) override;
    abi::tresult ORVEL_VST3_API requestOpenEditor(abi::FIDString name) override;
    abi::tresult ORVEL_VST3_API startGroupEdit() override;
    abi::tresult ORVEL_VST3_API finishGroupEdit() override;

    // No reference is kept; clear it before the controller goes away.
    void set_echo_target(abi::IEditController* controller) noexcept;

    std::vector<Record> records() const;
    // How many calls of one kind were recorded.
    std::size_t count(Call call) const;
    // Every restart flag received, ORed.
    abi::int32 restart_flags() const;
    int restart_count() const;
    // Descriptions of the caller's faults, in order.
    std::vector<std::string> faults() const;

private:
    ~ComponentHandler() = default;

    void record(const Record& r, const char* call);
    void fault(std::string text);

    const std::thread::id owner_thread_;
    mutable std::mutex mutex_;
    std::vector<Record> records_;
    std::vector<std::string> faults_;
    std::vector<abi::ParamID> open_edits_;
    abi::IEditController* echo_target_ = nullptr;
};

// Linux::IRunLoop: timers and file-descriptor handlers that the host's UI
// thread services in pump(). Registered handlers are kept with a reference.
class RunLoop final : public abi::Linux::IRunLoop {
    ORVEL_HOST_REFCOUNTED(RunLoop);

public:
    using Clock = std::chrono::steady_clock;

    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override;

    abi::tresult ORVEL_VST3_API registerEventHandler(abi::Linux::IEventHandler* handler,
                                                     abi::Linux::FileDescriptor fd) override;
    abi::tresult ORVEL_VST3_API unregisterEventHandler(abi::Linux::IEventHandler* handler) override;
    // A null handler or a 0 ms interval: kInvalidArgument.
    abi::tresult ORVEL_VST3_API registerTimer(abi::Linux::ITimerHandler* handler,
                                              abi::Linux::TimerInterval milliseconds) override;
    // kResultFalse for a handler that has no timer.
    abi::tresult ORVEL_VST3_API unregisterTimer(abi::Linux::ITimerHandler* handler) override;

    // Fires every timer that is due at `now` (once, however late) and, on
    // Linux, the handlers of readable descriptors. Handlers may register and
    // unregister from inside their call.
    void pump(Clock::time_point now);

    std::size_t timer_count() const;
    std::size_t event_handler_count() const;
    // Releases every handler still registered.
    void clear();

private:
    ~RunLoop() = default;

    struct Timer {
        ComPtr<abi::Linux::ITimerHandler> handler;
        Clock::duration interval;
        Clock::time_point due;
    };
    struct FdHandler {
        ComPtr<abi::Linux::IEventHandler> handler;
        abi::Linux::FileDescriptor fd;
    };

    mutable std::mutex mutex_;
    std::vector<Timer> timers_;
    std::vector<FdHandler> fd_handlers_;
};

// IHostApplication, the context given to initialize and setHostContext. On
// Linux it also answers Linux::IRunLoop (its run loop), unless made without
// timers.
class HostApplication final : public abi::IHostApplication {
    ORVEL_HOST_REFCOUNTED(HostApplication);

public:
    static constexpr char16_t kName[] = u"orvel-host";

    // `timers` false: a host that offers no run loop and whose UI thread
    // services no timers (on Windows it dispatches no messages, so thread
    // timers never fire); the plug-in has only the host's calls.
    explicit HostApplication(bool timers = true);

    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override;
    abi::tresult ORVEL_VST3_API getName(abi::String128 name) override;
    // The host creates no objects for plug-ins: *obj null, kNoInterface.
    abi::tresult ORVEL_VST3_API createInstance(abi::TUID cid, abi::TUID iid, void** obj) override;

    RunLoop& run_loop() noexcept { return *run_loop_; }
    // The run loop as offered to the plug-in (for a view's frame): null when
    // none is offered.
    ComPtr<RunLoop> offered_run_loop() const;
    bool services_timers() const noexcept { return timers_; }

    // What the UI thread does between its calls: fires due run-loop timers
    // and, on Windows, dispatches the thread's messages (the plug-in's
    // thread timers arrive that way). Nothing for a host without timers.
    void pump_ui();

private:
    ~HostApplication() = default;

    ComPtr<RunLoop> run_loop_;
    bool timers_ = true;
};

// IPlugFrame: records resize requests and accepts them; on Linux it also
// answers the host's run loop. With a follower, each request is also handed
// to it (outside the frame's lock), as a host resizes its window to it; the
// follower's answer is the request's.
class PlugFrame final : public abi::IPlugFrame {
    ORVEL_HOST_REFCOUNTED(PlugFrame);

public:
    using Follower = std::function<abi::tresult(abi::IPlugView* view, const abi::ViewRect& size)>;

    explicit PlugFrame(ComPtr<RunLoop> run_loop, Follower follower = {})
        : run_loop_(std::move(run_loop)), follower_(std::move(follower)) {}

    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override;
    abi::tresult ORVEL_VST3_API resizeView(abi::IPlugView* view, abi::ViewRect* newSize) override;

    std::vector<abi::ViewRect> resize_requests() const;

private:
    ~PlugFrame() = default;

    ComPtr<RunLoop> run_loop_;
    Follower follower_;
    mutable std::mutex mutex_;
    std::vector<abi::ViewRect> requests_;
};

// Whether Linux::IRunLoop is offered (Linux hosts offer it; Windows hosts do not).
inline constexpr bool kOffersRunLoop = !abi::kComCompatible;

}  // namespace orvel::host
