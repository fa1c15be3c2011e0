// A host whose objects are of its own types: laid out like the published
// interfaces, but not derived from our declarations of them. Each object
// forwards to one of the fakes, which record what arrived. Under
// UndefinedBehaviorSanitizer a check of the dynamic type at the COM layer's
// calls on these objects would stop the process.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "orvel/vst3/shim/factory.hpp"
#include "orvel/vst3/shim/shim.hpp"
#include "orvel/vst3/shim/tests/fake_host.hpp"
#include "orvel/vst3/shim/tests/fake_table.hpp"
#include "orvel/vst3/shim/tests/host_buses.hpp"

namespace orvel_shim_test {
namespace {

namespace shim = orvel::vst3::shim;

namespace host_types {

// The three first slots of every object, forwarded.
class Unknown {
public:
    // The wrapper keeps only a reference, so the fake passed in must outlive it. Reference counts
    // land in the fake as well, which lets the tests check them there.
    explicit Unknown(abi::FUnknown& to) : to_(to) {}
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;

    // Declaration order is the contract here: a caller going through the interface picks a method
    // by its vtable slot, so these three must stay first and in this order, and each derived class
    // must add its own methods in the order of the interface it mimics.
    virtual abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) {
        return to_.queryInterface(iid, obj);
    }
    virtual abi::uint32 ORVEL_VST3_API addRef() { return to_.addRef(); }
    virtual abi::uint32 ORVEL_VST3_API release() { return to_.release(); }

protected:
    // Protected and not virtual on purpose: a virtual destructor would take vtable slots of its
    // own and shift the methods that derived classes add after release. Being protected, it also
    // stops deletion through an Unknown pointer.
    ~Unknown() = default;

private:
    abi::FUnknown& to_;
};

// The object as the COM layer receives it.
template <class I, class T>
I* as_interface(T& object) {
    return reinterpret_cast<I*>(static_cast<Unknown*>(&object));
}

// The four methods after the inherited three stand in slot order: begin, perform, end, restart.
// Swapping two of them would still compile, yet calls would reach the wrong one.
class Handler final : public Unknown {
public:
    // The fake is kept twice: the base sees it as a plain FUnknown for the first three slots,
    // while this class needs the concrete type to reach the rest. The two to_ members are separate
    // and both private.
    explicit Handler(RecordingHandler& to) : Unknown(to), to_(to) {}
    virtual abi::tresult ORVEL_VST3_API beginEdit(abi::ParamID id) { return to_.beginEdit(id); }
    virtual abi::tresult ORVEL_VST3_API performEdit(abi::ParamID id, abi::ParamValue v) { return to_.performEdit(id, v); }
    virtual abi::tresult ORVEL_VST3_API endEdit(abi::ParamID id) { return to_.endEdit(id); }
    virtual abi::tresult ORVEL_VST3_API restartComponent(abi::int32 flags) { return to_.restartComponent(flags); }

private:
    RecordingHandler& to_;
};

class Stream final : public Unknown {
public:
    explicit Stream(MemoryStream& to) : Unknown(to), to_(to) {}
    virtual abi::tresult ORVEL_VST3_API read(void* b, abi::int32 n, abi::int32* got) { return to_.read(b, n, got); }
    virtual abi::tresult ORVEL_VST3_API write(void* b, abi::int32 n, abi::int32* put) { return to_.write(b, n, put); }
    virtual abi::tresult ORVEL_VST3_API seek(abi::int64 p, abi::int32 m, abi::int64* r) { return to_.seek(p, m, r); }
    virtual abi::tresult ORVEL_VST3_API tell(abi::int64* p) { return to_.tell(p); }

private:
    MemoryStream& to_;
};

class Queue final : public Unknown {
public:
    explicit Queue(ValueQueue& to) : Unknown(to), to_(to) {}
    virtual abi::ParamID ORVEL_VST3_API getParameterId() { return to_.getParameterId(); }
    virtual abi::int32 ORVEL_VST3_API getPointCount() { return to_.getPointCount(); }
    virtual abi::tresult ORVEL_VST3_API getPoint(abi::int32 i, abi::int32& offset, abi::ParamValue& v) {
        return to_.getPoint(i, offset, v);
    }
    virtual abi::tresult ORVEL_VST3_API addPoint(abi::int32 offset, abi::ParamValue v, abi::int32& i) {
        return to_.addPoint(offset, v, i);
    }

private:
    ValueQueue& to_;
};

// Hands out a queue of its own type for each queue of the fake.
class Changes final : public Unknown {
public:
    explicit Changes(ParamChanges& to) : Unknown(to), to_(to) {}
    virtual abi::int32 ORVEL_VST3_API getParameterCount() { return to_.getParameterCount(); }
    // Each call builds a fresh wrapper, even for an index already asked for, so two calls with the
    // same index return different pointers over the same underlying queue.
    virtual abi::IParamValueQueue* ORVEL_VST3_API getParameterData(abi::int32 i) {
        return wrap(to_.getParameterData(i));
    }
    virtual abi::IParamValueQueue* ORVEL_VST3_API addParameterData(const abi::ParamID& id, abi::int32& i) {
        return wrap(to_.addParameterData(id, i));
    }

private:
    // A null from the fake is passed on as null. Otherwise the result is a borrowed pointer, with
    // no reference added for the caller, and it stays valid until this Changes object is
    // destroyed.
    abi::IParamValueQueue* wrap(abi::IParamValueQueue* q) {
        if (q == nullptr) {
            return nullptr;
        }
        // The downcast is unchecked and relies on the fake handing out nothing but ValueQueue
        // objects. Holding each wrapper by unique_ptr keeps its address fixed when the vector
        // grows, so pointers given out earlier stay good.
        queues_.push_back(std::make_unique<Queue>(*static_cast<ValueQueue*>(q)));
        return as_interface<abi::IParamValueQueue>(*queues_.back());
    }

