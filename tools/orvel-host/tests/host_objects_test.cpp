#include "tools/orvel-host/host_objects.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

namespace abi = orvel::vst3::abi;
using orvel::host::ComponentHandler;
using orvel::host::ComPtr;
using orvel::host::HostApplication;
using orvel::host::make_object;
using orvel::host::RunLoop;
using Call = ComponentHandler::Call;

// A controller that records setParamNormalized and answers nothing else.
class RecordingController final : public abi::IEditController {
public:
    // The echoed values in the order they arrived, which lets a test check both their number and
    // their sequence.
    std::vector<std::pair<abi::ParamID, abi::ParamValue>> values;

    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID, void** obj) override {
        *obj = nullptr;
        return abi::kNoInterface;
    }
    // A constant answer: the object belongs to the test's stack frame, so no reference count may
    // end its life.
    abi::uint32 ORVEL_VST3_API addRef() override { return 1; }
    abi::uint32 ORVEL_VST3_API release() override { return 1; }
    abi::tresult ORVEL_VST3_API initialize(abi::FUnknown*) override { return abi::kResultOk; }
    abi::tresult ORVEL_VST3_API terminate() override { return abi::kResultOk; }
    abi::tresult ORVEL_VST3_API setComponentState(abi::IBStream*) override { return abi::kNotImplemented; }
    abi::tresult ORVEL_VST3_API setState(abi::IBStream*) override { return abi::kNotImplemented; }
    abi::tresult ORVEL_VST3_API getState(abi::IBStream*) override { return abi::kNotImplemented; }
    abi::int32 ORVEL_VST3_API getParameterCount() override { return 0; }
    abi::tresult ORVEL_VST3_API getParameterInfo(abi::int32, abi::ParameterInfo&) override {
        return abi::kNotImplemented;
    }
    abi::tresult ORVEL_VST3_API getParamStringByValue(abi::ParamID, abi::ParamValue, abi::String128) override {
        return abi::kNotImplemented;
    }
    abi::tresult ORVEL_VST3_API getParamValueByString(abi::ParamID, abi::TChar*, abi::ParamValue&) override {
        return abi::kNotImplemented;
    }
    abi::ParamValue ORVEL_VST3_API normalizedParamToPlain(abi::ParamID, abi::ParamValue v) override { return v; }
    abi::ParamValue ORVEL_VST3_API plainParamToNormalized(abi::ParamID, abi::ParamValue v) override { return v; }
    abi::ParamValue ORVEL_VST3_API getParamNormalized(abi::ParamID) override { return 0.0; }
    // The one call with an effect here; the rest of the interface just has to exist for the class
    // to be instantiated.
    abi::tresult ORVEL_VST3_API setParamNormalized(abi::ParamID id, abi::ParamValue value) override {
        values.emplace_back(id, value);
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API setComponentHandler(abi::IComponentHandler*) override { return abi::kResultOk; }
    abi::IPlugView* ORVEL_VST3_API createView(abi::FIDString) override { return nullptr; }
};

TEST(ComponentHandler, RecordsAnEditAndEchoesTheValue) {
    ComPtr<ComponentHandler> handler = make_object<ComponentHandler>();
    RecordingController controller;
    // Has to be set before the edits, since a value is passed on while performEdit runs.
    handler->set_echo_target(&controller);
    abi::IComponentHandler* h = handler.get();
    EXPECT_EQ(h->beginEdit(3), abi::kResultOk);
    EXPECT_EQ(h->performEdit(3, 0.25), abi::kResultOk);
    EXPECT_EQ(h->performEdit(3, 0.5), abi::kResultOk);
    EXPECT_EQ(h->endEdit(3), abi::kResultOk);

    const std::vector<ComponentHandler::Record> records = handler->records();
    // Four calls give four records, but the controller below sees two values: beginEdit and
    // endEdit carry none and are not echoed.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].call, Call::begin_edit);
    EXPECT_EQ(records[1].call, Call::perform_edit);
    EXPECT_EQ(records[1].value, 0.25);
    EXPECT_EQ(records[3].call, Call::end_edit);
    EXPECT_EQ(records[3].id, 3u);
    EXPECT_EQ(controller.values, (std::vector<std::pair<abi::ParamID, abi::ParamValue>>{{3, 0.25}, {3, 0.5}}));
    EXPECT_TRUE(handler->faults().empty());
}

