/*
 * Gives the plug-in the host side of its COM conversations and keeps notes on how it uses them.
 * ComponentHandler logs calls and lists faults, and a badly ordered edit is still answered with
 * kResultOk. HostApplication owns the run loop; a PlugFrame given the same loop answers IRunLoop
 * with that same object, and pump_ui() drives it from the UI thread. Mutable lists sit behind a
 * mutex in each object, and callbacks into the controller, the registered handlers or the follower
 * run only after that mutex is released, since they may call straight back in.
 */
#include "tools/orvel-host/host_objects.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "orvel/vst3/abi/strings.hpp"

#if defined(_WIN32)
#include "orvel/core/windows.hpp"
#else
#include <poll.h>
#endif

namespace orvel::host {

// ---------------------------------------------------------------------------
// ComponentHandler

ComponentHandler::ComponentHandler() : owner_thread_(std::this_thread::get_id()) {}

abi::tresult ORVEL_VST3_API ComponentHandler::queryInterface(const abi::TUID iid, void** obj) {
    if (obj == nullptr) {
        return abi::kInvalidArgument;
    }
    *obj = nullptr;
    // Both handler interfaces derive from FUnknown, so the cast to it has to name one path. Always
    // going through IComponentHandler gives the same FUnknown pointer for each query, which COM
    // callers compare to tell objects apart.
    if (answer_interface<abi::FUnknown, abi::IComponentHandler>(iid, this, obj) ||
        answer_interface<abi::IComponentHandler>(iid, this, obj) ||
        answer_interface<abi::IComponentHandler2>(iid, this, obj)) {
        return abi::kResultOk;
    }
    return abi::kNoInterface;
}

// Takes and releases the mutex itself. The mutex is not recursive, so callers must call this
// before they lock for their own checks. A call from the wrong thread is still recorded, next to
// its fault.
void ComponentHandler::record(const Record& r, const char* call) {
    std::lock_guard lock(mutex_);
    if (std::this_thread::get_id() != owner_thread_) {
        faults_.push_back(fmt::format("{} was called from a thread other than the host's UI thread", call));
    }
    records_.push_back(r);
}

// Locks by itself too, so code that already holds the mutex pushes to faults_ directly instead of
// calling this.
void ComponentHandler::fault(std::string text) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(text));
}