    ParamChanges& to_;
    std::vector<std::unique_ptr<Queue>> queues_;
};

class Events final : public Unknown {
public:
    explicit Events(EventList& to) : Unknown(to), to_(to) {}
    virtual abi::int32 ORVEL_VST3_API getEventCount() { return to_.getEventCount(); }
    virtual abi::tresult ORVEL_VST3_API getEvent(abi::int32 i, abi::Event& e) { return to_.getEvent(i, e); }
    virtual abi::tresult ORVEL_VST3_API addEvent(abi::Event& e) { return to_.addEvent(e); }

private:
    EventList& to_;
};

// The methods keep the order register and unregister for event handlers, then the same pair for
// timers. Handlers are passed through unwrapped, so the fake loop records and fires the caller's
// own pointers.
class RunLoop final : public Unknown {
public:
    explicit RunLoop(FakeRunLoop& to) : Unknown(to), to_(to) {}
    virtual abi::tresult ORVEL_VST3_API registerEventHandler(abi::Linux::IEventHandler* h, abi::Linux::FileDescriptor fd) {
        return to_.registerEventHandler(h, fd);
    }
    virtual abi::tresult ORVEL_VST3_API unregisterEventHandler(abi::Linux::IEventHandler* h) {
        return to_.unregisterEventHandler(h);
    }
    virtual abi::tresult ORVEL_VST3_API registerTimer(abi::Linux::ITimerHandler* h, abi::Linux::TimerInterval ms) {
        return to_.registerTimer(h, ms);
    }
    virtual abi::tresult ORVEL_VST3_API unregisterTimer(abi::Linux::ITimerHandler* h) {
        return to_.unregisterTimer(h);
    }

private:
    FakeRunLoop& to_;
};

// Answers the run loop of its own type (a frame on Linux, or the factory's
// host context).
template <class Base>
class WithRunLoop : public Base {
public:
    // A template because the two bases take different arguments: FrameBase needs a FakeFrame,
    // while Unknown accepts anything derived from FUnknown. A null loop is allowed and turns the
    // run loop answer off.
    template <class To>
    WithRunLoop(To& to, RunLoop* loop) : Base(to), loop_(loop) {}
    // This overrides the existing first slot and adds none, so resizeView keeps its place right
    // after release.
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override {
        if (loop_ != nullptr && abi::Linux::IRunLoop::iid.matches(iid)) {
            // A successful query hands the caller a reference of its own, to be given back with
            // release. The tests check this by expecting the loop's count to return to 1.
            loop_->addRef();
            *obj = as_interface<abi::Linux::IRunLoop>(*loop_);
            return abi::kResultOk;
        }
        return Base::queryInterface(iid, obj);
    }

private:
    RunLoop* loop_;
};

class FrameBase : public Unknown {
public:
    explicit FrameBase(FakeFrame& to) : Unknown(to), to_(to) {}
    virtual abi::tresult ORVEL_VST3_API resizeView(abi::IPlugView* view, abi::ViewRect* rect) {
        return to_.resizeView(view, rect);
    }

private:
    FakeFrame& to_;
};
using Frame = WithRunLoop<FrameBase>;
using Context = WithRunLoop<Unknown>;

}  // namespace host_types

class ForeignHostTest : public testing::Test {
protected:
    void SetUp() override {
        // The fake must be installed before the instance is created, because the instance is built
        // from the class id and callbacks that install puts in place.
        fake.install();
        inst = std::make_unique<Instance>(fake.descriptor.class_id);
    }
    // The first live entry belongs to the fixture's own instance. With no live instance, at()
    // throws instead of reading past the end.
    ShimHandle handle() const { return fake.live.at(0); }