TEST(ComponentHandler, CollectsRestartFlags) {
    ComPtr<ComponentHandler> handler = make_object<ComponentHandler>();
    handler->restartComponent(abi::kLatencyChanged);
    handler->restartComponent(abi::kParamValuesChanged | abi::kLatencyChanged);
    EXPECT_EQ(handler->restart_count(), 2);
    // Flags from separate calls are gathered with OR, so kLatencyChanged sent twice shows once,
    // while the count still tells of two calls. Restarting outside an edit is no fault.
    EXPECT_EQ(handler->restart_flags(), abi::kLatencyChanged | abi::kParamValuesChanged);
    EXPECT_TRUE(handler->faults().empty());
}

TEST(ComponentHandler, ReportsTheCallersFaults) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*calls)(abi::IComponentHandler*);
        const char* fault;
    };
    const std::vector<Case> cases{
        {"perform without begin", [](abi::IComponentHandler* h) { h->performEdit(5, 0.5); },
         "performEdit(5) outside beginEdit/endEdit"},
        {"end without begin", [](abi::IComponentHandler* h) { h->endEdit(5); }, "endEdit(5) without beginEdit"},
        {"begin twice",
         [](abi::IComponentHandler* h) {
             // One endEdit closes the edit although it was begun twice. If the second beginEdit
             // opened another level, the edit would still be open and a second fault would appear.
             h->beginEdit(5);
             h->beginEdit(5);
             h->endEdit(5);
         },
         "beginEdit(5) while an edit of it is open"},
        {"never ended", [](abi::IComponentHandler* h) { h->beginEdit(6); }, "the edit of parameter 6 was never ended"},
        {"value out of range",
         [](abi::IComponentHandler* h) {
             // The edit is opened and closed properly, so the value 1.5 is the sole thing left to
             // complain about.
             h->beginEdit(1);
             h->performEdit(1, 1.5);
             h->endEdit(1);
         },
         "performEdit(1) with 1.5 outside 0 to 1"},
        {"restart without flags", [](abi::IComponentHandler* h) { h->restartComponent(0); },
         "restartComponent with no flag set"},
        {"restart from another thread",
         [](abi::IComponentHandler* h) { std::thread([h] { h->restartComponent(abi::kLatencyChanged); }).join(); },
         "IComponentHandler::restartComponent was called from a thread other than the host's UI thread"},
    };
    for (const Case& c : cases) {
        ComPtr<ComponentHandler> handler = make_object<ComponentHandler>();
        c.calls(handler.get());
        // Asked for after the calls, since an edit that was never ended can be recognised only by
        // its still being open now. In the thread case the join comes first, so the other thread's
        // call has finished by then.
        const std::vector<std::string> faults = handler->faults();
        // Exactly one fault per case: a second would mean that one mistake is reported twice or
        // upsets the calls after it.
        ASSERT_EQ(faults.size(), 1u) << c.name;
        EXPECT_EQ(faults.front(), c.fault) << c.name;
    }
}

