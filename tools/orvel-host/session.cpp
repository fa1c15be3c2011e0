/*
 * Loads a plug-in module with its host objects, reads its buses and makes the VST3 calls that
 * settle how audio is passed to it. Session::open describes the factory and picks the audio class,
 * create_instance builds instances of that class, and close takes the module down after them. The
 * BusSet from read_buses sizes the arrangements of make_arrangement; try_arrangement asks the
 * plug-in about one, apply_arrangement sets an accepted one with its bus activation, and
 * engine_setup turns it into values for setup_processing. Only the checks made through a Checks
 * object depend on the session being strict or lenient.
 */
#include "tools/orvel-host/session.hpp"

#include <fmt/format.h>

#include <charconv>

#include "fenestra/utf.hpp"
#include "tools/orvel-host/error.hpp"

namespace orvel::host {

namespace {

std::string bus_text(const abi::BusInfo& bus, abi::int32 index) {
    return fmt::format("{} \"{}\" {} {} ch{}", index, fenestra::utf16_to_utf8(abi::utf16_view(bus.name)),
                       bus.busType == abi::kAux ? "aux" : "main", bus.channelCount,
                       (bus.flags & abi::BusInfo::kDefaultActive) != 0 ? "" : " (inactive by default)");
}

// Reads the buses of one media type and direction, in index order, so that a position in the
// returned list is the plug-in's bus index. `what` only words the messages.
std::vector<abi::BusInfo> read_bus_list(abi::IComponent* component, abi::MediaType type, abi::BusDirection dir,
                                        const char* what, const Checks& checks) {
    const abi::int32 count = component->getBusCount(type, dir);
    // Bounds the loop below before the count is used: a negative or absurd answer stops here
    // instead of causing a long run of getBusInfo calls.
    require(count >= 0 && count <= 64, fmt::format("IComponent::getBusCount({}) answered {}", what, count));
    std::vector<abi::BusInfo> list;
    for (abi::int32 i = 0; i < count; ++i) {
        // Zeroed for each bus, so that a field the plug-in does not fill in reads as 0 and not as
        // the previous bus's value.
        abi::BusInfo info{};
        check_ok(component->getBusInfo(type, dir, i, info), fmt::format("IComponent::getBusInfo({}, {})", what, i));
        require(info.mediaType == type && info.direction == dir,
                fmt::format("IComponent::getBusInfo({}, {}) describes a bus of another type or direction", what, i));
        require(info.channelCount >= 0, fmt::format("IComponent::getBusInfo({}, {}) gives {} channels", what, i,
                                                    info.channelCount));
        require(info.busType == abi::kMain || info.busType == abi::kAux,
                fmt::format("IComponent::getBusInfo({}, {}) gives the bus type {}", what, i, info.busType));
        list.push_back(info);
    }
    // Indices run from 0 to count - 1, so with 2 buses this asks for index 2; with none it asks
    // for index 0. An answer of kResultOk goes to `checks`, so a lenient session can carry on with
    // the list.
    abi::BusInfo past{};
    checks.expect(!abi::is_ok(component->getBusInfo(type, dir, count, past)),
                  fmt::format("IComponent::getBusInfo({}, {}) answered kResultOk past the last bus", what, count));
    return list;
}

// Folds only A to Z, independent of the locale: "Gain" equals "GAIN", while the bytes of a
// non-ASCII UTF-8 letter have to match exactly.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

Session Session::open(const std::string& bundle, Log& log, bool timers, bool strict) {
    Session s;
    // Set before the factory is described, because describe_factory already reports through it.
    s.checks = strict ? Checks::strict() : Checks::lenient(log);
    s.module = Module::load(bundle);
    log.line("module: {}", s.module->path());
    // Made before the factory is asked anything, since setHostContext below hands this object to
    // the plug-in.
    s.host = make_object<HostApplication>(timers);
    if (!timers) {
        log.line("host: no run loop and no timers on the UI thread");
    }
    s.factory = describe_factory(s.module->factory(), log, s.checks);
    s.audio_class = first_audio_class(s.factory);
    if (s.factory.has_factory3) {
        // The queried interface is held only for this block, so that the session keeps no extra
        // factory reference that would outlast release_factory in close.
        ComPtr<abi::IPluginFactory3> factory3 = query<abi::IPluginFactory3>(s.module->factory());
        check_ok(factory3->setHostContext(static_cast<abi::IHostApplication*>(s.host.get())),
                 "IPluginFactory3::setHostContext");
    }
    return s;
}

std::unique_ptr<PluginInstance> Session::create_instance(Log& log) const {
    return PluginInstance::create(module->factory(), audio_class.cid, *host, log, checks);
}

// Every instance must be released before this call, since whatever an instance still has
// registered in the run loop counts as left behind. A second call returns at once, as `module` is
// null by then.
void Session::close(Log& log) {
    if (!module) {
        return;
    }
    module->release_factory();
    // Counted after the factory is released, its last chance to unregister, and before clear(),
    // which would hide what was left.
    const std::size_t timers = host->run_loop().timer_count();
    const std::size_t handlers = host->run_loop().event_handler_count();
    // Emptied before the check, so that the run loop holds no handler of the plug-in even when the
    // check fails and the module stays loaded.
    host->run_loop().clear();
    require(timers == 0 && handlers == 0,
            fmt::format("the plug-in left {} timer(s) and {} event handler(s) in the host's run loop after its "
                        "instances and the factory were released", timers, handlers));
    module->unload();
    module.reset();
    log.line("module: unloaded");
}

BusSet read_buses(abi::IComponent* component, Log& log, const Checks& checks) {
    BusSet buses;
    buses.audio_inputs = read_bus_list(component, abi::kAudio, abi::kInput, "audio, input", checks);
    buses.audio_outputs = read_bus_list(component, abi::kAudio, abi::kOutput, "audio, output", checks);
    buses.event_inputs = read_bus_list(component, abi::kEvent, abi::kInput, "event, input", checks);
    buses.event_outputs = read_bus_list(component, abi::kEvent, abi::kOutput, "event, output", checks);
    // Joins the buses as "[0 ...] [1 ...]", or gives "none" for an empty list.
    const auto list = [](const std::vector<abi::BusInfo>& infos) {
        std::string text;
        for (std::size_t i = 0; i < infos.size(); ++i) {
            text += fmt::format("{}[{}]", text.empty() ? "" : " ", bus_text(infos[i], static_cast<abi::int32>(i)));
        }
        return text.empty() ? std::string("none") : text;
    };
    log.line("buses: audio in {}; audio out {}; event in {}; event out {}", list(buses.audio_inputs),
             list(buses.audio_outputs), list(buses.event_inputs), list(buses.event_outputs));
    return buses;
}

EngineSetup Arrangement::engine_setup(abi::int32 sample_size, abi::int32 max_block, double rate,
                                      abi::int32 mode) const {
    EngineSetup setup;
    setup.sample_size = sample_size;
    setup.max_block = max_block;
    setup.sample_rate = rate;
    setup.process_mode = mode;
    for (std::size_t b = 0; b < inputs.size(); ++b) {
        // inactive_inputs may be shorter than inputs; a bus it does not cover counts as active.
        // With inputs of 2 and 1 channels and inactive_inputs {false, true}, input_channels
        // becomes {2, 0}: the bus keeps its place in the list, so later indices do not shift.
        const bool inactive = b < inactive_inputs.size() && inactive_inputs[b];
        setup.input_channels.push_back(inactive ? 0 : abi::channel_count(inputs[b]));
    }
    for (const abi::SpeakerArrangement a : outputs) {
        setup.output_channels.push_back(abi::channel_count(a));
    }
    return setup;
}

// Gives exactly one entry per audio bus, which try_arrangement relies on when it indexes by bus.
// Three output buses become main_out, aux, aux; event buses play no part.
Arrangement make_arrangement(std::string name, const BusSet& buses, abi::SpeakerArrangement main,
                             abi::SpeakerArrangement aux, abi::SpeakerArrangement main_out) {
    Arrangement a;
    a.name = std::move(name);
    for (std::size_t b = 0; b < buses.audio_inputs.size(); ++b) {
        a.inputs.push_back(b == 0 ? main : aux);
    }
    for (std::size_t b = 0; b < buses.audio_outputs.size(); ++b) {
        a.outputs.push_back(b == 0 ? main_out : aux);
    }
    a.inactive_inputs.assign(a.inputs.size(), false);
    return a;
}

bool try_arrangement(PluginInstance& plugin, const Arrangement& arrangement, const BusSet& buses, Log& log) {
    // Copies, because setBusArrangements takes pointers to non-const elements and the arrangement
    // is const. A direction without buses is passed as a null pointer with the count 0.
    std::vector<abi::SpeakerArrangement> inputs = arrangement.inputs;
    std::vector<abi::SpeakerArrangement> outputs = arrangement.outputs;
    const abi::tresult r = plugin.processor()->setBusArrangements(
        inputs.empty() ? nullptr : inputs.data(), static_cast<abi::int32>(inputs.size()),
        outputs.empty() ? nullptr : outputs.data(), static_cast<abi::int32>(outputs.size()));
    const std::string call = fmt::format("IAudioProcessor::setBusArrangements ({})", arrangement.name);
    // An error answer is a refusal that a lenient host passes over.
    plugin.checks().expect(!abi::is_error(r), fmt::format("{} failed: it answered {}", call, describe_result(r)));
    // Reached with an error only when the checks let it pass; it is then turned into kResultFalse,
    // so that it counts as a plain refusal. Other answers go to check_answer unchanged.
    const bool accepted = check_answer(abi::is_error(r) ? abi::kResultFalse : r, call);

    std::string reported;
    const auto report = [&](abi::BusDirection dir, std::size_t count, const std::vector<abi::SpeakerArrangement>& asked) {
        for (std::size_t b = 0; b < count; ++b) {
            // Starts with all bits set, so that a plug-in answering kResultOk without writing the
            // arrangement does not appear to report the one asked for.
            abi::SpeakerArrangement got = ~abi::SpeakerArrangement{0};
            const abi::tresult answer = plugin.processor()->getBusArrangement(dir, static_cast<abi::int32>(b), got);
            const std::string call = fmt::format("IAudioProcessor::getBusArrangement({}, {})",
                                                 dir == abi::kInput ? "input" : "output", b);
            if (!accepted) {
                // The previous arrangement stays; an empty bus of it may have
                // nothing to report.
            } else if (asked[b] == abi::SpeakerArr::kEmpty) {
                // A bus set to empty may either decline to answer or report empty; only an OK
                // answer with some other arrangement is wrong.
                require(!abi::is_ok(answer) || got == abi::SpeakerArr::kEmpty,
                        fmt::format("{} reports {} for a bus set to empty", call, describe_arrangement(got)));
            } else {
                check_ok(answer, call);
                require(got == asked[b], fmt::format("{} reports {} after {} was accepted", call,
                                                     describe_arrangement(got), describe_arrangement(asked[b])));
            }
            reported += fmt::format("{}[{}]", reported.empty() ? "" : " ",
                                    abi::is_ok(answer) ? describe_arrangement(got) : std::string("-"));
        }
    };
    report(abi::kInput, buses.audio_inputs.size(), arrangement.inputs);
    // The text is no longer empty from here on, so the first output gets its separating space too:
    // two inputs and one output read "[A] [B] -> [C]". A bus that does not answer OK shows as "-".
    reported += " ->";
    report(abi::kOutput, buses.audio_outputs.size(), arrangement.outputs);
    log.line("arrangement \"{}\": {}; the plug-in reports {}", arrangement.name, accepted ? "accepted" : "refused",
             reported);
    return accepted;
}

void apply_arrangement(PluginInstance& plugin, const Arrangement& arrangement) {
    std::vector<abi::SpeakerArrangement> inputs = arrangement.inputs;
    std::vector<abi::SpeakerArrangement> outputs = arrangement.outputs;
    // Must be an arrangement that try_arrangement found accepted: any refusal is an error here and
    // not a result, because the same call succeeded before.
    check_ok(plugin.processor()->setBusArrangements(
                 inputs.empty() ? nullptr : inputs.data(), static_cast<abi::int32>(inputs.size()),
                 outputs.empty() ? nullptr : outputs.data(), static_cast<abi::int32>(outputs.size())),
             fmt::format("IAudioProcessor::setBusArrangements ({}), accepted before", arrangement.name));
    for (std::size_t b = 0; b < inputs.size(); ++b) {
        // Activation is sent for active and inactive inputs alike, so a bus switched off by an
        // earlier arrangement is switched on again. Buses beyond the end of inactive_inputs are
        // active.
        const bool active = !(b < arrangement.inactive_inputs.size() && arrangement.inactive_inputs[b]);
        check_ok(plugin.component()->activateBus(abi::kAudio, abi::kInput, static_cast<abi::int32>(b),
                                                 active ? 1 : 0),
                 fmt::format("IComponent::activateBus(audio, input, {}, {})", b, active));
    }
    for (std::size_t b = 0; b < outputs.size(); ++b) {
        check_ok(plugin.component()->activateBus(abi::kAudio, abi::kOutput, static_cast<abi::int32>(b), 1),
                 fmt::format("IComponent::activateBus(audio, output, {}, true)", b));
    }
}

void setup_processing(PluginInstance& plugin, const EngineSetup& setup) {
    abi::ProcessSetup ps{};
    ps.processMode = setup.process_mode;
    ps.symbolicSampleSize = setup.sample_size;
    ps.maxSamplesPerBlock = setup.max_block;
    ps.sampleRate = setup.sample_rate;
    check_ok(plugin.processor()->setupProcessing(ps),
             fmt::format("IAudioProcessor::setupProcessing({}-bit, {} frames, {} Hz)",
                         setup.sample_size == abi::kSample64 ? 64 : 32, setup.max_block, setup.sample_rate));
}

void set_processing(PluginInstance& plugin, bool state) {
    const abi::tresult r = plugin.processor()->setProcessing(state ? 1 : 0);
    // Plug-ins may leave setProcessing unimplemented, so that one answer passes; any other goes
    // through check_ok.
    if (r != abi::kNotImplemented) {
        check_ok(r, state ? "IAudioProcessor::setProcessing(true)" : "IAudioProcessor::setProcessing(false)");
    }
}

// The result refers to an element of `params`, so the vector must outlive it and must not be
// changed while it is used.
const Parameter& find_parameter(const std::vector<Parameter>& params, const std::string& name) {
    abi::ParamID id = 0;
    const char* end = name.data() + name.size();
    const auto [ptr, ec] = std::from_chars(name.data(), end, id);
    // Only a name that is a number to its last character is taken as an id: "12" is looked up as
    // id 12 and never as a title, while "12 dB" stops at the space and is compared as a name. An
    // empty name or a number too large for ParamID also goes on to the names.
    if (ec == std::errc() && ptr == end) {
        for (const Parameter& p : params) {
            if (p.info.id == id) {
                return p;
            }
        }
        throw HostError(fmt::format("the plug-in has no parameter with the id {}", id));
    }
    const Parameter* found = nullptr;
    for (const Parameter& p : params) {
        if (equal_ignoring_case(p.title, name) || equal_ignoring_case(p.short_title, name)) {
            // The search runs on after a hit, so that a second parameter with the same title or
            // short title is reported instead of the first one winning silently.
            if (found != nullptr && found != &p) {
                throw HostError(fmt::format("the name '{}' fits the parameters {} and {}: give the id", name,
                                            found->info.id, p.info.id));
            }
            found = &p;
        }
    }
    if (found == nullptr) {
        throw HostError(fmt::format("the plug-in has no parameter named '{}' (see the parameter list of 'info')",
                                    name));
    }
    return *found;
}

}  // namespace orvel::host