// An id is held in open_edits_ at most once. After beginEdit(7), beginEdit(7), endEdit(7) there is
// one fault and no open edit; another endEdit(7) would then be a second fault.
abi::tresult ORVEL_VST3_API ComponentHandler::beginEdit(abi::ParamID id) {
    record({Call::begin_edit, id, 0.0, 0}, "IComponentHandler::beginEdit");
    std::lock_guard lock(mutex_);
    if (std::find(open_edits_.begin(), open_edits_.end(), id) != open_edits_.end()) {
        faults_.push_back(fmt::format("beginEdit({}) while an edit of it is open", id));
    } else {
        open_edits_.push_back(id);
    }
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API ComponentHandler::performEdit(abi::ParamID id, abi::ParamValue valueNormalized) {
    record({Call::perform_edit, id, valueNormalized, 0}, "IComponentHandler::performEdit");
    abi::IEditController* echo = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (std::find(open_edits_.begin(), open_edits_.end(), id) == open_edits_.end()) {
            faults_.push_back(fmt::format("performEdit({}) outside beginEdit/endEdit", id));
        }
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // reported as well.
        if (!(valueNormalized >= 0.0 && valueNormalized <= 1.0)) {
            faults_.push_back(fmt::format("performEdit({}) with {} outside 0 to 1", id, valueNormalized));
        }
        // The pointer is only copied under the lock. setParamNormalized may make the controller
        // call this handler again, and that would deadlock if the mutex were still held.
        echo = echo_target_;
    }
    // The echo does not depend on the checks above: an edit outside beginEdit/endEdit or out of
    // range is passed on with its value unchanged.
    if (echo != nullptr) {
        echo->setParamNormalized(id, valueNormalized);
    }
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API ComponentHandler::endEdit(abi::ParamID id) {
    record({Call::end_edit, id, 0.0, 0}, "IComponentHandler::endEdit");
    std::lock_guard lock(mutex_);
    const auto open = std::find(open_edits_.begin(), open_edits_.end(), id);
    if (open == open_edits_.end()) {
        faults_.push_back(fmt::format("endEdit({}) without beginEdit", id));
    } else {
        open_edits_.erase(open);
    }
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API ComponentHandler::restartComponent(abi::int32 flags) {
    record({Call::restart, 0, 0.0, flags}, "IComponentHandler::restartComponent");
    // An empty restart adds nothing to restart_flags() but still counts in restart_count(), so the
    // fault is what makes it visible.
    if (flags == 0) {
        fault("restartComponent with no flag set");
    }
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API ComponentHandler::setDirty(abi::TBool state) {
    // Any nonzero TBool is stored as 1, so records can be compared without regard to the value the
    // plug-in passed.
    record({Call::set_dirty, 0, 0.0, state != 0 ? 1 : 0}, "IComponentHandler2::setDirty");
    return abi::kResultOk;
}

// The request is recorded but not carried out, hence kResultFalse. The editor's name is ignored.
abi::tresult ORVEL_VST3_API ComponentHandler::requestOpenEditor(abi::FIDString) {
    record({Call::request_open_editor, 0, 0.0, 0}, "IComponentHandler2::requestOpenEditor");
    return abi::kResultFalse;
}

// Group calls only leave a record; they do not touch open_edits_, so each parameter inside a group
// still needs its own beginEdit and endEdit.
abi::tresult ORVEL_VST3_API ComponentHandler::startGroupEdit() {
    record({Call::start_group_edit, 0, 0.0, 0}, "IComponentHandler2::startGroupEdit");
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API ComponentHandler::finishGroupEdit() {
    record({Call::finish_group_edit, 0, 0.0, 0}, "IComponentHandler2::finishGroupEdit");
    return abi::kResultOk;
}

void ComponentHandler::set_echo_target(abi::IEditController* controller) noexcept {
    std::lock_guard lock(mutex_);
    echo_target_ = controller;
}

std::size_t ComponentHandler::count(Call call) const {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(records_.begin(), records_.end(), [call](const Record& r) { return r.call == call; }));
}

std::vector<ComponentHandler::Record> ComponentHandler::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

// Computed from the records on each call. Restarts with flags 2, 8 and 2 give 10, while
// restart_count() gives 3.
abi::int32 ComponentHandler::restart_flags() const {
    std::lock_guard lock(mutex_);
    abi::int32 flags = 0;
    for (const Record& r : records_) {
        if (r.call == Call::restart) {
            flags |= r.flags;
        }
    }
    return flags;
}

int ComponentHandler::restart_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(records_.begin(), records_.end(),
                                          [](const Record& r) { return r.call == Call::restart; }));
}

// Edits still open are added to the returned copy, not to faults_. Asked in the middle of an edit,
// the list names it; asked again after endEdit, it no longer does.
std::vector<std::string> ComponentHandler::faults() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> all = faults_;
    for (const abi::ParamID id : open_edits_) {
        all.push_back(fmt::format("the edit of parameter {} was never ended", id));
    }
    return all;
}

// ---------------------------------------------------------------------------
// RunLoop

abi::tresult ORVEL_VST3_API RunLoop::queryInterface(const abi::TUID iid, void** obj) {
    if (obj == nullptr) {
        return abi::kInvalidArgument;
    }
    *obj = nullptr;
    if (answer_interface<abi::FUnknown, abi::Linux::IRunLoop>(iid, this, obj) ||
        answer_interface<abi::Linux::IRunLoop>(iid, this, obj)) {
        return abi::kResultOk;
    }
    return abi::kNoInterface;
}

