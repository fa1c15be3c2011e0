#pragma once
// ShimInstance: one object per plug-in instance that carries every component
// and controller interface of VST3 and one shared reference count. Each
// facet is an interface table of its own; its methods move `this` to the
// instance and work on the instance's InstanceCore. Every method is a
// noexcept trampoline (entry.hpp), tagged with its thread and state where it
// is defined.

#include <atomic>
#include <cstdint>

#include "orvel/vst3/abi/abi.hpp"
#include "orvel/vst3/shim_abi.hpp"

namespace orvel::vst3::shim {

class ShimView;
class RestartTimer;
class ShimInstance;

struct InstanceCore {
    std::atomic<std::uint32_t> ref_count{1};
    ShimHandle handle = nullptr;
    double sample_rate = 44100.0;
    std::int32_t max_block = 1024;
    std::int32_t sample_size = 0;  // 0: 32-bit, 1: 64-bit
    std::int32_t process_mode = 0;
    std::uint32_t input_channels = 0;
    std::uint32_t output_channels = 0;
    std::int32_t layout_index = 0;
    double* zero_input = nullptr;      // C heap, max_block samples
    unsigned char* scratch = nullptr;  // C heap, channels * max_block * 8 bytes
    std::atomic<abi::IComponentHandler*> handler{nullptr};  // one counted reference
    std::atomic<std::uint32_t> pending_restart{0};
    std::uintptr_t timer_id = 0;               // Windows: the thread timer
    abi::Linux::IRunLoop* run_loop = nullptr;  // Linux: the host's run loop (one counted reference)
    RestartTimer* run_loop_timer = nullptr;    // Linux: our handler registered with it
    ShimView* run_loop_view = nullptr;         // Linux: the view whose frame gave that run loop
    bool in_perform_edit = false;
    bool ready = false;
    bool active = false;  // between a successful setActive(true) and setActive(false)
    bool setup_accepted = false;     // a setupProcessing was taken
    bool no_setup_reported = false;  // an activation without one was logged
    void* pending_parent = nullptr;
    ShimView* view = nullptr;  // the newest view; not owned
    ShimView* views = nullptr;  // every live view, linked through the views; not owned
    // The first block longer than the set-up maximum, as its length * 2^32 +
    // the maximum in force (audio thread, 0: none), reported once on the
    // host's thread.
    std::atomic<std::uint64_t> long_block{0};
    bool long_block_reported = false;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);  // written in process

// -- Facets, in the instance's order. --

class ComponentFacet : public abi::IComponent {
public:
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) noexcept override;
    abi::uint32 ORVEL_VST3_API addRef() noexcept override;
    abi::uint32 ORVEL_VST3_API release() noexcept override;
    abi::tresult ORVEL_VST3_API initialize(abi::FUnknown* context) noexcept override;
    abi::tresult ORVEL_VST3_API terminate() noexcept override;
    abi::tresult ORVEL_VST3_API getControllerClassId(abi::TUID class_id) noexcept override;
    abi::tresult ORVEL_VST3_API setIoMode(abi::IoMode mode) noexcept override;
    abi::int32 ORVEL_VST3_API getBusCount(abi::MediaType type, abi::BusDirection dir) noexcept override;
    abi::tresult ORVEL_VST3_API getBusInfo(abi::MediaType type, abi::BusDirection dir, abi::int32 index,
                                           abi::BusInfo& bus) noexcept override;
    abi::tresult ORVEL_VST3_API getRoutingInfo(abi::RoutingInfo& in, abi::RoutingInfo& out) noexcept override;
    abi::tresult ORVEL_VST3_API activateBus(abi::MediaType type, abi::BusDirection dir, abi::int32 index,
                                            abi::TBool state) noexcept override;
    abi::tresult ORVEL_VST3_API setActive(abi::TBool state) noexcept override;
    abi::tresult ORVEL_VST3_API setState(abi::IBStream* state) noexcept override;
    abi::tresult ORVEL_VST3_API getState(abi::IBStream* state) noexcept override;

private:
    InstanceCore& core() noexcept;
};

