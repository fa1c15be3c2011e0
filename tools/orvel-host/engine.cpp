/*
 * Runs one activation's processing calls. The constructor allocates the channel buffers once and
 * points the bus structs at them. The caller fills inputs through set_input or silence_input, runs
 * a block, and reads results with get_output. process, process_empty and flush each build their
 * own ProcessData and pass it to call, which attaches the shared changes, events and context,
 * times the plug-in, checks its answer and folds what it sent back into the running totals.
 * AudioThread is separate: it runs one job at a time on its own thread while run() waits and keeps
 * the caller's idle work going.
 */
#include "tools/orvel-host/engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "tools/orvel-host/error.hpp"

namespace orvel::host {

namespace {

// silenceFlags has one bit per channel in a 64-bit word, so a wider bus could not be marked.
constexpr abi::int32 kMaxChannelsPerBus = 64;

// Fills one storage in two passes, inputs before outputs in both, which is the order channel_index
// counts in. With inputs {2} and outputs {2, 1} there are five channels; buses[0] points at
// channels 0 and 1, buses[1] at 2 and 3, buses[2] at 4.
template <class T>
void build_storage(std::vector<std::vector<T>>& channels, std::vector<std::vector<T*>>& buses,
                   const EngineSetup& setup) {
    const auto frames = static_cast<std::size_t>(setup.max_block);
    for (const auto* list : {&setup.input_channels, &setup.output_channels}) {
        for (const abi::int32 count : *list) {
            for (abi::int32 c = 0; c < count; ++c) {
                channels.emplace_back(frames, T{});
            }
        }
    }
    // Pointers are taken once the channel list has stopped growing. A bus of 0 channels still gets
    // an empty pointer list, so bus numbers stay aligned with the setup.
    std::size_t next = 0;
    for (const auto* list : {&setup.input_channels, &setup.output_channels}) {
        for (const abi::int32 count : *list) {
            std::vector<T*> pointers;
            for (abi::int32 c = 0; c < count; ++c) {
                pointers.push_back(channels[next++].data());
            }
            buses.push_back(std::move(pointers));
        }
    }
    // The first output bus takes over the first input bus's pointers. Its own channels stay
    // allocated, so the storage indices of later buses do not shift. When the channel counts
    // differ the request is ignored and the buses stay separate.
    if (setup.in_place && !setup.input_channels.empty() && !setup.output_channels.empty() &&
        setup.input_channels.front() == setup.output_channels.front()) {
        buses[setup.input_channels.size()] = buses.front();
    }
}

std::int64_t system_time_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU time of the calling thread (wall time where the system has no such
// clock of fine resolution).
double thread_seconds() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
    // This clock counts only the calling thread, so both readings of an interval must be taken on
    // the same thread, as call() does.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
#else
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

}  // namespace

// Keeps a plain pointer to the processor without adding a reference, so the caller must keep it
// alive as long as the engine. The setup is checked before any buffer is sized from it.
Engine::Engine(abi::IAudioProcessor* processor, EngineSetup setup)
    : processor_(processor),
      setup_(std::move(setup)),
      input_changes_(make_object<ParameterChanges>()),
      output_changes_(make_object<ParameterChanges>()),
      input_events_(make_object<EventList>()),
      output_events_(make_object<EventList>()) {
    require(setup_.max_block >= 1, "the maximum block size must be at least 1");
    require(setup_.sample_size == abi::kSample32 || setup_.sample_size == abi::kSample64,
            "the sample size must be 32 or 64 bits");
    // Negative counts are refused here because later code casts the counts to unsigned sizes.
    for (const auto* list : {&setup_.input_channels, &setup_.output_channels}) {
        for (const abi::int32 count : *list) {
            require(count >= 0 && count <= kMaxChannelsPerBus,
                    fmt::format("a bus of {} channels is more than the host handles", count));
        }
    }
    // Only the storage of the chosen sample size is built; the other stays empty, so each access
    // to samples has to branch on sample_size first.
    const bool wide = setup_.sample_size == abi::kSample64;
    if (wide) {
        build_storage(f64_.channels, f64_.bus_pointers, setup_);
    } else {
        build_storage(f32_.channels, f32_.bus_pointers, setup_);
    }
    const std::size_t input_buses = setup_.input_channels.size();
    // The bus structs point into bus_pointers, so those lists must not be resized after this. An
    // inactive bus gets a null buffer pointer.
    const auto make_bus = [&](std::size_t index, abi::int32 count) {
        abi::AudioBusBuffers bus{};
        bus.numChannels = count;
        bus.silenceFlags = 0;
        if (wide) {
            bus.channelBuffers64 = count > 0 ? f64_.bus_pointers[index].data() : nullptr;
        } else {
            bus.channelBuffers32 = count > 0 ? f32_.bus_pointers[index].data() : nullptr;
        }
        return bus;
    };
    for (std::size_t b = 0; b < input_buses; ++b) {
        inputs_.push_back(make_bus(b, setup_.input_channels[b]));
    }
    // Output buses follow the input buses in the storage, hence the offset: with two input buses,
    // output bus 0 is entry 2.
    for (std::size_t b = 0; b < setup_.output_channels.size(); ++b) {
        outputs_.push_back(make_bus(input_buses + b, setup_.output_channels[b]));
    }
    set_transport(true, 120.0);
}

// Rebuilds the state flags from nothing, so flags set through context() are lost, and puts the
// time signature back to 4/4. The sample position is left alone.
void Engine::set_transport(bool playing, double tempo) {
    context_.state = abi::ProcessContext::kTempoValid | abi::ProcessContext::kTimeSigValid |
                     abi::ProcessContext::kProjectTimeMusicValid | abi::ProcessContext::kBarPositionValid |
                     abi::ProcessContext::kContTimeValid | abi::ProcessContext::kSystemTimeValid;
    if (playing) {
        context_.state |= abi::ProcessContext::kPlaying;
    }
    context_.sampleRate = setup_.sample_rate;
    context_.tempo = tempo;
    context_.timeSigNumerator = 4;
    context_.timeSigDenominator = 4;
}

// Turns a bus and channel into an index into the flat channel list, throwing when either is out of
// range. With inputs {2, 1} and outputs {2}, channel 1 of output bus 0 is 3 + 0 + 1 = 4.
std::size_t Engine::channel_index(bool output, std::size_t bus, std::size_t channel) const {
    const auto& list = output ? setup_.output_channels : setup_.input_channels;
    require(bus < list.size() && channel < static_cast<std::size_t>(list[bus]),
            fmt::format("no {} channel {} on bus {}", output ? "output" : "input", channel, bus));
    std::size_t index = 0;
    if (output) {
        for (const abi::int32 count : setup_.input_channels) {
            index += static_cast<std::size_t>(count);
        }
    }
    for (std::size_t b = 0; b < bus; ++b) {
        index += static_cast<std::size_t>(list[b]);
    }
    return index + channel;
}

// Samples are widened to double in 64-bit mode. Those past `frames` keep their earlier content, so
// a caller should fill as many as the next block will process.
void Engine::set_input(std::size_t bus, std::size_t channel, const float* samples, abi::int32 frames) {
    require(frames >= 0 && frames <= setup_.max_block, "an input longer than the maximum block");
    const std::size_t index = channel_index(false, bus, channel);
    if (setup_.sample_size == abi::kSample64) {
        std::copy(samples, samples + frames, f64_.channels[index].begin());
    } else {
        std::copy(samples, samples + frames, f32_.channels[index].begin());
    }
    // Clears the silence bit of this channel alone; the other channels of the bus keep theirs.
    inputs_[bus].silenceFlags &= ~(abi::uint64{1} << channel);
}

// Zeroes whole buffers rather than one block's length, so the silence mark holds for a block of
// any size.
void Engine::silence_input(std::size_t bus) {
    require(bus < inputs_.size(), fmt::format("no input bus {}", bus));
    for (abi::int32 c = 0; c < setup_.input_channels[bus]; ++c) {
        const std::size_t index = channel_index(false, bus, static_cast<std::size_t>(c));
        if (setup_.sample_size == abi::kSample64) {
            std::fill(f64_.channels[index].begin(), f64_.channels[index].end(), 0.0);
        } else {
            std::fill(f32_.channels[index].begin(), f32_.channels[index].end(), 0.0f);
        }
    }
    const abi::int32 count = setup_.input_channels[bus];
    // Sets one bit per channel: 2 channels give 3, none gives 0. A shift by 64 is undefined in
    // C++, so a full bus takes the all-ones value directly.
    inputs_[bus].silenceFlags = count >= 64 ? ~abi::uint64{0} : (abi::uint64{1} << count) - 1;
}

void Engine::get_output(std::size_t bus, std::size_t channel, float* samples, abi::int32 frames) const {
    require(frames >= 0 && frames <= setup_.max_block, "an output longer than the maximum block");
    channel_index(true, bus, channel);  // checks the bus and channel
    // Reads through the bus pointers instead of the channel index, because an in-place output bus
    // has its samples in the input channels.
    const std::size_t index = setup_.input_channels.size() + bus;
    if (setup_.sample_size == abi::kSample64) {
        const double* source = f64_.bus_pointers[index][channel];
        for (abi::int32 i = 0; i < frames; ++i) {
            samples[i] = static_cast<float>(source[i]);
        }
    } else {
        const float* source = f32_.bus_pointers[index][channel];
        std::copy(source, source + frames, samples);
    }
}

// NaN and infinity both fail. `frames` is clamped to the buffer length, and a count of 0 gives
// true.
bool Engine::outputs_finite(abi::int32 frames) const {
    const auto count = std::clamp(frames, 0, setup_.max_block);
    const auto finite = [count](const auto& pointers) {
        return std::all_of(pointers.begin(), pointers.end(), [count](const auto* channel) {
            return std::all_of(channel, channel + count, [](auto v) { return std::isfinite(v); });
        });
    };
    const auto first_bus = static_cast<std::ptrdiff_t>(setup_.input_channels.size());
    if (setup_.sample_size == abi::kSample64) {
        return std::all_of(f64_.bus_pointers.begin() + first_bus, f64_.bus_pointers.end(), finite);
    }
    return std::all_of(f32_.bus_pointers.begin() + first_bus, f32_.bus_pointers.end(), finite);
}

bool Engine::in_place() const noexcept {
    const std::size_t outputs = setup_.input_channels.size();
    if (setup_.sample_size == abi::kSample64) {
        return outputs < f64_.bus_pointers.size() && !f64_.bus_pointers[outputs].empty() &&
               f64_.bus_pointers[outputs] == f64_.bus_pointers.front();
    }
    return outputs < f32_.bus_pointers.size() && !f32_.bus_pointers[outputs].empty() &&
           f32_.bus_pointers[outputs] == f32_.bus_pointers.front();
}

std::size_t Engine::first_output_channel() const {
    std::size_t index = 0;
    for (const abi::int32 count : setup_.input_channels) {
        index += static_cast<std::size_t>(count);
    }
    return index;
}

// The common part of every process call. The changes and event objects are attached even for an
// empty block or a flush, so the plug-in can read and write them there too.
void Engine::call(abi::ProcessData& data, const char* what) {
    data.processMode = setup_.process_mode;
    data.symbolicSampleSize = setup_.sample_size;
    data.inputParameterChanges = input_changes_.get();
    data.outputParameterChanges = output_changes_.get();
    data.inputEvents = input_events_.get();
    data.outputEvents = output_events_.get();
    data.processContext = &context_;
    context_.systemTime = system_time_ns();
    const double started = thread_seconds();
    const abi::tresult r = processor_->process(data);
    output_.process_seconds += thread_seconds() - started;
    output_.frames += static_cast<std::size_t>(data.numSamples > 0 ? data.numSamples : 0);
    // A refused call throws here, after its time and frames were counted but before the outputs
    // are collected or the inputs cleared.
    check_ok(r, what);
    collect_outputs();
    input_changes_->clear();
    input_events_->clear();
}

void Engine::process(abi::int32 frames) {
    require(frames >= 1 && frames <= setup_.max_block,
            fmt::format("a block of {} frames does not fit the maximum block of {}", frames, setup_.max_block));
    if (!in_place()) {
        const std::size_t first = first_output_channel();
        if (setup_.sample_size == abi::kSample64) {
            // Clears the full length of each output channel, so samples the plug-in fails to write
            // read as zero instead of as the previous block's output.
            for (std::size_t i = first; i < f64_.channels.size(); ++i) {
                std::fill(f64_.channels[i].begin(), f64_.channels[i].end(), 0.0);
            }
        } else {
            for (std::size_t i = first; i < f32_.channels.size(); ++i) {
                std::fill(f32_.channels[i].begin(), f32_.channels[i].end(), 0.0f);
            }
        }
    }
    // The plug-in may have set these flags during the last block; they start at "not silent" each
    // time.
    for (abi::AudioBusBuffers& bus : outputs_) {
        bus.silenceFlags = 0;
    }
    abi::ProcessData data{};
    data.numSamples = frames;
    data.numInputs = static_cast<abi::int32>(inputs_.size());
    data.numOutputs = static_cast<abi::int32>(outputs_.size());
    data.inputs = inputs_.empty() ? nullptr : inputs_.data();
    data.outputs = outputs_.empty() ? nullptr : outputs_.data();
    call(data, "IAudioProcessor::process");

    context_.projectTimeSamples += frames;
    context_.continousTimeSamples += frames;
    // Derived from the total sample count rather than summed per block, so rounding does not build
    // up. At 48000 Hz and 120 BPM, 120000 samples are 2.5 s, or 5 quarters; in 4/4 the bar start
    // is then floor(5 / 4) * 4 = 4.
    const double quarters = static_cast<double>(context_.projectTimeSamples) / setup_.sample_rate *
                            context_.tempo / 60.0;
    const double bar = 4.0 * context_.timeSigNumerator / context_.timeSigDenominator;
    context_.projectTimeMusic = quarters;
    context_.barPositionMusic = std::floor(quarters / bar) * bar;
}

// Passes the buses as process() does, but clears no output buffer and leaves the transport where
// it is.
void Engine::process_empty() {
    abi::ProcessData data{};
    data.numSamples = 0;
    data.numInputs = static_cast<abi::int32>(inputs_.size());
    data.numOutputs = static_cast<abi::int32>(outputs_.size());
    data.inputs = inputs_.empty() ? nullptr : inputs_.data();
    data.outputs = outputs_.empty() ? nullptr : outputs_.data();
    call(data, "IAudioProcessor::process (a block of 0 frames)");
}

void Engine::flush() {
    abi::ProcessData data{};
    call(data, "IAudioProcessor::process (a flush call without buses)");
}

// The last point of a queue becomes the parameter's latest value; a queue without points is
// skipped because it has no last one. Empty blocks and flush calls count as blocks too. Clearing
// at the end keeps the next call from counting the same changes again.
void Engine::collect_outputs() {
    for (std::size_t q = 0; q < output_changes_->size(); ++q) {
        const ParamValueQueue& queue = output_changes_->queue(q);
        if (!queue.points().empty()) {
            output_.last_values[queue.id()] = queue.points().back().second;
            output_.change_points += queue.points().size();
        }
    }
    output_.events += output_events_->events().size();
    ++output_.blocks;
    output_changes_->clear();
    output_events_->clear();
}

// ---------------------------------------------------------------------------
// AudioThread

AudioThread::AudioThread() : thread_([this] { loop(); }) {}

// Setting stop_ under the lock prevents a lost wake-up between the loop's test and its wait. The
// join keeps the members alive until the thread has left them.
AudioThread::~AudioThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void AudioThread::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || job_ != nullptr; });
        // A waiting job is run before a stop is honoured; the loop ends only when there is none.
        if (job_ == nullptr) {
            return;
        }
        const std::function<void()>* job = job_;
        // The job runs unlocked so that run() can wake up and call `idle` meanwhile.
        lock.unlock();
        std::exception_ptr failure;
        try {
            (*job)();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        // job_ must be null before the next wait, or the same job would run again.
        job_ = nullptr;
        failure_ = failure;
        finished_ = true;
        done_.notify_all();
    }
}

// Has room for one job, so a second call must not start before the first returns. `job` is passed
// by address and not copied.
void AudioThread::run(const std::function<void()>& job, const std::function<void()>& idle) {
    std::unique_lock lock(mutex_);
    job_ = &job;
    finished_ = false;
    failure_ = nullptr;
    wake_.notify_all();
    // The job refers to `job` until it finishes: wait for that whatever
    // `idle` does.
    std::exception_ptr idle_failure;
    while (!finished_) {
        // `idle` is called when 2 ms pass without the job finishing, and no more once it has
        // thrown.
        if (!done_.wait_for(lock, std::chrono::milliseconds(2), [this] { return finished_; }) && idle &&
            !idle_failure) {
            // The loop needs this mutex to report the job as finished, so it is not held during
            // `idle`.
            lock.unlock();
            try {
                idle();
            } catch (...) {
                idle_failure = std::current_exception();
            }
            lock.lock();
        }
    }
    // When both failed, the job's failure is the one raised.
    if (std::exception_ptr failure = std::exchange(failure_, nullptr)) {
        std::rethrow_exception(failure);
    }
    if (idle_failure) {
        std::rethrow_exception(idle_failure);
    }
}

}  // namespace orvel::host