TEST(ComponentHandler, AnswersBothHandlerInterfaces) {
    ComPtr<ComponentHandler> handler = make_object<ComponentHandler>();
    abi::IComponentHandler* h = handler.get();
    void* obj = nullptr;
    // A successful query hands out a reference, which the release below gives back. The void
    // pointer must be cast to the interface asked for, as another base may lie at a different
    // address.
    ASSERT_EQ(h->queryInterface(abi::IComponentHandler2::iid.data(), &obj), abi::kResultOk);
    auto* h2 = static_cast<abi::IComponentHandler2*>(obj);
    EXPECT_EQ(h2->setDirty(1), abi::kResultOk);
    h2->release();
    EXPECT_EQ(handler->records().back().call, Call::set_dirty);
    // Starts as a non-null value, so the check for null proves that a failed query clears the
    // pointer.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(h->queryInterface(abi::IComponentHandlerBusActivation::iid.data(), &obj), abi::kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

// A timer handler that counts its calls and its references. Given a run loop, it also removes
// itself from inside the callback.
class CountingTimer final : public abi::Linux::ITimerHandler {
public:
    int fired = 0;
    RunLoop* unregister_from = nullptr;
    // Starts at 1 for the test's own hold, so 2 means that the loop holds a reference as well and
    // 1 that it has let go.
    abi::uint32 refs = 1;

    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID, void** obj) override {
        *obj = nullptr;
        return abi::kNoInterface;
    }
    abi::uint32 ORVEL_VST3_API addRef() override { return ++refs; }
    abi::uint32 ORVEL_VST3_API release() override { return --refs; }
    void ORVEL_VST3_API onTimer() override {
        ++fired;
        // This happens while the loop is still inside the call to this handler, so the loop must
        // not depend on the registration afterwards.
        if (unregister_from != nullptr) {
            unregister_from->unregisterTimer(this);
        }
    }
};

TEST(RunLoop, FiresTimersWhenDueOnceHoweverLate) {
    ComPtr<RunLoop> loop = make_object<RunLoop>();
    CountingTimer timer;
    // Taken before registering, so the first firing is due at least 30 ms after it and pump(start)
    // cannot reach it.
    const auto start = RunLoop::Clock::now();
    ASSERT_EQ(loop->registerTimer(&timer, 30), abi::kResultOk);
    EXPECT_EQ(timer.refs, 2u);
    loop->pump(start);
    EXPECT_EQ(timer.fired, 0);
    // About 33 periods have passed, yet they count as one firing; missed ones are not made up.
    loop->pump(start + std::chrono::seconds(1));  // many periods late
    EXPECT_EQ(timer.fired, 1);
    // Only 10 ms later, within the next 30 ms period. A leftover backlog would show up here as a
    // second firing.
    loop->pump(start + std::chrono::seconds(1) + std::chrono::milliseconds(10));
    EXPECT_EQ(timer.fired, 1);
    loop->pump(start + std::chrono::seconds(2));
    EXPECT_EQ(timer.fired, 2);

    EXPECT_EQ(loop->unregisterTimer(&timer), abi::kResultOk);
    EXPECT_EQ(timer.refs, 1u);
    // The handler is no longer known, which is answered with kResultFalse and must not release it
    // a second time.
    EXPECT_EQ(loop->unregisterTimer(&timer), abi::kResultFalse);
    loop->pump(start + std::chrono::seconds(5));
    EXPECT_EQ(timer.fired, 2);
}

TEST(RunLoop, AHandlerMayUnregisterItselfWhileFiring) {
    ComPtr<RunLoop> loop = make_object<RunLoop>();
    CountingTimer timer;
    timer.unregister_from = loop.get();
    ASSERT_EQ(loop->registerTimer(&timer, 1), abi::kResultOk);
    loop->pump(RunLoop::Clock::now() + std::chrono::seconds(1));
    // One firing, after which both the registration and the loop's reference are gone. The entry
    // disappears while the pump is still working, so the loop has to tolerate its list changing
    // under it.
    EXPECT_EQ(timer.fired, 1);
    EXPECT_EQ(loop->timer_count(), 0u);
    EXPECT_EQ(timer.refs, 1u);
}

