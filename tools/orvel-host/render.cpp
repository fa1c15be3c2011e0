// Processing a file or a generated signal through the plug-in, and the
// description of a plug-in.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tools/orvel-host/commands.hpp"
#include "tools/orvel-host/error.hpp"
#include "tools/orvel-host/session.hpp"

namespace orvel::host {

namespace {

// Arrangements for `channels` input channels, in the order they are tried:
// the same channel count out (then stereo out for mono), the other input
// buses (the side-chain) empty, else stereo and fed with silence.
std::vector<Arrangement> render_candidates(const BusSet& buses, std::size_t channels) {
    using namespace abi::SpeakerArr;
    // Any other count has to stop here, because the tests below treat whatever is not 1 as stereo.
    require(channels == 1 || channels == 2,
            fmt::format("the host processes mono or stereo audio, not {} channels", channels));
    const abi::SpeakerArrangement main = channels == 1 ? kMono : kStereo;
    // The order is the preference, since run_render takes the first candidate the plug-in accepts:
    // mono input tries mono out before stereo out, stereo input has stereo out alone.
    std::vector<abi::SpeakerArrangement> outs{main};
    if (channels == 1) {
        outs.push_back(kStereo);
    }
    std::vector<Arrangement> list;
    for (const abi::SpeakerArrangement out : outs) {
        const std::string name = fmt::format("{} to {}", channels == 1 ? "mono" : "stereo",
                                             out == kMono ? "mono" : "stereo");
        // With a second input bus each output choice yields two or three candidates. Mono input
        // and a one-channel side-chain give six: empty, stereo and mono side-chain for mono out,
        // then the same three for stereo out.
        if (buses.audio_inputs.size() > 1) {
            list.push_back(make_arrangement(name + ", side-chain empty", buses, main, kEmpty, out));
            list.push_back(make_arrangement(name + ", side-chain silent", buses, main, kStereo, out));
            if (buses.audio_inputs[1].channelCount == 1) {
                list.push_back(make_arrangement(name + ", mono side-chain silent", buses, main, kMono, out));
            }
        } else {
            list.push_back(make_arrangement(name, buses, main, kStereo, out));
        }
    }
    return list;
}

// Values come from the controller at the time of the call, not from the parameter list, so the
// plug-in must not be terminated yet. Hidden parameters are left out.
void print_parameters(const PluginInstance& plugin, const std::vector<Parameter>& params, Log& log,
                      const char* heading) {
    log.line("{}", heading);
    for (const Parameter& p : params) {
        if (!p.visible()) {
            continue;
        }
        const abi::ParamValue v = plugin.controller()->getParamNormalized(p.info.id);
        log.line("  {:>10} {:<28} {}", p.info.id, p.title, with_units(plugin.value_text(p.info.id, v), p.units));
    }
}

}  // namespace

// Turns settings into pairs of parameter and normalised value. Each result points into `params`,
// so that vector must outlive the results and stay unchanged. Everything is resolved before the
// caller applies anything: one bad setting stops the run with no parameter touched.
std::vector<AppliedSetting> resolve_settings(const PluginInstance& plugin, const std::vector<Parameter>& params,
                                             const std::vector<ParamSetting>& settings) {
    std::vector<AppliedSetting> applied;
    for (const ParamSetting& s : settings) {
        const Parameter& p = find_parameter(params, s.name);
        require((p.info.flags & abi::ParameterInfo::kIsReadOnly) == 0,
                fmt::format("parameter {} \"{}\" is read-only", p.info.id, p.title));
        abi::ParamValue value = s.value;
        // Text is converted by the plug-in itself, as only it knows its units and names; a plain
        // number is taken as already normalised.
        if (s.is_text) {
            const std::optional<abi::ParamValue> parsed = plugin.value_from_text(p.info.id, s.text);
            require(parsed.has_value(), fmt::format("parameter {} \"{}\" does not take the text '{}'", p.info.id,
                                                    p.title, s.text));
            value = *parsed;
        } else {
            // Both ends are allowed. NaN fails both comparisons and is refused as well.
            require(value >= 0.0 && value <= 1.0,
                    fmt::format("the normalised value {} for '{}' lies outside 0 to 1", value, s.name));
        }
        applied.push_back({&p, value});
    }
    return applied;
}


// Setup, controller calls and teardown happen on the calling thread; only `job` runs on the audio
// thread. The plug-in goes through the order VST3 expects: arrangement, setup, activation,
// processing, then the same states backwards.
void run_render(const RenderOptions& options, Log& log) {
    require(options.max_block >= 1 && options.max_block <= 65536,
            fmt::format("the block size {} lies outside 1 to 65536", options.max_block));
    const Audio input = options.input ? read_audio_file(*options.input) : generate_signal(options.signal);
    log.line("input: {}, {} channel(s), {} frames at {} Hz", options.input ? *options.input : "generated signal",
             input.channel_count(), input.frames(), input.sample_rate);

    Session session = Session::open(options.bundle, log, options.timers, false);
    ComPtr<ComponentHandler> handler = make_object<ComponentHandler>();
    std::unique_ptr<PluginInstance> plugin = session.create_instance(log);
    plugin->set_handler(handler.get());
    // Undone with a null target before terminate, so the handler does not keep pointing at a
    // controller that has been shut down.
    handler->set_echo_target(plugin->controller());

    const std::vector<Parameter> params = plugin->read_parameters();
    const std::vector<AppliedSetting> settings = resolve_settings(*plugin, params, options.params);
    // This reaches the controller only. In VST3 the processor has to be told separately, which the
    // job does with points in the first block.
    for (const AppliedSetting& s : settings) {
        check_ok(plugin->controller()->setParamNormalized(s.param->info.id, s.value),
                 fmt::format("IEditController::setParamNormalized({}, {})", s.param->info.id, s.value));
        log.line("parameter {} \"{}\" set to {} ({})", s.param->info.id, s.param->title,
                 plugin->value_text(s.param->info.id, s.value), s.value);
    }

    const BusSet buses = read_buses(plugin->component(), log, session.checks);
    require(!buses.audio_inputs.empty() && !buses.audio_outputs.empty(),
            "the plug-in needs an audio input and an audio output bus to process audio");
    // Points into `candidates`, which therefore has to stay alive and unchanged while `chosen` is
    // in use.
    const Arrangement* chosen = nullptr;
    const std::vector<Arrangement> candidates = render_candidates(buses, input.channel_count());
    for (const Arrangement& a : candidates) {
        if (try_arrangement(*plugin, a, buses, log)) {
            chosen = &a;
            break;
        }
    }
    require(chosen != nullptr, fmt::format("the plug-in accepts no arrangement for {} input channel(s)",
                                           input.channel_count()));
    const abi::int32 sample_size = options.sample_size;
    if (sample_size == abi::kSample64) {
        require(check_answer(plugin->processor()->canProcessSampleSize(abi::kSample64),
                             "IAudioProcessor::canProcessSampleSize(64-bit)"),
                "the plug-in cannot process 64-bit samples");
    }
    apply_arrangement(*plugin, *chosen);
    const EngineSetup setup = chosen->engine_setup(sample_size, options.max_block, input.sample_rate,
                                                   options.offline ? abi::kOffline : abi::kRealtime);
    setup_processing(*plugin, setup);
    check_ok(plugin->component()->setActive(1), "IComponent::setActive(true)");
    // Read after activation because latency may depend on the sample rate, block size and
    // arrangement just set.
    const abi::uint32 latency = plugin->processor()->getLatencySamples();
    const abi::uint32 tail = plugin->processor()->getTailSamples();
    // The bound is 3,840,000 samples, ten seconds at 384 kHz. It applies only when compensating,
    // where the latency adds to the length of the output buffers.
    require(!options.compensate_latency || latency <= 10u * 48000u * 8u,
            fmt::format("the plug-in reports a latency of {} samples, more than the host compensates", latency));

    Engine engine(plugin->processor(), setup);
    const std::size_t in_frames = input.frames();
    // The extra frames push the delayed end of the signal out of the plug-in. With 48000 input
    // frames and a latency of 512, 48512 frames are processed and the first 512 dropped, leaving
    // 48000 in line with the input.
    const std::size_t extra = options.compensate_latency ? latency : 0;
    const std::size_t total = in_frames + extra;
    const auto out_channels = static_cast<std::size_t>(setup.output_channels.front());
    Audio output;
    output.sample_rate = input.sample_rate;
    output.channels.assign(out_channels, std::vector<float>(total));
    // Holds one channel of one block at a time: source frames first, zeros behind them.
    std::vector<float> silence(static_cast<std::size_t>(setup.max_block), 0.0f);

    AudioThread audio;
    const std::function<void()> job = [&] {
        set_processing(*plugin, true);
        // Offset 0 of the first block makes the settings hold from the first sample. If a
        // parameter is set twice, the later point replaces the earlier one, matching the order of
        // the controller calls.
        for (const AppliedSetting& s : settings) {
            engine.input_changes().add_point(s.param->info.id, 0, s.value);
        }
        // Starts at 1 because bus 0 carries the real input and is filled for each block below.
        for (std::size_t b = 1; b < setup.input_channels.size(); ++b) {
            engine.silence_input(b);
        }
        std::size_t done = 0;
        while (done < total) {
            // The last block may be shorter: 48512 frames in blocks of 1024 make 47 full blocks
            // and one of 384.
            const auto frames = static_cast<abi::int32>(std::min<std::size_t>(
                static_cast<std::size_t>(setup.max_block), total - done));
            for (std::size_t ch = 0; ch < static_cast<std::size_t>(setup.input_channels.front()); ++ch) {
                const std::vector<float>& source = input.channels[ch];
                // Counts the source frames left for this block. With 48000 input frames, the block
                // of 1024 at frame 47104 gets 896 of them and 128 zeros; blocks beyond the input
                // get zeros alone.
                const std::size_t available = done < in_frames ? std::min<std::size_t>(
                                                                     static_cast<std::size_t>(frames), in_frames - done)
                                                               : 0;
                // Limiting the offset to the input length keeps the iterator within the vector
                // once `done` has passed the end, even though nothing is copied then.
                std::vector<float>::const_iterator from = source.begin() + static_cast<std::ptrdiff_t>(std::min(done, in_frames));
                std::copy(from, from + static_cast<std::ptrdiff_t>(available), silence.begin());
                // Clears the samples an earlier block or channel left in the buffer.
                std::fill(silence.begin() + static_cast<std::ptrdiff_t>(available), silence.end(), 0.0f);
                engine.set_input(0, ch, silence.data(), frames);
            }
            engine.process(frames);
            // Checked before the output is copied, so no infinite or NaN sample gets into the
            // meters or the file. The frame named is the start of the block.
            require(engine.outputs_finite(frames), fmt::format("IAudioProcessor::process produced a sample that is "
                                                               "not finite at frame {}", done));
            for (std::size_t ch = 0; ch < out_channels; ++ch) {
                engine.get_output(0, ch, output.channels[ch].data() + done, frames);
            }
            done += static_cast<std::size_t>(frames);
        }
        set_processing(*plugin, false);
    };
    audio.run(job, [&] { session.host->pump_ui(); });
    // Deactivation has to wait until the job has switched processing off.
    check_ok(plugin->component()->setActive(0), "IComponent::setActive(false)");
    session.host->pump_ui();

    // Removes the delay from the front, which brings each channel back to the input's length.
    if (extra > 0) {
        for (std::vector<float>& channel : output.channels) {
            channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(extra));
        }
    }
    // Without an output path nothing is written, but the timing and meters are still reported.
    if (!options.output.empty()) {
        write_audio_file(options.output, output);
        log.line("output: {} ({} channel(s), {} frames, 32-bit float){}", options.output, output.channel_count(),
                 output.frames(), extra > 0 ? fmt::format(", {} frames of latency removed", extra) : "");
    }

