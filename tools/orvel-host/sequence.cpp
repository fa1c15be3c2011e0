// The call sequence of a DAW: describe, create, negotiate, process in every
// accepted arrangement and sample size, save and restore, tear down.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <unordered_set>

#include "orvel/params/numeric.hpp"
#include "tools/orvel-host/commands.hpp"
#include "tools/orvel-host/error.hpp"
#include "tools/orvel-host/session.hpp"

namespace orvel::host {

namespace {

// One controller the plug-in maps to a parameter on event bus 0. scan_midi_mapping collects them;
// run_pass sends parameter points for some of them.
struct MidiAssignment {
    abi::int16 channel;
    abi::CtrlNumber controller;
    abi::ParamID id;
};

// What one processing pass leaves behind: the latency read after activation, one meter per main
// output channel, and the engine's own totals.
struct PassResult {
    abi::uint32 latency = 0;
    std::vector<Meter> meters;  // main output channels
    EngineOutput output;
};

// Frames of the blocks of a pass, in turn: full blocks, single frames and
// odd sizes, as hosts do at loop points and buffer changes.
std::vector<abi::int32> block_pattern(abi::int32 max_block) {
    // For a maximum of 512 this gives 512, 1, 177, 511, 64 and 256 frames, 1521 in one round.
    std::vector<abi::int32> sizes{max_block, 1, max_block / 3 + 7, max_block - 1, 64, max_block / 2};
    for (abi::int32& s : sizes) {
        // Small maxima need both limits. With a maximum of 1, the entries max_block - 1 and
        // max_block / 2 would be 0, and a block of no frames would keep the loop in run_pass from
        // advancing; 64 would exceed the buffers.
        s = std::clamp(s, 1, max_block);
    }
    return sizes;
}

// Both ends of the range are valid. Used for the first survey of all parameters and for the value
// polled while audio runs.
void check_controller_value(abi::ParamValue v, abi::ParamID id) {
    require(std::isfinite(v) && v >= 0.0 && v <= 1.0,
            fmt::format("IEditController::getParamNormalized({}) answered {} outside 0 to 1", id, v));
}

// Lets the UI thread run for a while (timers, messages).
void settle(HostApplication& host, std::chrono::milliseconds time) {
    // The steady clock keeps the wait correct when the system time is changed meanwhile.
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        host.pump_ui();
        // A short sleep keeps the loop from using a whole core, yet lets timers of a few
        // milliseconds run nearly on time.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Handles what arrived during the last sleep, and makes sure that a wait of zero still pumps
    // once.
    host.pump_ui();
}

// Quotes the first fault and counts the others: three faults read as the first one "(and 2 more)".
// The text is built inside the branch because front() needs a list that is not empty.
void require_no_faults(const ComponentHandler& handler) {
    const std::vector<std::string> faults = handler.faults();
    if (!faults.empty()) {
        throw HostError(fmt::format("the plug-in misused the component handler: {}{}", faults.front(),
                                    faults.size() > 1 ? fmt::format(" (and {} more)", faults.size() - 1) : ""));
    }
}

// State shared by the steps of one run. The survey and scan steps fill the parameter, bus and MIDI
// members, and the passes read them, so those steps must come first. `automated_` and `midi_` are
// only appended to, which makes an object good for a single run.
class DawSequence {
public:
    // Refuses bad options before any plug-in is loaded. The pass length must be above 0 and may be
    // 60 s exactly; NaN fails the comparisons and is refused too.
    DawSequence(const SequenceOptions& options, Log& log) : options_(options), log_(log) {
        require(options_.max_block >= 1 && options_.max_block <= 65536,
                fmt::format("the block size {} lies outside 1 to 65536", options_.max_block));
        require(options_.sample_rate >= 8000.0 && options_.sample_rate <= 384000.0,
                fmt::format("the sample rate {} lies outside 8000 to 384000 Hz", options_.sample_rate));
        require(options_.seconds > 0.0 && options_.seconds <= 60.0,
                fmt::format("the pass length {} s lies outside 0 to 60 s", options_.seconds));
    }

    void run();

private:
    void survey_parameters(PluginInstance& plugin);
    void check_set_parameter(PluginInstance& plugin);
    void scan_midi_mapping(PluginInstance& plugin);
    std::vector<Arrangement> negotiate(PluginInstance& plugin);
    void check_view(PluginInstance& plugin);
    // Takes an inactive instance through setup, activation, processing and deactivation, and
    // leaves it inactive, so passes can follow one another on one instance.
    PassResult run_pass(PluginInstance& plugin, const Arrangement& arrangement, abi::int32 sample_size,
                        double seconds, bool in_place = false);
    void check_state(PluginInstance& plugin, const Arrangement& arrangement);
    void check_latency_restarts(const Arrangement& arrangement);
    void report_restarts(PluginInstance& plugin, const ComponentHandler& handler);

