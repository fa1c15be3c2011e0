#pragma once
// What a plug-in's processing receives for one (sub-)block: its audio views
// and its context. The callables are a function pointer with a context
// pointer, so building and calling them never allocates.

#include <cstddef>
#include <cstdint>
#include <span>

#include "orvel/core/event_list.hpp"
#include "orvel/core/transport.hpp"
#include "orvel/params/fatal.hpp"
#include "orvel/params/params.hpp"

namespace orvel {

struct AudioBuffers {
    // Every view holds at least first_frame + frames samples.
    std::span<const std::span<const double>> inputs;
    std::span<const std::span<double>> outputs;
    std::size_t first_frame = 0;
    std::size_t frames = 0;

    std::size_t input_count() const { return inputs.size(); }
    std::size_t output_count() const { return outputs.size(); }

    // The block's samples of one channel. A view too short for the block is
    // a caller's error and fatal.
    std::span<const double> input_block(std::size_t channel) const { return narrow(inputs[channel]); }
    std::span<double> output_block(std::size_t channel) const { return narrow(outputs[channel]); }

private:
    template <class T>
    std::span<T> narrow(std::span<T> view) const {
        if (first_frame > view.size() || frames > view.size() - first_frame) {
            fatal("audio channel view shorter than the block");
        }
        return view.subspan(first_frame, frames);
    }
};

// u32 id -> plain value; 0.0 for an unknown id.
struct ParamReader {
    const void* context = nullptr;
    double (*read)(const void* context, std::uint32_t id) = nullptr;

    double operator()(std::uint32_t id) const { return read != nullptr ? read(context, id) : 0.0; }

    // Reads Params::get_plain of a set that outlives the reader.
    static ParamReader of(const Params& params) {
        return ParamReader{&params, [](const void* ctx, std::uint32_t id) {
                               return static_cast<const Params*>(ctx)->get_plain(id).value_or(0.0);
                           }};
    }
};

// (u32 meter id, f32 value) -> stored by the instance's meter table.
struct MeterWriter {
    void* context = nullptr;
    void (*write)(void* context, std::uint32_t id, float value) = nullptr;

    explicit operator bool() const { return write != nullptr; }
    void operator()(std::uint32_t id, float value) const {
        if (write != nullptr) {
            write(context, id, value);
        }
    }

    // Calls target.set(id, value) on a target that outlives the writer.
    template <class Target>
    static MeterWriter of(Target& target) {
        return MeterWriter{&target, [](void* ctx, std::uint32_t id, float value) {
                               static_cast<Target*>(ctx)->set(id, value);
                           }};
    }
};

enum class ProcessMode : std::uint8_t {
    Realtime = 0,
    Prefetch = 1,
    Offline = 2,
};

struct ProcessContext {
    const TransportInfo* transport = nullptr;
    EventList* output_events = nullptr;
    double sample_rate = 0.0;
    std::uint64_t frames = 0;
    ParamReader params;
    MeterWriter meters;
    ProcessMode process_mode = ProcessMode::Realtime;
};

}  // namespace orvel