TEST(RunLoop, RefusesBadRegistrationsAndReleasesOnClear) {
    ComPtr<RunLoop> loop = make_object<RunLoop>();
    CountingTimer timer;
    EXPECT_EQ(loop->registerTimer(nullptr, 30), abi::kInvalidArgument);
    // A period of 0 would make the timer due at every moment, so it is refused like a missing
    // handler.
    EXPECT_EQ(loop->registerTimer(&timer, 0), abi::kInvalidArgument);
    EXPECT_EQ(loop->registerEventHandler(nullptr, 0), abi::kInvalidArgument);
    ASSERT_EQ(loop->registerTimer(&timer, 10), abi::kResultOk);
    // Drops the registration without unregisterTimer and still gives the reference back.
    loop->clear();
    EXPECT_EQ(loop->timer_count(), 0u);
    EXPECT_EQ(timer.refs, 1u);
}

#if !defined(_WIN32)
// Keeps the descriptors it was called with, so a test sees both how often and for which one. Its
// reference answers are constants because it lives on the stack.
class CountingFdHandler final : public abi::Linux::IEventHandler {
public:
    std::vector<int> seen;
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID, void** obj) override {
        *obj = nullptr;
        return abi::kNoInterface;
    }
    abi::uint32 ORVEL_VST3_API addRef() override { return 2; }
    abi::uint32 ORVEL_VST3_API release() override { return 1; }
    void ORVEL_VST3_API onFDIsSet(abi::Linux::FileDescriptor fd) override { seen.push_back(fd); }
};

TEST(RunLoop, CallsEventHandlersOfReadableDescriptors) {
    // A pipe makes the readable state controllable: fds[0] has nothing to read until a byte is
    // written to fds[1].
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ComPtr<RunLoop> loop = make_object<RunLoop>();
    CountingFdHandler handler;
    ASSERT_EQ(loop->registerEventHandler(&handler, fds[0]), abi::kResultOk);
    // Nothing is readable yet, so the pump has to return without a call; if it waited for data,
    // the test would hang here.
    loop->pump(RunLoop::Clock::now());
    EXPECT_TRUE(handler.seen.empty());
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    loop->pump(RunLoop::Clock::now());
    EXPECT_EQ(handler.seen, std::vector<int>{fds[0]});
    // Unregistered before the descriptors are closed, so the loop is not left with a closed one
    // that the system may give out again.
    EXPECT_EQ(loop->unregisterEventHandler(&handler), abi::kResultOk);
    EXPECT_EQ(loop->unregisterEventHandler(&handler), abi::kResultFalse);
    close(fds[0]);
    close(fds[1]);
}
#endif