class ProcessorFacet : public abi::IAudioProcessor {
public:
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) noexcept override;
    abi::uint32 ORVEL_VST3_API addRef() noexcept override;
    abi::uint32 ORVEL_VST3_API release() noexcept override;
    abi::tresult ORVEL_VST3_API setBusArrangements(abi::SpeakerArrangement* inputs, abi::int32 num_ins,
                                                   abi::SpeakerArrangement* outputs,
                                                   abi::int32 num_outs) noexcept override;
    abi::tresult ORVEL_VST3_API getBusArrangement(abi::BusDirection dir, abi::int32 index,
                                                  abi::SpeakerArrangement& arr) noexcept override;
    abi::tresult ORVEL_VST3_API canProcessSampleSize(abi::int32 size) noexcept override;
    abi::uint32 ORVEL_VST3_API getLatencySamples() noexcept override;
    abi::tresult ORVEL_VST3_API setupProcessing(abi::ProcessSetup& setup) noexcept override;
    abi::tresult ORVEL_VST3_API setProcessing(abi::TBool state) noexcept override;
    abi::tresult ORVEL_VST3_API process(abi::ProcessData& data) noexcept override;
    abi::uint32 ORVEL_VST3_API getTailSamples() noexcept override;

private:
    InstanceCore& core() noexcept;
};

class ControllerFacet : public abi::IEditController {
public:
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) noexcept override;
    abi::uint32 ORVEL_VST3_API addRef() noexcept override;
    abi::uint32 ORVEL_VST3_API release() noexcept override;
    abi::tresult ORVEL_VST3_API initialize(abi::FUnknown* context) noexcept override;
    abi::tresult ORVEL_VST3_API terminate() noexcept override;
    abi::tresult ORVEL_VST3_API setComponentState(abi::IBStream* state) noexcept override;
    abi::tresult ORVEL_VST3_API setState(abi::IBStream* state) noexcept override;
    abi::tresult ORVEL_VST3_API getState(abi::IBStream* state) noexcept override;
    abi::int32 ORVEL_VST3_API getParameterCount() noexcept override;
    abi::tresult ORVEL_VST3_API getParameterInfo(abi::int32 index, abi::ParameterInfo& info) noexcept override;
    abi::tresult ORVEL_VST3_API getParamStringByValue(abi::ParamID id, abi::ParamValue value,
                                                      abi::String128 string) noexcept override;
    abi::tresult ORVEL_VST3_API getParamValueByString(abi::ParamID id, abi::TChar* string,
                                                      abi::ParamValue& value) noexcept override;
    abi::ParamValue ORVEL_VST3_API normalizedParamToPlain(abi::ParamID id, abi::ParamValue value) noexcept override;
    abi::ParamValue ORVEL_VST3_API plainParamToNormalized(abi::ParamID id, abi::ParamValue value) noexcept override;
    abi::ParamValue ORVEL_VST3_API getParamNormalized(abi::ParamID id) noexcept override;
    abi::tresult ORVEL_VST3_API setParamNormalized(abi::ParamID id, abi::ParamValue value) noexcept override;
    abi::tresult ORVEL_VST3_API setComponentHandler(abi::IComponentHandler* handler) noexcept override;
    abi::IPlugView* ORVEL_VST3_API createView(abi::FIDString name) noexcept override;

private:
    InstanceCore& core() noexcept;
};

class InfoListenerFacet : public abi::ChannelContext::IInfoListener {
public:
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) noexcept override;
    abi::uint32 ORVEL_VST3_API addRef() noexcept override;
    abi::uint32 ORVEL_VST3_API release() noexcept override;
    abi::tresult ORVEL_VST3_API setChannelContextInfos(abi::IAttributeList* list) noexcept override;
};

class MidiMappingFacet : public abi::IMidiMapping {
public:
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) noexcept override;
    abi::uint32 ORVEL_VST3_API addRef() noexcept override;
    abi::uint32 ORVEL_VST3_API release() noexcept override;
    abi::tresult ORVEL_VST3_API getMidiControllerAssignment(abi::int32 bus, abi::int16 channel,
                                                            abi::CtrlNumber controller,
                                                            abi::ParamID& id) noexcept override;
};

class ContextRequirementsFacet : public abi::IProcessContextRequirements {
public:
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) noexcept override;
    abi::uint32 ORVEL_VST3_API addRef() noexcept override;
    abi::uint32 ORVEL_VST3_API release() noexcept override;
    abi::uint32 ORVEL_VST3_API getProcessContextRequirements() noexcept override;
};