    // The options and log are held by reference and must outlive the object.
    const SequenceOptions& options_;
    Log& log_;
    Session session_;
    AudioThread audio_;
    BusSet buses_;
    std::vector<Parameter> params_;
    // At most four ids, chosen by survey_parameters and moved by run_pass. They are used on
    // restored instances as well, which have the same parameters.
    std::vector<abi::ParamID> automated_;
    std::vector<MidiAssignment> midi_;
    // Limits the question about context requirements to the first pass on an instance that offers
    // the interface.
    bool requirements_asked_ = false;
    // The restart count last reported for the main instance's handler. The latency and state
    // checks use handlers of their own, so their requests do not mix with this count.
    abi::int32 restarts_seen_ = 0;
};

// One main instance lives through the whole sequence; the latency and state checks create further
// ones beside it. A failed requirement ends the run by exception, so reaching the last log line
// means that every step passed.
void DawSequence::run() {
    session_ = Session::open(options_.bundle, log_, options_.timers);

    ComPtr<ComponentHandler> handler = make_object<ComponentHandler>();
    std::unique_ptr<PluginInstance> plugin = session_.create_instance(log_);
    plugin->set_handler(handler.get());
    handler->set_echo_target(plugin->controller());

    // Needed before the next steps: the survey, the set check and the MIDI scan all work from this
    // list.
    params_ = plugin->read_parameters();
    survey_parameters(*plugin);
    check_set_parameter(*plugin);
    buses_ = read_buses(plugin->component(), log_);
    require(!buses_.audio_outputs.empty(), "the plug-in has no audio output bus");
    scan_midi_mapping(*plugin);

    // The result holds at least one arrangement, so front() is valid below. Its first entry also
    // serves the in-place pass, the latency check and the state check.
    const std::vector<Arrangement> accepted = negotiate(*plugin);
    check_view(*plugin);

    // 64-bit support is optional and only adds passes, whereas 32-bit support is required.
    const bool wide = check_answer(plugin->processor()->canProcessSampleSize(abi::kSample64),
                                   "IAudioProcessor::canProcessSampleSize(64-bit)");
    require(check_answer(plugin->processor()->canProcessSampleSize(abi::kSample32),
                         "IAudioProcessor::canProcessSampleSize(32-bit)"),
            "the plug-in cannot process 32-bit samples");
    log_.line("sample sizes: 32-bit yes, 64-bit {}", wide ? "yes" : "no");

    for (const Arrangement& arrangement : accepted) {
        run_pass(*plugin, arrangement, abi::kSample32, options_.seconds);
        report_restarts(*plugin, *handler);
        // The loop variable is a reference, so comparing addresses identifies the first element.
        // In-place processing is tried there only. Three accepted arrangements with 64-bit support
        // make seven passes: three in 32-bit, one in place and three in 64-bit.
        if (&arrangement == &accepted.front()) {
            run_pass(*plugin, arrangement, abi::kSample32, options_.seconds, true);
            report_restarts(*plugin, *handler);
        }
        if (wide) {
            run_pass(*plugin, arrangement, abi::kSample64, options_.seconds);
            report_restarts(*plugin, *handler);
        }
    }
    // Requests that a plug-in sends from a timer may come after the last pass; this gives them
    // time to be reported.
    settle(*session_.host, std::chrono::milliseconds(80));
    report_restarts(*plugin, *handler);

    if (options_.latency_param) {
        check_latency_restarts(accepted.front());
    }
    // Runs after the passes, so the state saved is that of an instance which has already played.
    check_state(*plugin, accepted.front());

    // The handler outlives the instance, so its link to the controller is cut before the
    // controller is terminated.
    handler->set_echo_target(nullptr);
    plugin->terminate();
    plugin.reset();
    // Comes after the release so that faults during teardown are included.
    require_no_faults(*handler);
    const auto records = handler->records();
    const auto edits = std::count_if(records.begin(), records.end(), [](const ComponentHandler::Record& r) {
        return r.call == ComponentHandler::Call::perform_edit;
    });
    log_.line("handler: {} edit(s), {} restart request(s) with the flags {}", edits, handler->restart_count(),
              describe_restart_flags(handler->restart_flags()));
    log_.line("instance: terminated and released");
    session_.close(log_);
    log_.line("sequence: passed");
}

// Checks what the controller says about its parameters without changing any of them. Hidden
// parameters only have their value checked; visible ones also go through text and plain
// conversions. The ids for later automation are picked on the way.
void DawSequence::survey_parameters(PluginInstance& plugin) {
    abi::IEditController* c = plugin.controller();
    std::size_t visible = 0;
    std::size_t parsed_back = 0;
    for (const Parameter& p : params_) {
        const abi::ParamID id = p.info.id;
        const abi::ParamValue value = c->getParamNormalized(id);
        check_controller_value(value, id);
        if (!p.visible()) {
            continue;
        }
        ++visible;
        const std::string text = plugin.value_text(id, value);
        // Compares texts, not values, because display rounding loses digits: 0.5004 shown as "50"
        // may parse to 0.5, which is fine as long as that shows "50" again. A plug-in that refuses
        // the text does not fail; it is just not counted.
        if (const std::optional<abi::ParamValue> parsed = plugin.value_from_text(id, text)) {
            ++parsed_back;
            const std::string again = plugin.value_text(id, *parsed);
            require(again == text, fmt::format("parameter {} \"{}\": the text \"{}\" reads back as \"{}\"", id,
                                               p.title, text, again));
        }
        const abi::ParamValue plain = c->normalizedParamToPlain(id, p.info.defaultNormalizedValue);
        require(std::isfinite(plain), fmt::format("IEditController::normalizedParamToPlain({}, {}) answered {}", id,
                                                  p.info.defaultNormalizedValue, plain));
        // In VST3 a step count of 0 means a continuous parameter. Stepped ones are left out, since
        // conversion may move a value to the nearest step and not return the exact default.
        if (p.info.stepCount == 0) {
            const abi::ParamValue back = c->plainParamToNormalized(id, plain);
            require(std::fabs(back - p.info.defaultNormalizedValue) <= 1e-6,
                    fmt::format("parameter {} \"{}\": the plain value {} of the default {} converts back to {}", id,
                                p.title, plain, p.info.defaultNormalizedValue, back));
        }
        log_.detail("parameter {} \"{}\" = {} (normalised {:.6f}, default {:.6f}, {} steps, flags {:#x})", id,
                    p.title, with_units(text, p.units), value, p.info.defaultNormalizedValue, p.info.stepCount,
                    p.info.flags);
        // Takes the first four that qualify. Program changes are excluded because moving one
        // during a pass could switch programs, and other parameters with them.
        if (p.automatable() && (p.info.flags & abi::ParameterInfo::kIsProgramChange) == 0 && automated_.size() < 4) {
            automated_.push_back(id);
        }
    }
    log_.line("parameters: {} ({} visible); values, texts and plain conversions checked; {} of the visible ones "
              "take their own text back (getParamValueByString)", params_.size(), visible, parsed_back);
}

// Tries a set and a read on the first visible, automatable, continuous parameter, then returns. If
// there is none, it ends without a log line.
void DawSequence::check_set_parameter(PluginInstance& plugin) {
    abi::IEditController* c = plugin.controller();
    for (const Parameter& p : params_) {
        if (!p.visible() || !p.automatable() || p.info.stepCount != 0) {
            continue;
        }
        const abi::ParamID id = p.info.id;
        const abi::ParamValue before = c->getParamNormalized(id);
        // The target lies at least 0.25 from the present value: 0.5 goes to 0.25, and 0.4 goes to
        // 0.75. A setter that did nothing would therefore be noticed.
        const abi::ParamValue target = before < 0.5 ? 0.75 : 0.25;
        check_ok(c->setParamNormalized(id, target), fmt::format("IEditController::setParamNormalized({}, {})", id,
                                                                target));
        const abi::ParamValue now = c->getParamNormalized(id);
        require(std::fabs(now - target) <= 1e-6,
                fmt::format("parameter {} \"{}\" reads {} after setParamNormalized({})", id, p.title, now, target));
        // Puts the old value back, so the following steps find the controller as it was.
        check_ok(c->setParamNormalized(id, before), fmt::format("IEditController::setParamNormalized({}, {})", id,
                                                                before));
        log_.line("parameters: setParamNormalized and getParamNormalized agree on parameter {} \"{}\"", id, p.title);
        return;
    }
}

// The interface is optional. Without it `midi_` stays empty and the passes send controllers as
// events only.
void DawSequence::scan_midi_mapping(PluginInstance& plugin) {
    abi::IMidiMapping* mapping = plugin.optional().midi_mapping.get();
    if (mapping == nullptr) {
        log_.line("MIDI mapping: not offered");
        return;
    }
    // A set keeps the lookup cheap, as the loops ask about every controller on 16 channels.
    std::unordered_set<abi::ParamID> ids;
    for (const Parameter& p : params_) {
        ids.insert(p.info.id);
    }
    std::size_t asked = 0;
    for (abi::int16 channel = 0; channel < 16; ++channel) {
        for (abi::CtrlNumber cc = 0; cc < abi::kCountCtrlNumber; ++cc) {
            // Reset for each question, so a plug-in that answers yes without writing an id is not
            // credited with the id from the previous answer.
            abi::ParamID id = abi::kNoParamId;
            ++asked;
            if (check_answer(mapping->getMidiControllerAssignment(0, channel, cc, id),
                             fmt::format("IMidiMapping::getMidiControllerAssignment(0, {}, {})", channel, cc))) {
                // A mapping to an unlisted parameter would direct controller data at an id that
                // the host knows nothing about.
                require(ids.contains(id), fmt::format("IMidiMapping maps channel {} controller {} to parameter {}, "
                                                      "which the controller does not list", channel, cc, id));
                midi_.push_back({channel, cc, id});
            }
        }
    }
    log_.line("MIDI mapping: {} of {} controllers (bus 0, 16 channels) are mapped to parameters", midi_.size(), asked);
}

// Offers the arrangements in a fixed order and keeps those accepted, in that order. The order
// matters twice: the first accepted one becomes the default for later checks, and the fallback
// below needs the side-chain layout to have been tried already.
std::vector<Arrangement> DawSequence::negotiate(PluginInstance& plugin) {
    const bool aux = buses_.audio_inputs.size() > 1;
    using namespace abi::SpeakerArr;
    std::vector<Arrangement> candidates;
    candidates.push_back(make_arrangement(aux ? "stereo with side-chain" : "stereo", buses_, kStereo, kStereo,
                                          kStereo));
    if (aux) {
        candidates.push_back(make_arrangement("stereo without side-chain", buses_, kStereo, kEmpty, kStereo));
    }
    candidates.push_back(make_arrangement("mono", buses_, kMono, kStereo, kMono));
    candidates.push_back(make_arrangement("mono to stereo", buses_, kMono, kStereo, kStereo));

    std::vector<Arrangement> accepted;
    for (const Arrangement& a : candidates) {
        if (try_arrangement(plugin, a, buses_, log_)) {
            // Reached when the plug-in refuses an empty side-chain but accepted a stereo one. The
            // names are compared literally, so they must match those given to the candidates
            // above.
            accepted.push_back(a);
        } else if (aux && a.name == "stereo without side-chain" && !accepted.empty() &&
                   accepted.front().name == "stereo with side-chain") {
            // The host's other way: keep the arrangement, deactivate the bus.
            Arrangement inactive = accepted.front();
            inactive.name = "stereo, side-chain bus deactivated";
            // Index 0, the main input, stays active. At least one further entry exists because
            // `aux` requires more than one input bus. The speaker arrangements equal those
            // accepted before, so the copy is not negotiated again.
            std::fill(inactive.inactive_inputs.begin() + 1, inactive.inactive_inputs.end(), true);
            accepted.push_back(inactive);
        }
    }
    require(!accepted.empty(), "the plug-in accepts none of the stereo and mono arrangements");
    return accepted;
}

// Creates the editor view and questions it without attaching it to a window. A plug-in without an
// editor passes, and so does a view that refuses the platform type or gives no size.
void DawSequence::check_view(PluginInstance& plugin) {
    abi::IPlugView* raw = plugin.controller()->createView(abi::ViewType::kEditor);
    if (raw == nullptr) {
        log_.line("view: none (createView answered null)");
        return;
    }
    // createView hands its reference over to the caller; adopting it adds no second one, which
    // would keep the view from being freed.
    ComPtr<abi::IPlugView> view = ComPtr<abi::IPlugView>::adopt(raw);
    // COM-compatible builds use Windows window handles; the others use X11 embedding.
    const char* platform = abi::kComCompatible ? abi::kPlatformTypeHWND : abi::kPlatformTypeX11EmbedWindowID;
    const bool supported = check_answer(view->isPlatformTypeSupported(platform),
                                        fmt::format("IPlugView::isPlatformTypeSupported(\"{}\")", platform));
    ComPtr<PlugFrame> frame = make_object<PlugFrame>(session_.host->offered_run_loop());
    check_ok(view->setFrame(frame.get()), "IPlugView::setFrame");
    // Zeroed so that the fields are defined even if getSize refuses and leaves them alone.
    abi::ViewRect rect{};
    const bool sized = check_answer(view->getSize(&rect), "IPlugView::getSize");
    if (sized) {
        // Only an answer of success commits the plug-in to a real size; a refusal is logged as
        // "none".
        require(rect.right > rect.left && rect.bottom > rect.top,
                fmt::format("IPlugView::getSize answered kResultOk with the empty size {} x {}",
                            rect.right - rect.left, rect.bottom - rect.top));
    }
    const bool resizable = check_answer(view->canResize(), "IPlugView::canResize");
    if (ComPtr<abi::IPlugViewContentScaleSupport> scale = query<abi::IPlugViewContentScaleSupport>(view.get())) {
        check_answer(scale->setContentScaleFactor(1.0f), "IPlugViewContentScaleSupport::setContentScaleFactor(1)");
    }
    // The frame is declared after the view and so is let go first; the view has to drop its
    // pointer before that.
    check_ok(view->setFrame(nullptr), "IPlugView::setFrame(null)");
    log_.line("view: created; platform type \"{}\" {}; size {}; resizable {}", platform,
              supported ? "supported" : "not supported",
              sized ? fmt::format("{} x {}", rect.right - rect.left, rect.bottom - rect.top) : std::string("none"),
              resizable ? "yes" : "no");
}

// Plays test signals, automation and, where there is an event input, MIDI through the plug-in in
// blocks of changing size, and meters the main output. Setup and controller calls stay on the
// calling thread; the job does everything that belongs to the audio thread.
PassResult DawSequence::run_pass(PluginInstance& plugin, const Arrangement& arrangement, abi::int32 sample_size,
                                 double seconds, bool in_place) {
    apply_arrangement(plugin, arrangement);
    EngineSetup setup = arrangement.engine_setup(sample_size, options_.max_block, options_.sample_rate, abi::kRealtime);
    // Set on the finished setup, because the arrangement describes only buses and channels.
    setup.in_place = in_place;
    if (!requirements_asked_ && plugin.optional().context_requirements) {
        const abi::uint32 needs = plugin.optional().context_requirements->getProcessContextRequirements();
        log_.line("process context: the plug-in asks for the flags {:#x}", needs);
        requirements_asked_ = true;
    }
    setup_processing(plugin, setup);
    check_ok(plugin.component()->setActive(1), "IComponent::setActive(true)");

    PassResult result;
    // Read once active, when the sample rate and block size are settled.
    result.latency = plugin.processor()->getLatencySamples();
    const abi::uint32 tail = plugin.processor()->getTailSamples();
    Engine engine(plugin.processor(), setup);

    // Main input: a steady sine; further inputs (the side-chain): bursts.
    const auto frames_total = static_cast<std::size_t>(orvel::round_to<std::int64_t>(seconds * setup.sample_rate));
    // One signal per input bus, each long enough for the whole pass, so the job can hand out
    // pointers into them without generating or allocating samples.
    std::vector<Audio> signals;
    for (std::size_t b = 0; b < setup.input_channels.size(); ++b) {
        SignalSettings settings;
        settings.kind = b == 0 ? SignalKind::sine : SignalKind::burst;
        settings.frequency = b == 0 ? 997.0 : 180.0;
        settings.level_db = b == 0 ? -12.0 : -18.0;
        // Recomputed from the rounded frame count, so the signal's length agrees with the number
        // of frames the loop will read.
        settings.seconds = static_cast<double>(frames_total) / setup.sample_rate;
        settings.sample_rate = setup.sample_rate;
        // An empty bus has no channels, but the generator is still asked for one. The input loop
        // goes by the setup's count, so that channel is not sent.
        settings.channels = std::max(1, setup.input_channels[b]);
        signals.push_back(generate_signal(settings));
    }

    const std::vector<abi::int32> pattern = block_pattern(setup.max_block);
    const bool midi = !buses_.event_inputs.empty();
    const abi::int32 out_channels = setup.output_channels.front();
    // Peaks and sums of squares grow block by block, which gives the meters without keeping the
    // output of the pass.
    std::vector<double> peaks(static_cast<std::size_t>(out_channels), 0.0);
    std::vector<double> sums(static_cast<std::size_t>(out_channels), 0.0);
    std::vector<float> scratch(static_cast<std::size_t>(setup.max_block));
    std::size_t frames_done = 0;
    // The 0 is a mere placeholder for an empty list; the idle function tests for that before
    // asking for a value.
    const abi::ParamID watched = params_.empty() ? 0 : params_.front().info.id;
    int idle_calls = 0;

    // Controller calls belong to the UI thread: the values for the flush
    // call are read here.
    std::vector<abi::ParamValue> current;
    // Runs parallel to `automated_`: entry i belongs to id i. The values come from the instance
    // given, so a restored one starts from its own.
    for (const abi::ParamID id : automated_) {
        current.push_back(plugin.controller()->getParamNormalized(id));
    }
    const std::function<void()> job = [&] {
        set_processing(plugin, true);
        // Queued before the flush, so the processor knows the controller's values before any audio
        // arrives.
        for (std::size_t i = 0; i < automated_.size(); ++i) {
            engine.input_changes().add_point(automated_[i], 0, current[i]);
        }
        engine.flush();
        engine.process_empty();
        std::size_t block = 0;
        // -1 means that no note is held; release and pressure are sent only while one is.
        abi::int16 playing_note = -1;
        while (frames_done < frames_total) {
            // Walks through the block pattern again and again, and shortens the last block to what
            // remains of the pass.
            const auto frames = static_cast<abi::int32>(
                std::min<std::size_t>(static_cast<std::size_t>(pattern[block % pattern.size()]),
                                      frames_total - frames_done));
            for (std::size_t b = 0; b < setup.input_channels.size(); ++b) {
                for (abi::int32 ch = 0; ch < setup.input_channels[b]; ++ch) {
                    engine.set_input(b, static_cast<std::size_t>(ch),
                                     signals[b].channels[static_cast<std::size_t>(ch)].data() + frames_done, frames);
                }
            }
            const double t = static_cast<double>(frames_done) / setup.sample_rate;
            // The time of the block's last frame, hence the - 1. It pairs with the point at offset
            // frames - 1, so that both points lie on the same curve.
            const double t_end = static_cast<double>(frames_done + static_cast<std::size_t>(frames) - 1) /
                                 setup.sample_rate;
            for (std::size_t i = 0; i < automated_.size(); ++i) {
                // The search cannot fail, because `automated_` was filled from `params_`; this is
                // why the result is used without a test.
                const Parameter& p = *std::find_if(params_.begin(), params_.end(),
                                                   [&](const Parameter& q) { return q.info.id == automated_[i]; });
                const auto at = [&](double time) {
                    // Each parameter swings by 0.2 around its default at its own rate: 0.7, 1.0,
                    // 1.3 and 1.6 Hz. Clamping keeps the points valid: a default of 0.9 would
                    // reach 1.1 and is held at 1.0.
                    const double swing = 0.2 * std::sin(2.0 * std::numbers::pi * (0.7 + 0.3 * static_cast<double>(i)) * time);
                    return std::clamp(p.info.defaultNormalizedValue + swing, 0.0, 1.0);
                };
                // Two points describe the block as a straight line between its first and last
                // frame. In a block of one frame both fall on offset 0 with equal values, and the
                // second simply replaces the first.
                engine.input_changes().add_point(p.info.id, 0, at(t));
                engine.input_changes().add_point(p.info.id, frames - 1, at(t_end));
            }
            if (midi) {
                EventList& events = engine.input_events();
                abi::Event e{};
                // Notes follow a cycle of eight blocks: start in the first, pressure in the third,
                // release in the fifth. The start comes in the middle of its block, which tests
                // offsets other than 0.
                if (block % 8 == 0) {
                    // Climbs a semitone per cycle and wraps after twelve: block 8 plays 61, block
                    // 88 plays 71, and block 96 is back at 60.
                    playing_note = static_cast<abi::int16>(60 + (block / 8) % 12);
                    e = note_on_event(frames / 2, 0, playing_note, 0.8f, static_cast<abi::int32>(block));
                    events.addEvent(e);
                } else if (block % 8 == 4 && playing_note >= 0) {
                    // The note id is the number of the block that started the note, so it has to
                    // be worked back: the release in block 12 names id 8, as does the pressure in
                    // block 10.
                    e = note_off_event(0, 0, playing_note, 0.5f, static_cast<abi::int32>(block - 4));
                    events.addEvent(e);
                    playing_note = -1;
                }
                if (block % 8 == 2 && playing_note >= 0) {
                    e = poly_pressure_event(0, 0, playing_note, 0.6f, static_cast<abi::int32>(block - 2));
                    events.addEvent(e);
                }
                // The wheel rises by 5 per block and wraps within 7 bits: block 25 sends 125,
                // block 26 sends 2.
                e = controller_event(0, 0, abi::kCtrlModWheel, static_cast<int>((block * 5) % 128));
                events.addEvent(e);
                // Only the high 7 bits move, from 64 to 95. With low bits of 0, 64 stands for
                // 8192, the centre of the 14-bit range, so the bend goes from the centre upwards.
                if (block % 3 == 0) {
                    e = controller_event(0, 0, abi::kPitchBend, 0, static_cast<int>(64 + block % 32));
                    events.addEvent(e);
                }
                // VST3 plug-ins receive controllers as changes of the mapped parameters, so the
                // wheel's value is sent this way too, divided by 127 to fit 0 to 1. If the
                // parameter is automated as well, this later point at offset 0 replaces the
                // automation's.
                for (const MidiAssignment& m : midi_) {
                    if (m.channel == 0 && (m.controller == abi::kCtrlModWheel || m.controller == abi::kCtrlVolume ||
                                           m.controller == abi::kCtrlSustainOnOff)) {
                        engine.input_changes().add_point(m.id, 0, static_cast<double>((block * 5) % 128) / 127.0);
                    }
                }
            }
            engine.process(frames);
            // Has to come before metering: std::max keeps the old peak when compared with NaN, so
            // a bad sample would not show in the peak.
            require(engine.outputs_finite(frames),
                    fmt::format("IAudioProcessor::process produced a sample that is not finite in block {}", block));
            for (abi::int32 ch = 0; ch < out_channels; ++ch) {
                engine.get_output(0, static_cast<std::size_t>(ch), scratch.data(), frames);
                for (abi::int32 i = 0; i < frames; ++i) {
                    const double v = scratch[static_cast<std::size_t>(i)];
                    peaks[static_cast<std::size_t>(ch)] = std::max(peaks[static_cast<std::size_t>(ch)], std::fabs(v));
                    sums[static_cast<std::size_t>(ch)] += v * v;
                }
            }
            frames_done += static_cast<std::size_t>(frames);
            ++block;
        }
        // Switched off on the thread that processed, before the calling thread deactivates the
        // component.
        set_processing(plugin, false);
    };
    // Imitates an open editor by reading one parameter on every fifth call, which makes controller
    // reads overlap with processing.
    const std::function<void()> idle = [&] {
        session_.host->pump_ui();
        if (++idle_calls % 5 == 0 && !params_.empty()) {
            check_controller_value(plugin.controller()->getParamNormalized(watched), watched);  // a UI refresh
        }
    };
    audio_.run(job, idle);
    check_ok(plugin.component()->setActive(0), "IComponent::setActive(false)");

    std::string levels;
    for (abi::int32 ch = 0; ch < out_channels; ++ch) {
        Meter m;
        m.peak = peaks[static_cast<std::size_t>(ch)];
        // The mean is taken over all frames of the pass. The test covers lengths that round to no
        // frames at all, such as 0.00001 s at 8000 Hz.
        m.rms = frames_total > 0 ? std::sqrt(sums[static_cast<std::size_t>(ch)] / static_cast<double>(frames_total)) : 0.0;
        result.meters.push_back(m);
        levels += fmt::format("{}{} dBFS peak / {} dBFS rms", levels.empty() ? "" : ", ", format_db(m.peak),
                              format_db(m.rms));
    }
    // Copied because the engine ends with this function.
    result.output = engine.output();
    log_.line("pass \"{}\", {}-bit{}: latency {}, tail {}; {} blocks of up to {} frames{}; output {}; the plug-in "
              "sent {} event(s) and {} parameter point(s)",
              arrangement.name, sample_size == abi::kSample64 ? 64 : 32, engine.in_place() ? ", in place" : "",
              result.latency, tail,
              result.output.blocks, setup.max_block, midi ? " with MIDI" : "", levels, result.output.events,
              result.output.change_points);
    return result;
}

// A latency change made while processing, through setParamNormalized on
// the UI thread or through automation in process, on a fresh instance each:
// by the end of the host's ordinary calls that follow (a while of idle UI,
// setProcessing(false) on the audio thread, setActive(false)) one restart
// request with the latency flag has reached the handler on the UI thread,
// getLatencySamples answers the new latency, and the host's deactivate /
// activate asks for no further restart.
void DawSequence::check_latency_restarts(const Arrangement& arrangement) {
    // Dereferenced without a test, so the caller must make sure the option is set, as run() does.
    const ParamSetting& setting = *options_.latency_param;
    const Parameter& p = find_parameter(params_, setting.name);
    require((p.info.flags & abi::ParameterInfo::kIsReadOnly) == 0,
            fmt::format("parameter {} \"{}\" is read-only", p.info.id, p.title));
    struct Way {
        const char* name;
        bool automation;
    };
    // Each way gets its own instance and handler, so the first change cannot affect the latency or
    // the restart records of the second.
    for (const Way way : {Way{"setParamNormalized", false}, Way{"automation in process", true}}) {
        ComPtr<ComponentHandler> handler = make_object<ComponentHandler>();
        std::unique_ptr<PluginInstance> plugin = session_.create_instance(log_);
        plugin->set_handler(handler.get());
        apply_arrangement(*plugin, arrangement);
        const EngineSetup setup =
            arrangement.engine_setup(abi::kSample32, options_.max_block, options_.sample_rate, abi::kRealtime);
        setup_processing(*plugin, setup);
        check_ok(plugin->component()->setActive(1), "IComponent::setActive(true)");
        const abi::uint32 before = plugin->processor()->getLatencySamples();
        Engine engine(plugin->processor(), setup);
        // Silence is enough on every input, the main one included, because only latency and
        // restarts are examined.
        for (std::size_t b = 0; b < setup.input_channels.size(); ++b) {
            engine.silence_input(b);
        }
        // One stretch of work on the audio thread. The start and stop flags let processing stay
        // switched on across several calls, so the UI thread can act in between; zero blocks with
        // `stop` just switches processing off.
        const auto play = [&](int blocks, bool start, bool stop, bool automate) {
            audio_.run(
                [&] {
                    if (start) {
                        set_processing(*plugin, true);
                    }
                    for (int b = 0; b < blocks; ++b) {
                        // The change goes out once, at the start of the stretch; the remaining
                        // blocks run with the new value.
                        if (automate && b == 0) {
                            engine.input_changes().add_point(p.info.id, 0, setting.value);
                        }
                        engine.process(setup.max_block);
                    }
                    if (stop) {
                        set_processing(*plugin, false);
                    }
                },
                [&] { session_.host->pump_ui(); });
        };
        // At 48000 Hz, 2 s in blocks of 512 make 187 blocks: 93 before the change and 94 from it
        // on. The minimum of 4 leaves at least two on either side for very short passes.
        const int blocks = std::max(
            4, static_cast<int>(options_.seconds * setup.sample_rate / static_cast<double>(setup.max_block)));
        play(blocks / 2, true, false, false);
        // Records before this index belong to startup and do not count as answers to the change.
        const std::size_t base = handler->records().size();
        std::string where;
        // Reads the handler's records anew on each call, so the later checks see everything since
        // `base`, including requests that arrived after the change had been confirmed.
        const auto restarts = [&] {
            std::vector<abi::int32> flags;
            const std::vector<ComponentHandler::Record> records = handler->records();
            for (std::size_t i = base; i < records.size(); ++i) {
                if (records[i].call == ComponentHandler::Call::restart) {
                    flags.push_back(records[i].flags);
                }
            }
            return flags;
        };
        // Keeps the first step after which a restart was seen; later calls leave the text alone.
        const auto note = [&](const char* step) {
            if (where.empty() && !restarts().empty()) {
                where = step;
            }
        };
        // Processing is still switched on here, but no block is running, as the previous stretch
        // has ended.
        if (!way.automation) {
            check_ok(plugin->controller()->setParamNormalized(p.info.id, setting.value),
                     fmt::format("IEditController::setParamNormalized({}, {})", p.info.id, setting.value));
            note("at the end of IEditController::setParamNormalized");
        }
        play(blocks - blocks / 2, false, false, way.automation);
        note("while the audio thread processed (the UI thread's timers)");
        // A while of idle UI before the engine stops: the timers' turn.
        settle(*session_.host, std::chrono::milliseconds(150));
        note("while the UI thread idled (its timers)");
        // Stops processing without playing another block. With the deactivation that follows, this
        // is the last chance for the request to arrive.
        play(0, false, true, false);
        check_ok(plugin->component()->setActive(0), "IComponent::setActive(false)");
        note("at the end of IComponent::setActive(false)");
        require_no_faults(*handler);

        const abi::uint32 after = plugin->processor()->getLatencySamples();
        // A setting that leaves the latency as it was cannot show whether a restart is requested,
        // so it counts as a failure.
        require(after != before, fmt::format("parameter {} \"{}\" set to {} through {} left the latency at {} samples",
                                             p.info.id, p.title, setting.value, way.name, after));
        const std::vector<abi::int32> got = restarts();
        // Exactly one request is demanded: none would leave a host with the old delay, and several
        // would make it restart repeatedly.
        require(got.size() == 1 && (got.front() & abi::kLatencyChanged) != 0,
                fmt::format("the plug-in's latency changed from {} to {} samples through {}, but {} restart "
                            "request(s){} reached the handler by the end of IComponent::setActive(false)",
                            before, after, way.name, got.size(),
                            got.empty() ? std::string() : " with the flags " + describe_restart_flags(got.front())));

        // The host's answer to the request: activate again, read the latency.
        check_ok(plugin->component()->setActive(1), "IComponent::setActive(true)");
        const abi::uint32 again = plugin->processor()->getLatencySamples();
        require(again == after, fmt::format("IAudioProcessor::getLatencySamples answered {} after the restart and {} "
                                            "after the activation that followed it", after, again));
        // Plays on under the new latency and stops again, in case a further request is raised only
        // by processing.
        play(2, true, true, false);
        check_ok(plugin->component()->setActive(0), "IComponent::setActive(false)");
        session_.host->pump_ui();
        // The earlier request is still among the records, so one is the expected count, and the
        // subtraction in the message cannot go below zero.
        require(restarts().size() == 1,
                fmt::format("the plug-in sent {} more restart request(s) after the host deactivated and activated it "
                            "for its latency change", restarts().size() - 1));
        require_no_faults(*handler);
        log_.line("latency change through {}: {} -> {} samples; one restart ({}) reached the handler {}", way.name,
                  before, after, describe_restart_flags(got.front()), where);
        plugin->terminate();
        plugin.reset();
    }
}

// Logs only when the count has changed since the last call, so passes without a new request add no
// line.
void DawSequence::report_restarts(PluginInstance& plugin, const ComponentHandler& handler) {
    const abi::int32 flags = handler.restart_flags();
    const int count = handler.restart_count();
    if (count == restarts_seen_) {
        return;
    }
    restarts_seen_ = count;
    log_.line("restart: {} request(s) so far, flags {}{}", count, describe_restart_flags(flags),
              (flags & abi::kLatencyChanged) != 0
                  ? fmt::format("; latency now {}", plugin.processor()->getLatencySamples())
                  : std::string());
}

// Tests the state in three ways: saving into a stream that is too short, restoring through short
// reads, and saving again for comparison. The main instance is only read from; restoring and
// playing happen on a fresh one.
void DawSequence::check_state(PluginInstance& plugin, const Arrangement& arrangement) {
    const PluginInstance::State saved = plugin.save_state();
    const std::vector<char>& bytes = saved.component->bytes();
    log_.line("state: getState wrote {} bytes in {} write call(s)", bytes.size(), saved.component->write_calls());

    ComPtr<MemoryStream> limited = make_object<MemoryStream>();
    // Half the state, but at least one byte: 4000 bytes give a limit of 2000, and an empty state
    // gives 1.
    const auto limit = static_cast<abi::int64>(std::max<std::size_t>(1, bytes.size() / 2));
    limited->set_capacity(limit);
    const abi::tresult short_answer = plugin.component()->getState(limited.get());
    // Success is allowed if the stream still took everything. A state of one byte fits its limit
    // of 1, so the answer is right there; otherwise the plug-in has to report the failed write.
    require(!abi::is_ok(short_answer) || limited->bytes() == bytes,
            fmt::format("IComponent::getState answered kResultOk although the stream took only {} of its {} bytes",
                        limited->bytes().size(), bytes.size()));
    log_.line("state: into a stream that takes {} bytes, getState answered {}", limit, describe_result(short_answer));

    ComPtr<ComponentHandler> handler = make_object<ComponentHandler>();
    std::unique_ptr<PluginInstance> fresh = session_.create_instance(log_);
    fresh->set_handler(handler.get());
    handler->set_echo_target(fresh->controller());

    ComPtr<MemoryStream> chunked = make_object<MemoryStream>(std::span<const char>(bytes));
    // Makes the plug-in cope with reads that return less than it asked for: a state of 2500 bytes
    // needs at least three.
    chunked->set_read_chunk(1000);
    fresh->load_state({chunked, saved.controller});
    std::size_t compared = 0;
    for (const Parameter& p : params_) {
        if (!p.visible() || (p.info.flags & abi::ParameterInfo::kIsReadOnly) != 0) {
            continue;  // readings (meters) and hidden stand-ins (MIDI controllers) are no part of a state
        }
        ++compared;
        const abi::ParamValue a = plugin.controller()->getParamNormalized(p.info.id);
        const abi::ParamValue b = fresh->controller()->getParamNormalized(p.info.id);
        // The tolerance is far tighter than in the set check, since a state should carry values
        // without visible rounding.
        require(std::fabs(a - b) <= 1e-9, fmt::format("parameter {} \"{}\" is {} on the restored instance and {} on "
                                                      "the saved one", p.info.id, p.title, b, a));
    }
    // Compared byte by byte, so this also covers data that no parameter shows. It comes before the
    // pass below, whose automation may change the state.
    const PluginInstance::State again = fresh->save_state();
    require(again.component->bytes() == bytes,
            fmt::format("the restored instance saves another state ({} bytes) than it was given ({} bytes)",
                        again.component->bytes().size(), bytes.size()));
    log_.line("state: restored on a fresh instance through {} reads of at most 1000 bytes; {} parameter values and "
              "the saved state agree", chunked->read_calls(), compared);

    // A tenth of a second at most is enough to show that the restored instance can still be set up
    // and played.
    run_pass(*fresh, arrangement, abi::kSample32, std::min(options_.seconds, 0.1));
    handler->set_echo_target(nullptr);
    fresh->terminate();
    fresh.reset();
    require_no_faults(*handler);
    log_.line("state: the restored instance played, was terminated and released");
}

}  // namespace

// Bad options are refused while the object is being built, before the plug-in is loaded.
void run_sequence(const SequenceOptions& options, Log& log) {
    DawSequence sequence(options, log);
    sequence.run();
}

}  // namespace orvel::host
