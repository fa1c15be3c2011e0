#pragma once
// What the host's commands share: the loaded module with its host objects,
// the buses and their arrangements, and parameters named on the command line.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/orvel-host/commands.hpp"
#include "tools/orvel-host/engine.hpp"
#include "tools/orvel-host/host_objects.hpp"
#include "tools/orvel-host/log.hpp"
#include "tools/orvel-host/module.hpp"
#include "tools/orvel-host/plugin.hpp"

namespace orvel::host {

// The module, the host application and the factory's description.
// setHostContext is given the host application when IPluginFactory3 is
// offered. A session without timers offers no run loop and services none
// (see HostApplication).
struct Session {
    std::unique_ptr<Module> module;
    ComPtr<HostApplication> host;
    FactoryInfo factory;
    ClassInfo audio_class;
    // Strict for the sequence; the other commands warn about a conformance
    // fault of the factory or the instance and go on.
    Checks checks;

    static Session open(const std::string& bundle, Log& log, bool timers = true, bool strict = true);

    std::unique_ptr<PluginInstance> create_instance(Log& log) const;

    // Releases the factory; fails when the plug-in left handlers in the run
    // loop; runs the module's exit call and unloads it.
    void close(Log& log);
};

struct BusSet {
    std::vector<abi::BusInfo> audio_inputs;
    std::vector<abi::BusInfo> audio_outputs;
    std::vector<abi::BusInfo> event_inputs;
    std::vector<abi::BusInfo> event_outputs;
};

// getBusCount and getBusInfo of every bus (checked: each info answers
// kResultOk with the type and direction asked for, the index at the count
// does not answer kResultOk).
BusSet read_buses(abi::IComponent* component, Log& log, const Checks& checks = Checks::strict());

struct Arrangement {
    std::string name;
    std::vector<abi::SpeakerArrangement> inputs;
    std::vector<abi::SpeakerArrangement> outputs;
    // Input buses deactivated with activateBus (their arrangement stays).
    std::vector<bool> inactive_inputs;

    // The channels the host passes per bus (0 for an inactive bus).
    EngineSetup engine_setup(abi::int32 sample_size, abi::int32 max_block, double rate, abi::int32 mode) const;
};

// Arrangements for every bus: `main` on the first input and output buses,
// `aux` on the other input buses, `main_out` overriding the output.
Arrangement make_arrangement(std::string name, const BusSet& buses, abi::SpeakerArrangement main,
                             abi::SpeakerArrangement aux, abi::SpeakerArrangement main_out);

// setBusArrangements, then getBusArrangement of every bus. True when the
// plug-in accepted (and then reports the arrangements asked for); false
// when it answered kResultFalse; throws for any other answer.
bool try_arrangement(PluginInstance& plugin, const Arrangement& arrangement, const BusSet& buses, Log& log);

// Sets an accepted arrangement and the activation of its buses.
void apply_arrangement(PluginInstance& plugin, const Arrangement& arrangement);

// setupProcessing with the engine's values.
void setup_processing(PluginInstance& plugin, const EngineSetup& setup);

// setProcessing on the audio thread: kResultOk or kNotImplemented.
void set_processing(PluginInstance& plugin, bool state);

// A parameter named on the command line: its id in decimal, its title or its
// short title (ASCII letters compared without case). Throws when none or more
// than one match.
const Parameter& find_parameter(const std::vector<Parameter>& params, const std::string& name);

// Parameters and values named on the command line, resolved against the
// plug-in's parameters (texts parsed by the plug-in); throws for an unknown
// or read-only parameter, a text the plug-in refuses or a value outside 0..1.
struct AppliedSetting {
    const Parameter* param;
    abi::ParamValue value;
};
std::vector<AppliedSetting> resolve_settings(const PluginInstance& plugin, const std::vector<Parameter>& params,
                                             const std::vector<ParamSetting>& settings);

}  // namespace orvel::host