class UnitInfoFacet : public abi::IUnitInfo {
public:
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) noexcept override;
    abi::uint32 ORVEL_VST3_API addRef() noexcept override;
    abi::uint32 ORVEL_VST3_API release() noexcept override;
    abi::int32 ORVEL_VST3_API getUnitCount() noexcept override;
    abi::tresult ORVEL_VST3_API getUnitInfo(abi::int32 index, abi::UnitInfo& info) noexcept override;
    abi::int32 ORVEL_VST3_API getProgramListCount() noexcept override;
    abi::tresult ORVEL_VST3_API getProgramListInfo(abi::int32 index, abi::ProgramListInfo& info) noexcept override;
    abi::tresult ORVEL_VST3_API getProgramName(abi::ProgramListID list, abi::int32 program,
                                               abi::String128 name) noexcept override;
    abi::tresult ORVEL_VST3_API getProgramInfo(abi::ProgramListID list, abi::int32 program, abi::CString attribute,
                                               abi::String128 value) noexcept override;
    abi::tresult ORVEL_VST3_API hasProgramPitchNames(abi::ProgramListID list, abi::int32 program) noexcept override;
    abi::tresult ORVEL_VST3_API getProgramPitchName(abi::ProgramListID list, abi::int32 program, abi::int16 pitch,
                                                    abi::String128 name) noexcept override;
    abi::UnitID ORVEL_VST3_API getSelectedUnit() noexcept override;
    abi::tresult ORVEL_VST3_API selectUnit(abi::UnitID id) noexcept override;
    abi::tresult ORVEL_VST3_API getUnitByBus(abi::MediaType type, abi::BusDirection dir, abi::int32 bus,
                                             abi::int32 channel, abi::UnitID& id) noexcept override;
    abi::tresult ORVEL_VST3_API setUnitProgramData(abi::int32 list_or_unit, abi::int32 program,
                                                   abi::IBStream* data) noexcept override;
};

class NoteExpressionFacet : public abi::INoteExpressionController {
public:
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) noexcept override;
    abi::uint32 ORVEL_VST3_API addRef() noexcept override;
    abi::uint32 ORVEL_VST3_API release() noexcept override;
    abi::int32 ORVEL_VST3_API getNoteExpressionCount(abi::int32 bus, abi::int16 channel) noexcept override;
    abi::tresult ORVEL_VST3_API getNoteExpressionInfo(abi::int32 bus, abi::int16 channel, abi::int32 index,
                                                      abi::NoteExpressionTypeInfo& info) noexcept override;
    abi::tresult ORVEL_VST3_API getNoteExpressionStringByValue(abi::int32 bus, abi::int16 channel,
                                                               abi::NoteExpressionTypeID type,
                                                               abi::NoteExpressionValue value,
                                                               abi::String128 string) noexcept override;
    abi::tresult ORVEL_VST3_API getNoteExpressionValueByString(abi::int32 bus, abi::int16 channel,
                                                               abi::NoteExpressionTypeID type,
                                                               const abi::TChar* string,
                                                               abi::NoteExpressionValue& value) noexcept override;
};

// The eight interface tables, then the core.
class ShimInstance final : public ComponentFacet,
                           public ProcessorFacet,
                           public ControllerFacet,
                           public InfoListenerFacet,
                           public MidiMappingFacet,
                           public ContextRequirementsFacet,
                           public UnitInfoFacet,
                           public NoteExpressionFacet {
public:
    ShimInstance();
    ShimInstance(const ShimInstance&) = delete;
    ShimInstance& operator=(const ShimInstance&) = delete;

    // The shared operations of every facet.
    abi::tresult query(const char* iid, void** obj) noexcept;
    abi::uint32 add_ref() noexcept;
    abi::uint32 drop_ref() noexcept;

    InstanceCore core;
};

// createInstance of the factory (class id already checked).
abi::tresult create_instance(const char* iid, void** obj);

// Teardown of an instance whose count reached 0.
void destroy_instance(ShimInstance* instance) noexcept;

// Flushes the pending restart flags to the stored handler (UI thread).
void flush_restart_flags(InstanceCore& core) noexcept;

// The end of a host call on its UI thread after which the host can take a
// call back: the pending restart flags go out, and what the audio side
// noted for the log is written. Also run by the restart timers.
void host_call_done(InstanceCore& core) noexcept;
// What the audio side noted for the log, written once (host thread).
void write_deferred_reports(InstanceCore& core) noexcept;

// The address of a reference parameter as the host passed it: a C host can
// pass null where the interface has a reference, so the check must not be
// folded away.
// Called with the address of the reference parameter, taken in place (no
// reference is bound to it again).
template <class T>
T* host_pointer(T* p) noexcept {
    asm("" : "+r"(p));
    return p;
}

}  // namespace orvel::vst3::shim