// Each registration is its own entry. A handler registered for descriptors 5 and 9 is called for
// each of them, and a single unregisterEventHandler removes both.
abi::tresult ORVEL_VST3_API RunLoop::registerEventHandler(abi::Linux::IEventHandler* handler,
                                                          abi::Linux::FileDescriptor fd) {
    if (handler == nullptr || fd < 0) {
        return abi::kInvalidArgument;
    }
    std::lock_guard lock(mutex_);
    fd_handlers_.push_back({ComPtr<abi::Linux::IEventHandler>::share(handler), fd});
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API RunLoop::unregisterEventHandler(abi::Linux::IEventHandler* handler) {
    std::vector<FdHandler> removed;
    {
        std::lock_guard lock(mutex_);
        // Partitioning keeps the matching entries intact at the tail, where they can be moved out;
        // remove_if would leave that tail unspecified. From A, B, A, removing A leaves B in the
        // list and both A entries in `removed`.
        const auto end = std::stable_partition(fd_handlers_.begin(), fd_handlers_.end(),
                                               [&](const FdHandler& h) { return h.handler.get() != handler; });
        std::move(end, fd_handlers_.end(), std::back_inserter(removed));
        fd_handlers_.erase(end, fd_handlers_.end());
    }
    // Released outside the lock: a release may unregister again.
    return removed.empty() ? abi::kResultFalse : abi::kResultOk;
}

abi::tresult ORVEL_VST3_API RunLoop::registerTimer(abi::Linux::ITimerHandler* handler,
                                                   abi::Linux::TimerInterval milliseconds) {
    if (handler == nullptr || milliseconds == 0) {
        return abi::kInvalidArgument;
    }
    // The first firing comes one full interval after registration, not at the next pump().
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(milliseconds));
    std::lock_guard lock(mutex_);
    timers_.push_back({ComPtr<abi::Linux::ITimerHandler>::share(handler), interval, Clock::now() + interval});
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API RunLoop::unregisterTimer(abi::Linux::ITimerHandler* handler) {
    // Declared before the locked block so that the references are dropped on return, when the
    // mutex is free and a handler's destructor may call back into the loop.
    std::vector<Timer> removed;
    {
        std::lock_guard lock(mutex_);
        const auto end = std::stable_partition(timers_.begin(), timers_.end(),
                                               [&](const Timer& t) { return t.handler.get() != handler; });
        std::move(end, timers_.end(), std::back_inserter(removed));
        timers_.erase(end, timers_.end());
    }
    return removed.empty() ? abi::kResultFalse : abi::kResultOk;
}

// Works on copies taken under the lock, so handlers can change the lists while it iterates. What
// they register is first looked at in the next pump(), and an entry removed by an earlier handler
// in this round is still called once, kept alive by the copied reference.
void RunLoop::pump(Clock::time_point now) {
    std::vector<ComPtr<abi::Linux::ITimerHandler>> due;
    std::vector<FdHandler> watched;
    {
        std::lock_guard lock(mutex_);
        for (Timer& t : timers_) {
            if (t.due <= now) {
                due.push_back(t.handler);
                // Counted from `now`, not from the missed due time, so delays do not pile up
                // firings. A 10 ms timer due at 100 and pumped at 135 fires once and is next due
                // at 145.
                t.due = now + t.interval;
            }
        }
        watched = fd_handlers_;
    }
    for (const auto& handler : due) {
        handler->onTimer();
    }
#if !defined(_WIN32)
    if (!watched.empty()) {
        std::vector<pollfd> fds;
        fds.reserve(watched.size());
        for (const FdHandler& h : watched) {
            fds.push_back({h.fd, POLLIN, 0});
        }
        // A timeout of 0 makes this a check that never waits. A result of 0 (nothing ready) or -1
        // (failure) skips the handlers.
        if (::poll(fds.data(), static_cast<nfds_t>(fds.size()), 0) > 0) {
            for (std::size_t i = 0; i < fds.size(); ++i) {
                // poll() reports POLLHUP and POLLERR even though only POLLIN was asked for.
                // Passing them on lets a handler notice a closed or broken descriptor. Index i
                // matches in both vectors because fds was filled from watched in order.
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                    watched[i].handler->onFDIsSet(watched[i].fd);
                }
            }
        }
    }
#endif
}