TEST(HostApplication, NamesItselfAndOffersTheRunLoopWhereHostsDo) {
    ComPtr<HostApplication> host = make_object<HostApplication>();
    abi::String128 name{};
    ASSERT_EQ(host->getName(name), abi::kResultOk);
    // The buffer is converted up to its first zero, so this also checks that the name is
    // terminated.
    EXPECT_EQ(std::u16string(name), u"orvel-host");
    EXPECT_EQ(host->getName(nullptr), abi::kInvalidArgument);

    // Non-null at first, so the branch without a run loop can tell a cleared pointer from an
    // untouched one.
    void* obj = reinterpret_cast<void*>(1);
    const abi::tresult r = host->queryInterface(abi::Linux::IRunLoop::iid.data(), &obj);
    if (orvel::host::kOffersRunLoop) {
        ASSERT_EQ(r, abi::kResultOk);
        // The query must lead to the very loop the host services; timers registered with any other
        // would not fire.
        EXPECT_EQ(obj, static_cast<abi::Linux::IRunLoop*>(&host->run_loop()));
        // Gives back the reference the query added.
        static_cast<abi::Linux::IRunLoop*>(obj)->release();
    } else {
        EXPECT_EQ(r, abi::kNoInterface);
        EXPECT_EQ(obj, nullptr);
    }

    abi::TUID cid{};
    abi::TUID iid{};
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(host->createInstance(cid, iid, &obj), abi::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // Back to the test's own reference: neither the queries nor the refused createInstance left
    // one behind on the host.
    EXPECT_EQ(host->ref_count(), 1u);
}

TEST(PlugFrame, HandsEachRequestToItsFollowerWhoseAnswerIsTheFrames) {
    ComPtr<HostApplication> host = make_object<HostApplication>();
    // Used purely as an address to compare and never called through as a view.
    auto* view = reinterpret_cast<abi::IPlugView*>(host.get());
    // Filled in after the frame is made, because the follower is passed to the frame's constructor
    // and cannot name the frame before that. It must be set before the first resizeView, where the
    // follower reads it.
    orvel::host::PlugFrame* self = nullptr;
    std::vector<std::string> seen;
    abi::tresult answer = abi::kResultOk;
    // The follower reads the frame back, as a host's resize code may: the
    // request is recorded first and the frame's lock is not held.
    ComPtr<orvel::host::PlugFrame> frame = make_object<orvel::host::PlugFrame>(
        ComPtr<RunLoop>{}, [&](abi::IPlugView* asking, const abi::ViewRect& size) {
            seen.push_back(fmt::format("{} {}x{} after {}", asking == view ? "view" : "other", size.right - size.left,
                                       size.bottom - size.top, self->resize_requests().size()));
            return answer;
        });
    self = frame.get();
    // The corner is off zero so that width and height have to be computed: 810 - 10 = 800 and 520
    // - 20 = 500.
    abi::ViewRect rect{10, 20, 810, 520};
    EXPECT_EQ(frame->resizeView(view, &rect), abi::kResultOk);
    // The follower captures `answer` by reference, so changing it here changes what the next
    // request is told.
    answer = abi::kResultFalse;
    EXPECT_EQ(frame->resizeView(view, &rect), abi::kResultFalse);
    EXPECT_EQ(frame->resizeView(view, nullptr), abi::kInvalidArgument);  // never reaches the follower
    // The count at the end of each text includes the request being handled, which shows that it
    // was recorded before the follower ran.
    EXPECT_EQ(seen, (std::vector<std::string>{"view 800x500 after 1", "view 800x500 after 2"}));
    // The refused request is recorded like the accepted one; the one without a rectangle is not.
    EXPECT_EQ(frame->resize_requests().size(), 2u);
}

TEST(PlugFrame, RecordsResizeRequestsAndOffersTheRunLoopWhereHostsDo) {
    ComPtr<HostApplication> host = make_object<HostApplication>();
    ComPtr<orvel::host::PlugFrame> frame =
        make_object<orvel::host::PlugFrame>(ComPtr<RunLoop>::share(&host->run_loop()));
    abi::ViewRect rect{0, 0, 800, 500};
    // Any object stands in for the view: the frame only passes it along.
    auto* view = reinterpret_cast<abi::IPlugView*>(host.get());
    // This frame has no follower, and a valid request is then simply accepted.
    EXPECT_EQ(frame->resizeView(view, &rect), abi::kResultOk);
    EXPECT_EQ(frame->resizeView(view, nullptr), abi::kInvalidArgument);
    EXPECT_EQ(frame->resizeView(nullptr, &rect), abi::kInvalidArgument);
    const std::vector<abi::ViewRect> requests = frame->resize_requests();
    // Three calls, one record: requests lacking a view or a rectangle are turned away before they
    // are stored.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].right, 800);
    EXPECT_EQ(requests[0].bottom, 500);

    void* obj = reinterpret_cast<void*>(1);
    const abi::tresult r = frame->queryInterface(abi::Linux::IRunLoop::iid.data(), &obj);
    if (orvel::host::kOffersRunLoop) {
        ASSERT_EQ(r, abi::kResultOk);
        // The frame hands out the loop it was given, the same one the host application offers, so
        // a timer registered through either ends up in one place.
        EXPECT_EQ(obj, static_cast<abi::Linux::IRunLoop*>(&host->run_loop()));
        static_cast<abi::Linux::IRunLoop*>(obj)->release();
    } else {
        EXPECT_EQ(r, abi::kNoInterface);
        EXPECT_EQ(obj, nullptr);
    }
}

}  // namespace
