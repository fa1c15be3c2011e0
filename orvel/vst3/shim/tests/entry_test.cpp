// An exception that escapes a COM method's body never reaches the host: the
// method answers its failure answer (kInternalError for a result code, its
// neutral value otherwise), the exception is reported naming the method (off
// the UI thread at the next host call there), and the instance lives on.

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include "orvel/vst3/shim/tests/fake_host.hpp"
#include "orvel/vst3/shim/tests/fake_table.hpp"
#include "orvel/vst3/shim/tests/host_buses.hpp"

namespace orvel_shim_test {
namespace {

// Being noreturn, it lets the slots that have a result type end without a return statement.
[[noreturn]] void boom() { throw std::runtime_error("boom"); }

// One method with the table slot it depends on. The members are plain function pointers, so the
// lambdas that fill them cannot capture; whatever a call needs is built inside it or taken from
// inst.
struct ThrowCase {
    // Has to match the name in the report letter for letter, as the test searches for it.
    const char* method;
    void (*arm)(ShimCallbacks& table);  // makes the slot the method calls throw
    double (*call)(Instance& inst);     // the method's answer as a number (a pointer: 1 when non-null)
    // Result codes and values share one double, which holds each 32-bit code exactly, so the test
    // can compare with EXPECT_EQ.
    double answer;
};

// Runs f on a new view and releases the view afterwards. The release is reached because the view's
// method turns the exception into a result code; an exception that escaped would skip it.
abi::tresult with_view(Instance& inst, abi::tresult (*f)(abi::IPlugView*)) {
    abi::IPlugView* view = inst.controller()->createView(abi::ViewType::kEditor);
    const abi::tresult r = f(view);
    view->release();
    return r;
}

// Each row replaces one slot, and its call has to reach that slot, or nothing is thrown and the
// report is missing. Methods without a result code have neutral answers of their own: latency 0, a
// null view, a parameter read of 0, and for normalizedParamToPlain the input itself, 0.25 where
// Gain's conversion would give 25.
const ThrowCase kCases[] = {
    {"IComponent::setActive",
     [](ShimCallbacks& t) { t.reset = [](ShimHandle, double, std::int32_t, std::int32_t) -> bool { boom(); }; },
     [](Instance& inst) -> double { return inst.component()->setActive(1); }, abi::kInternalError},
    {"IComponent::setState",
     [](ShimCallbacks& t) { t.load_state = [](ShimHandle, const std::uint8_t*, std::uint32_t) -> bool { boom(); }; },
     [](Instance& inst) -> double {
         // A few bytes of state for setState to read; their content does not matter, because
         // load_state throws without looking at it.
         MemoryStream stream({1, 2, 3});
         return inst.component()->setState(&stream);
     },
     abi::kInternalError},
    {"IComponent::getState",
     [](ShimCallbacks& t) { t.save_state = [](ShimHandle, std::uint8_t**, std::uint32_t*) { boom(); }; },
     [](Instance& inst) -> double {
         MemoryStream stream;
         return inst.component()->getState(&stream);
     },
     abi::kInternalError},
    {"IComponent::getBusInfo",
     [](ShimCallbacks& t) { t.bus_channels = [](std::uint32_t, bool, std::uint32_t) -> std::uint32_t { boom(); }; },
     [](Instance& inst) -> double {
         abi::BusInfo info{};
         return inst.component()->getBusInfo(abi::kAudio, abi::kInput, 0, info);
     },
     abi::kInternalError},
    {"IAudioProcessor::getLatencySamples",
     [](ShimCallbacks& t) { t.latency_samples = [](ShimHandle) -> std::uint32_t { boom(); }; },
     [](Instance& inst) -> double { return inst.processor()->getLatencySamples(); }, 0.0},
    {"IAudioProcessor::process",
     [](ShimCallbacks& t) {
         t.process_f32 = [](ShimHandle, const float* const*, float* const*, std::uint32_t, std::uint32_t,
                            std::uint32_t, const ShimMidiEvent*, std::uint32_t, const ShimTransport*,
                            const ShimParamChange*, std::uint32_t, std::int32_t) -> bool { boom(); };
     },
     [](Instance& inst) -> double {
         abi::IAudioProcessor* p = inst.processor();
         // Selects 32-bit samples, which go to the process_f32 slot armed above, and a largest
         // block of 16 frames, the size passed to host.data below.
         abi::ProcessSetup setup{abi::kRealtime, abi::kSample32, 16, 48000.0};
         EXPECT_EQ(p->setupProcessing(setup), abi::kResultOk);
         std::array<std::array<float, 16>, 6> buffers{};
         HostBuses<float> host({buffers[0].data(), buffers[1].data(), buffers[2].data(), buffers[3].data(),
                                buffers[4].data(), buffers[5].data()});
         abi::ProcessData data = host.data(16);
         return p->process(data);
     },
     abi::kInternalError},
    {"IEditController::getParamStringByValue",
     [](ShimCallbacks& t) {
         t.format_value = [](ShimHandle, std::uint32_t, double, char*, std::uint32_t) -> std::uint32_t { boom(); };
     },
     [](Instance& inst) -> double {
         abi::String128 text{};
         return inst.controller()->getParamStringByValue(kGain, 0.5, text);
     },
     abi::kInternalError},
    {"IEditController::normalizedParamToPlain",
     [](ShimCallbacks& t) { t.normalized_to_plain = [](ShimHandle, std::uint32_t, double) -> double { boom(); }; },
     [](Instance& inst) -> double { return inst.controller()->normalizedParamToPlain(kGain, 0.25); }, 0.25},
    {"IEditController::getParamNormalized",
     [](ShimCallbacks& t) { t.get_plain = [](ShimHandle, std::uint32_t) -> double { boom(); }; },
     [](Instance& inst) -> double { return inst.controller()->getParamNormalized(kGain); }, 0.0},
    {"IEditController::createView",
     [](ShimCallbacks& t) { t.gui_has_editor = [](ShimHandle) -> bool { boom(); }; },
     [](Instance& inst) -> double {
         return inst.controller()->createView(abi::ViewType::kEditor) != nullptr ? 1.0 : 0.0;
     },
     0.0},
    {"IMidiMapping::getMidiControllerAssignment",
     [](ShimCallbacks& t) {
         t.midi_controller_param = [](ShimHandle, std::int32_t, std::int16_t, std::int16_t, std::uint32_t*) -> bool {
             boom();
         };
     },
     [](Instance& inst) -> double {
         // The exception gives kInternalError, which keeps it apart from the kResultFalse of a
         // controller without an assignment.
         abi::ParamID id = 0;
         return inst.as<abi::IMidiMapping>()->getMidiControllerAssignment(0, 0, 7, id);
     },
     abi::kInternalError},
    {"IPlugView::getSize",
     [](ShimCallbacks& t) { t.gui_get_size = [](ShimHandle, std::uint32_t*, std::uint32_t*) { boom(); }; },
     [](Instance& inst) -> double {
         // The inner lambda captures nothing either, as with_view takes a plain function pointer.
         return with_view(inst, [](abi::IPlugView* v) {
             abi::ViewRect rect{};
             return v->getSize(&rect);
         });
     },
     abi::kInternalError},
    {"IPlugViewContentScaleSupport::setContentScaleFactor",
     [](ShimCallbacks& t) { t.gui_set_content_scale = [](ShimHandle, double) { boom(); }; },
     [](Instance& inst) -> double {
         return with_view(inst, [](abi::IPlugView* v) {
             // query has already dropped its reference, so the pointer lives on the view that
             // with_view still holds.
             return query<abi::IPlugViewContentScaleSupport>(v)->setContentScaleFactor(2.0f);
         });
     },
     abi::kInternalError},
};

// The armed slot goes on throwing until the case ends. The closing setActive(0) therefore also
// shows, in the setActive case, that deactivating does not run into the throwing reset.
TEST(ComEntry, AnExceptionFromTheBodyBecomesTheMethodsFailureAnswer) {
    for (const ThrowCase& c : kCases) {
        SCOPED_TRACE(c.method);
        // A new fake for each case, so that a slot armed for one method does not throw in the
        // next.
        FakePlugin fake;
        // Arms the table before it is installed and before the instance exists, so no call runs
        // with the slot's ordinary function.
        c.arm(fake.table);
        fake.install();
        Instance inst(fake.descriptor.class_id);
        ASSERT_TRUE(inst);
        // Starts after the instance is created, so the captured text covers only the method's call
        // and the read that follows it.
        testing::internal::CaptureStderr();
        const double answer = c.call(inst);
        // A UI-thread call writes what the audio side noted.
        inst.controller()->getParamNormalized(kMix);
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer);
        // Searches for the line instead of comparing the whole output, which may hold more: in the
        // getParamNormalized case the read of kMix runs into the throwing get_plain as well.
        EXPECT_NE(report.find(std::string("[orvel vst3] panic in ") + c.method + ": boom\n"), std::string::npos)
            << report;
        // The instance goes on answering.
        EXPECT_EQ(inst.component()->setActive(0), abi::kResultOk);
    }
}

}  // namespace
}  // namespace orvel_shim_test