std::size_t RunLoop::timer_count() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

std::size_t RunLoop::event_handler_count() const {
    std::lock_guard lock(mutex_);
    return fd_handlers_.size();
}

// Swaps the lists into locals that outlive the lock, so a handler that unregisters itself while
// being released finds the mutex free and the lists already empty.
void RunLoop::clear() {
    std::vector<Timer> timers;
    std::vector<FdHandler> handlers;
    {
        std::lock_guard lock(mutex_);
        timers.swap(timers_);
        handlers.swap(fd_handlers_);
    }
}

// ---------------------------------------------------------------------------
// HostApplication

HostApplication::HostApplication(bool timers) : run_loop_(make_object<RunLoop>()), timers_(timers) {}

ComPtr<RunLoop> HostApplication::offered_run_loop() const {
    return kOffersRunLoop && timers_ ? run_loop_ : ComPtr<RunLoop>();
}

abi::tresult ORVEL_VST3_API HostApplication::queryInterface(const abi::TUID iid, void** obj) {
    if (obj == nullptr) {
        return abi::kInvalidArgument;
    }
    *obj = nullptr;
    if (answer_interface<abi::FUnknown, abi::IHostApplication>(iid, this, obj) ||
        answer_interface<abi::IHostApplication>(iid, this, obj)) {
        return abi::kResultOk;
    }
    // Answers with the separate RunLoop object, whose own queryInterface knows only FUnknown and
    // IRunLoop and does not lead back to the application.
    if (kOffersRunLoop && timers_ && answer_interface<abi::Linux::IRunLoop>(iid, run_loop_.get(), obj)) {
        return abi::kResultOk;
    }
    return abi::kNoInterface;
}

abi::tresult ORVEL_VST3_API HostApplication::getName(abi::String128 name) {
    if (name == nullptr) {
        return abi::kInvalidArgument;
    }
    abi::copy_utf16(name, abi::kString128Size, kName);
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API HostApplication::createInstance(abi::TUID, abi::TUID, void** obj) {
    if (obj == nullptr) {
        return abi::kInvalidArgument;
    }
    *obj = nullptr;
    return abi::kNoInterface;
}

void HostApplication::pump_ui() {
    if (!timers_) {
        return;
    }
    run_loop_->pump(RunLoop::Clock::now());
#if defined(_WIN32)
    MSG msg;
    // The null window means every message of the calling thread, so this has to run on the thread
    // that owns the plug-in's windows. PeekMessageW does not wait, and the loop ends once the
    // queue is empty.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
#endif
}

// ---------------------------------------------------------------------------
// PlugFrame

abi::tresult ORVEL_VST3_API PlugFrame::queryInterface(const abi::TUID iid, void** obj) {
    if (obj == nullptr) {
        return abi::kInvalidArgument;
    }
    *obj = nullptr;
    if (answer_interface<abi::FUnknown, abi::IPlugFrame>(iid, this, obj) ||
        answer_interface<abi::IPlugFrame>(iid, this, obj)) {
        return abi::kResultOk;
    }
    // run_loop_ may be null, as when it comes from offered_run_loop() of a host without timers;
    // the frame then offers no loop either.
    if (kOffersRunLoop && run_loop_ && answer_interface<abi::Linux::IRunLoop>(iid, run_loop_.get(), obj)) {
        return abi::kResultOk;
    }
    return abi::kNoInterface;
}

abi::tresult ORVEL_VST3_API PlugFrame::resizeView(abi::IPlugView* view, abi::ViewRect* newSize) {
    if (view == nullptr || newSize == nullptr) {
        return abi::kInvalidArgument;
    }
    // Copied first, so the record and the follower get the same size even if the plug-in changes
    // its struct during the call.
    const abi::ViewRect size = *newSize;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(size);
    }
    // The request stays recorded even when the follower refuses it. As the lock is gone, the
    // follower may cause another resizeView or read resize_requests().
    return follower_ ? follower_(view, size) : abi::kResultOk;
}

std::vector<abi::ViewRect> PlugFrame::resize_requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace orvel::host
