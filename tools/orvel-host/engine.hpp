#pragma once
// One activation's processing: the block buffers in the chosen sample size,
// the process objects, the transport, and the process call itself; plus the
// thread the audio calls run on.

#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "orvel/vst3/abi/processor.hpp"
#include "tools/orvel-host/com.hpp"
#include "tools/orvel-host/process_objects.hpp"

namespace orvel::host {

struct EngineSetup {
    abi::int32 sample_size = abi::kSample32;
    abi::int32 process_mode = abi::kRealtime;
    abi::int32 max_block = 512;
    double sample_rate = 48000.0;
    std::vector<abi::int32> input_channels;   // per input bus (0 for an inactive bus)
    std::vector<abi::int32> output_channels;  // per output bus
    // The first output bus uses the first input bus's buffers (when their
    // channel counts agree), as hosts that process in place do.
    bool in_place = false;
};

// What the plug-in sent back over the blocks.
struct EngineOutput {
    std::map<abi::ParamID, abi::ParamValue> last_values;  // output parameter changes
    std::size_t change_points = 0;
    std::size_t events = 0;
    std::size_t blocks = 0;
    std::size_t frames = 0;           // processed in blocks of at least one frame
    double process_seconds = 0.0;     // CPU time of the calling thread inside process
};

class Engine {
public:
    explicit Engine(abi::IAudioProcessor* processor, EngineSetup setup);

    const EngineSetup& setup() const noexcept { return setup_; }

    // The next block's inputs; cleared after every process call.
    ParameterChanges& input_changes() noexcept { return *input_changes_; }
    EventList& input_events() noexcept { return *input_events_; }

    // Transport: playing at 120 BPM in 4/4 from sample 0, unless changed.
    abi::ProcessContext& context() noexcept { return context_; }
    void set_transport(bool playing, double tempo);

    // Copies `frames` samples (at most the maximum block) into an input
    // channel, or clears a bus and marks it silent.
    void set_input(std::size_t bus, std::size_t channel, const float* samples, abi::int32 frames);
    void silence_input(std::size_t bus);
    // Copies `frames` samples of an output channel out.
    void get_output(std::size_t bus, std::size_t channel, float* samples, abi::int32 frames) const;
    // True when the first `frames` samples of every output are finite.
    bool outputs_finite(abi::int32 frames) const;

    // One block of 1 to the maximum block size frames: the host's
    // ProcessData with every bus, both changes objects, both event lists and
    // the context; throws unless the plug-in answers kResultOk. Outputs are
    // cleared before (unless in place), the inputs' changes and events after;
    // the transport moves on by `frames`.
    void process(abi::int32 frames);
    // A block of 0 frames with every bus (allowed by the interface).
    void process_empty();
    // A flush call: 0 frames, no buses, only the input parameter changes.
    void flush();

    const EngineOutput& output() const noexcept { return output_; }
    // Whether the first output bus shares the first input bus's buffers.
    bool in_place() const noexcept;

private:
    template <class T>
    struct Storage {
        std::vector<std::vector<T>> channels;       // every channel of every bus, inputs then outputs
        std::vector<std::vector<T*>> bus_pointers;  // per bus, inputs then outputs
    };

    void call(abi::ProcessData& data, const char* what);
    void collect_outputs();
    std::size_t channel_index(bool output, std::size_t bus, std::size_t channel) const;
    // Index of the first output channel in the storage.
    std::size_t first_output_channel() const;

    abi::IAudioProcessor* processor_;
    EngineSetup setup_;
    Storage<float> f32_;
    Storage<double> f64_;
    std::vector<abi::AudioBusBuffers> inputs_;
    std::vector<abi::AudioBusBuffers> outputs_;
    ComPtr<ParameterChanges> input_changes_;
    ComPtr<ParameterChanges> output_changes_;
    ComPtr<EventList> input_events_;
    ComPtr<EventList> output_events_;
    abi::ProcessContext context_{};
    EngineOutput output_;
};

// A thread of its own for the audio calls. run() hands it a job and waits
// for it, calling `idle` on the calling thread every few milliseconds
// meanwhile (the host's UI work); a failure of the job is raised again on
// the calling thread.
class AudioThread {
public:
    AudioThread();
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;
    ~AudioThread();

    void run(const std::function<void()>& job, const std::function<void()>& idle);
    std::thread::id id() const noexcept { return thread_.get_id(); }

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void()>* job_ = nullptr;
    std::exception_ptr failure_;
    bool finished_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace orvel::host