    const EngineOutput& done_output = engine.output();
    // Guards the division below. For example, 480000 frames at 48000 Hz are 10 s of audio; 0.05 s
    // of CPU time makes that 200 times real time.
    if (done_output.process_seconds > 0.0) {
        const double audio_seconds = static_cast<double>(done_output.frames) / input.sample_rate;
        log.line("timing: {} frames in {:.6f} s of the audio thread's CPU inside process: {:.1f} times real time",
                 done_output.frames, done_output.process_seconds, audio_seconds / done_output.process_seconds);
    }
    log.line("latency: {} samples ({:.2f} ms); tail: {} samples", latency,
             1000.0 * static_cast<double>(latency) / input.sample_rate, tail);
    if (handler->restart_count() > 0) {
        // The latency is asked for again, since a restart request can announce a new one; the
        // compensation above used the first value.
        log.line("restart: {} request(s), flags {}; latency now {}", handler->restart_count(),
                 describe_restart_flags(handler->restart_flags()), plugin->processor()->getLatencySamples());
    }
    for (std::size_t ch = 0; ch < input.channel_count(); ++ch) {
        const Meter m = measure(input.channels[ch]);
        log.line("meter: input {} peak {} dBFS, rms {} dBFS", ch, format_db(m.peak), format_db(m.rms));
    }
    for (std::size_t ch = 0; ch < output.channel_count(); ++ch) {
        const Meter m = measure(output.channels[ch]);
        log.line("meter: output {} peak {} dBFS, rms {} dBFS", ch, format_db(m.peak), format_db(m.rms));
    }
    // Parameters the plug-in sent back during processing. An id missing from its own list is shown
    // with the title "?".
    for (const auto& [id, value] : engine.output().last_values) {
        const auto p = std::find_if(params.begin(), params.end(), [id = id](const Parameter& q) { return q.info.id == id; });
        log.line("meter: output parameter {} \"{}\" last sent {}", id, p != params.end() ? p->title : std::string("?"),
                 plugin->value_text(id, value));
    }
    print_parameters(*plugin, params, log, "parameters after processing:");

    handler->set_echo_target(nullptr);
    plugin->terminate();
    plugin.reset();
    // Read after the instance is gone, so misuse during terminate or release counts too.
    const std::vector<std::string> faults = handler->faults();
    // The message is built even when the condition holds, so front() must not be reached on an
    // empty list.
    require(faults.empty(), faults.empty() ? "" : "the plug-in misused the component handler: " + faults.front());
    session.close(log);
}

// Nothing is activated or processed here, so latency, tail and parameter values are those of a new
// instance. The buses are read for the log and the checks; their result is not needed.
void run_info(const std::string& bundle, Log& log) {
    Session session = Session::open(bundle, log, true, false);
    std::unique_ptr<PluginInstance> plugin = session.create_instance(log);
    const std::vector<Parameter> params = plugin->read_parameters();
    read_buses(plugin->component(), log, session.checks);
    log.line("latency: {} samples; tail: {} samples", plugin->processor()->getLatencySamples(),
             plugin->processor()->getTailSamples());
    print_parameters(*plugin, params, log, "parameters (id, title, value):");
    plugin->terminate();
    plugin.reset();
    session.close(log);
}

}  // namespace orvel::host