    // Declared before inst so that it is destroyed after it: the instance's teardown still calls
    // into the fake's table.
    FakePlugin fake;
    std::unique_ptr<Instance> inst;
};

using host_types::as_interface;

TEST_F(ForeignHostTest, TheComponentHandlerTakesEditsAndRestarts) {
    RecordingHandler recorder;
    host_types::Handler handler(recorder);
    abi::IEditController* c = inst->controller();
    ASSERT_EQ(c->setComponentHandler(as_interface<abi::IComponentHandler>(handler)), abi::kResultOk);
    // One reference is the recorder's own and the second is held by the controller, which took it
    // through the wrapper.
    EXPECT_EQ(recorder.refs, 2u);
    shim::begin_edit(handle(), kGain);
    shim::perform_edit(handle(), kGain, 0.25);
    shim::end_edit(handle(), kGain);
    shim::post_restart_flags(handle(), abi::kLatencyChanged);
    // The posted flag only waits until a host call that may deliver it. This read is that call,
    // and its return value does not matter here.
    c->getParamNormalized(kGain);
    // The handler and recorder are locals, while the instance lives on until the fixture is
    // destroyed, so the controller has to let go of them here.
    ASSERT_EQ(c->setComponentHandler(nullptr), abi::kResultOk);
    EXPECT_EQ(recorder.refs, 1u);
    const std::vector<RecordingHandler::Edit> edits{{'b', kGain, 0.0}, {'p', kGain, 0.25}, {'e', kGain, 0.0}};
    EXPECT_EQ(recorder.edits, edits);
    EXPECT_EQ(recorder.restarts, std::vector<abi::int32>{abi::kLatencyChanged});
}

TEST_F(ForeignHostTest, StatesTravelThroughTheHostsStreams) {
    MemoryStream saved;
    host_types::Stream out(saved);
    ASSERT_EQ(inst->component()->getState(as_interface<abi::IBStream>(out)), abi::kResultOk);
    EXPECT_EQ(saved.data, fake.saved_state);
    // Both wrappers share one MemoryStream, and saving left its position at the end. Without the
    // rewind, the load would find nothing to read.
    saved.position = 0;
    host_types::Stream in(saved);
    ASSERT_EQ(inst->component()->setState(as_interface<abi::IBStream>(in)), abi::kResultOk);
    EXPECT_EQ(fake.loads, std::vector<std::vector<std::uint8_t>>{fake.saved_state});
}

TEST_F(ForeignHostTest, ABlockReadsAndFillsTheHostsLists) {
    abi::ProcessSetup setup{abi::kRealtime, abi::kSample32, 64, 48000.0};
    ASSERT_EQ(inst->processor()->setupProcessing(setup), abi::kResultOk);
    // Three stereo buses need six channels: main input, side-chain input and output, two each.
    std::vector<float> channels[6];
    HostBuses<float> buses;
    for (std::size_t k = 0; k < 6; ++k) {
        channels[k].assign(64, 0.5f);
        buses.channels[k] = channels[k].data();
    }
    ParamChanges in_changes;
    in_changes.add(kGain, {{0, 0.5}, {32, 0.25}});
    EventList in_events;
    abi::Event note{};
    note.type = abi::Event::kNoteOnEvent;
    note.sampleOffset = 7;
    note.noteOn.pitch = 60;
    note.noteOn.velocity = 1.0f;
    note.noteOn.noteId = 5;
    in_events.events.push_back(note);
    ParamChanges out_changes;
    EventList out_events;
    fake.output_midi = {ShimMidiEvent{3, 0x90, 62, 100, 0, -1, 0.0}};
    fake.output_changes = {{kMix, 5, 0.75}};

    // The wrappers must stay alive for the whole process call, as the block data holds bare
    // pointers to them.
    host_types::Changes host_in_changes(in_changes);
    host_types::Changes host_out_changes(out_changes);
    host_types::Events host_in_events(in_events);
    host_types::Events host_out_events(out_events);
    abi::ProcessData data = buses.data(64);
    data.inputParameterChanges = as_interface<abi::IParameterChanges>(host_in_changes);
    data.outputParameterChanges = as_interface<abi::IParameterChanges>(host_out_changes);
    data.inputEvents = as_interface<abi::IEventList>(host_in_events);
    data.outputEvents = as_interface<abi::IEventList>(host_out_events);
    ASSERT_EQ(inst->processor()->process(data), abi::kResultOk);

    ASSERT_EQ(fake.blocks.size(), 1u);
    const Block& b = fake.blocks[0];
    ASSERT_EQ(b.changes.size(), 2u);
    EXPECT_EQ(b.changes[1].id, kGain);
    EXPECT_EQ(b.changes[1].sample_offset, 32);
    // Points arrive normalised and are recorded as plain values: Gain spans 0 to 100, so 0.25 at
    // sample 32 becomes 25.0.
    EXPECT_EQ(b.changes[1].value, 25.0);
    ASSERT_EQ(b.events.size(), 1u);
    EXPECT_EQ(b.events[0].status, 0x90);
    EXPECT_EQ(b.events[0].data1, 60);
    ASSERT_EQ(out_events.events.size(), 1u);
    EXPECT_EQ(out_events.events[0].type, abi::Event::kNoteOnEvent);
    EXPECT_EQ(out_events.events[0].noteOn.pitch, 62);
    // The output direction goes through addParameterData, whose wrapped queue writes into the
    // fake's own queue, so the result is read from out_changes and not from the wrapper.
    ASSERT_EQ(out_changes.queues.size(), 1u);
    EXPECT_EQ(out_changes.queues[0]->id, kMix);
    EXPECT_EQ(out_changes.queues[0]->points, (std::vector<std::pair<abi::int32, double>>{{5, 0.75}}));
}

TEST_F(ForeignHostTest, TheViewsFrameTakesResizeRequests) {
    FakeFrame frame_record;
    FakeRunLoop loop_record;
    host_types::RunLoop loop(loop_record);
    host_types::Frame frame(frame_record, &loop);
    abi::IPlugView* view = inst->controller()->createView(abi::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->setFrame(as_interface<abi::IPlugFrame>(frame)), abi::kResultOk);
    EXPECT_TRUE(shim::resize_view(handle(), 300, 200));
    ASSERT_EQ(frame_record.requests.size(), 1u);
    EXPECT_EQ(frame_record.requests[0].right, 300);
    EXPECT_EQ(frame_record.requests[0].bottom, 200);
#if !defined(_WIN32)
    // On Linux the frame's run loop carries the restart timer.
    ASSERT_EQ(loop_record.timers.size(), 1u);
#endif
    ASSERT_EQ(view->setFrame(nullptr), abi::kResultOk);
    EXPECT_TRUE(loop_record.timers.empty());
    view->release();
    // By now the frame is detached and the view released, so each reference taken on the loop has
    // been returned and only the record's own is left.
    EXPECT_EQ(loop_record.refs, 1u);
}

#if !defined(_WIN32)

TEST_F(ForeignHostTest, TheFactorysHostContextLendsItsRunLoop) {
    FakeRunLoop loop_record;
    host_types::RunLoop loop(loop_record);
    HostContext context_record;
    host_types::Context context(context_record, &loop);
    abi::IPluginFactory3* f = query<abi::IPluginFactory3>(shim::get_plugin_factory_body());
    // Set before the second instance is created, since that instance registers its timer during
    // creation, with no view or frame involved.
    ASSERT_EQ(f->setHostContext(as_interface<abi::FUnknown>(context)), abi::kResultOk);
    {
        Instance other(fake.descriptor.class_id);
        ASSERT_EQ(loop_record.timers.size(), 1u);
        RecordingHandler recorder;
        host_types::Handler handler(recorder);
        other.controller()->setComponentHandler(as_interface<abi::IComponentHandler>(handler));
        // The newest live entry is the second instance; the fixture's instance sits at the front
        // and has no handler set.
        shim::post_restart_flags(fake.live.back(), abi::kLatencyChanged);
        // Firing the timer delivers the pending flag without any further host call on the
        // controller.
        loop_record.fire();
        EXPECT_EQ(recorder.restarts, std::vector<abi::int32>{abi::kLatencyChanged});
        // The recorder and handler were declared after the instance and so are destroyed before
        // it; detaching first keeps the controller from releasing a dead object.
        other.controller()->setComponentHandler(nullptr);
    }
    EXPECT_TRUE(loop_record.timers.empty());
    // The context and loop are locals of this test, so the factory must drop them before they go
    // out of scope.
    ASSERT_EQ(f->setHostContext(nullptr), abi::kResultOk);
    EXPECT_EQ(loop_record.refs, 1u);
}

#endif

}  // namespace
}  // namespace orvel_shim_test
