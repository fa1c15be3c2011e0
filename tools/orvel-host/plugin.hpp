#pragma once
// The plug-in as the host sees it: the factory's description, and one
// instance with its component, processor and controller.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvel/vst3/abi/abi.hpp"
#include "tools/orvel-host/com.hpp"
#include "tools/orvel-host/host_objects.hpp"
#include "tools/orvel-host/log.hpp"
#include "tools/orvel-host/stream.hpp"

namespace orvel::host {

struct ClassInfo {
    abi::Uid cid{};
    abi::int32 cardinality = 0;
    std::string category;
    std::string name;
    // From IPluginFactory2 (or 3, preferred for the texts) when offered.
    bool extended = false;
    abi::uint32 class_flags = 0;
    std::string sub_categories;
    std::string vendor;
    std::string version;
    std::string sdk_version;
};

struct FactoryInfo {
    std::string vendor;
    std::string url;
    std::string email;
    abi::int32 flags = 0;
    bool has_factory2 = false;
    bool has_factory3 = false;
    std::vector<ClassInfo> classes;
};

// What a conformance fault of the plug-in (an answer outside its contract
// that a host can pass over) does: strict, it fails the command; lenient, it
// is a warning in the log and the command goes on, as a DAW does. The
// sequence, whose job is to check a plug-in, is strict.
struct Checks {
    Log* lenient_log = nullptr;  // null: strict

    static Checks strict() { return {}; }
    static Checks lenient(Log& log) { return {&log}; }
    // Throws (strict) or logs "warning: <text>" (lenient) unless `ok`.
    void expect(bool ok, const std::string& text) const;
};

// Asks the factory everything it describes (IPluginFactory, 2 and 3: the
// ASCII and the UTF-16 class infos), checking every answer: each index below
// the count answers kResultOk, the index at the count does not, and the three
// forms of a class agree on its identifier, category and texts. Lenient
// checks use the classes counted when an index past them answers kResultOk.
FactoryInfo describe_factory(abi::IPluginFactory* factory, Log& log, const Checks& checks = Checks::strict());

// The first class of category "Audio Module Class"; throws if there is none.
const ClassInfo& first_audio_class(const FactoryInfo& info);

struct Parameter {
    abi::ParameterInfo info{};
    std::string title;
    std::string short_title;
    std::string units;

    bool visible() const noexcept { return (info.flags & abi::ParameterInfo::kIsHidden) == 0; }
    bool automatable() const noexcept {
        return (info.flags & abi::ParameterInfo::kCanAutomate) != 0 &&
               (info.flags & abi::ParameterInfo::kIsReadOnly) == 0;
    }
};

// The further interfaces a host uses beside the component, when offered.
struct OptionalInterfaces {
    ComPtr<abi::IMidiMapping> midi_mapping;
    ComPtr<abi::IProcessContextRequirements> context_requirements;
    ComPtr<abi::IUnitInfo> unit_info;
    ComPtr<abi::INoteExpressionController> note_expression;
    ComPtr<abi::IEditController2> controller2;
    ComPtr<abi::ChannelContext::IInfoListener> info_listener;
};

class PluginInstance {
public:
    // createInstance of `cid` for IComponent, initialize(host), the
    // processor, the controller (on the component, or a separate class that
    // is created, initialised and connected), checking every answer and the
    // refusal of an unknown interface.
    static std::unique_ptr<PluginInstance> create(abi::IPluginFactory* factory, const abi::Uid& cid,
                                                  HostApplication& host, Log& log,
                                                  const Checks& checks = Checks::strict());

    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;
    // Quietly tears down what terminate() did not.
    ~PluginInstance();

    abi::IComponent* component() const noexcept { return component_.get(); }
    abi::IAudioProcessor* processor() const noexcept { return processor_.get(); }
    abi::IEditController* controller() const noexcept { return controller_.get(); }
    bool single_object() const noexcept { return single_object_; }
    const OptionalInterfaces& optional() const noexcept { return optional_; }

    // setComponentHandler; null clears it.
    void set_handler(ComponentHandler* handler);

    // Every parameter info (checked: each index answers kResultOk, the index
    // at the count does not, ids are unique).
    std::vector<Parameter> read_parameters() const;

    // The checks the instance was created with.
    const Checks& checks() const noexcept { return checks_; }

    // getParamStringByValue, checked.
    std::string value_text(abi::ParamID id, abi::ParamValue normalized) const;
    // getParamValueByString: none when the plug-in answers kResultFalse.
    std::optional<abi::ParamValue> value_from_text(abi::ParamID id, const std::string& text) const;

    // The component state (and the controller's, when separate) into new
    // streams. getState answering kResultOk with no bytes is a failure.
    struct State {
        ComPtr<MemoryStream> component;
        ComPtr<MemoryStream> controller;  // null for a single object
    };
    State save_state() const;
    // setState from the start of the streams (and setComponentState and
    // the controller's setState when separate).
    void load_state(const State& state) const;

    // setComponentHandler(null), disconnect, terminate the controller (when
    // separate) and the component, release everything; every answer checked.
    void terminate();

private:
    PluginInstance() = default;

    ComPtr<abi::IComponent> component_;
    ComPtr<abi::IAudioProcessor> processor_;
    ComPtr<abi::IEditController> controller_;
    ComPtr<abi::IConnectionPoint> component_connection_;
    ComPtr<abi::IConnectionPoint> controller_connection_;
    OptionalInterfaces optional_;
    bool single_object_ = true;
    bool component_initialized_ = false;
    bool controller_initialized_ = false;
    bool handler_set_ = false;
    Checks checks_;
};

// A value text with its units, unless the text already ends with them.
std::string with_units(const std::string& text, const std::string& units);

// "0x8 (latency changed)" and so on, for restart flags.
std::string describe_restart_flags(abi::int32 flags);

// "L R", "M", "L R C Lfe Ls Rs", "empty" for an arrangement.
std::string describe_arrangement(abi::SpeakerArrangement arrangement);

}  // namespace orvel::host
