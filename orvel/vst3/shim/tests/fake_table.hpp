#pragma once
// A recording stand-in for the framework side: a class description, a few
// parameter entries and a full ShimCallbacks table whose slots record their
// calls in the current FakePlugin. Installed with FakePlugin::install().

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orvel/vst3/shim_abi.hpp"

namespace orvel_shim_test {

using orvel::vst3::ParamEntry;
using orvel::vst3::ShimCallbacks;
using orvel::vst3::ShimDescriptor;
using orvel::vst3::ShimHandle;
using orvel::vst3::ShimMidiEvent;
using orvel::vst3::ShimParamChange;
using orvel::vst3::ShimTransport;

// Parameter ids of the fake: Gain normalises 0..1 onto 0..100 plain.
inline constexpr std::uint32_t kGain = 10;
inline constexpr std::uint32_t kMix = 11;
inline constexpr std::uint32_t kCc = 100;

struct FakeInstance {
    int serial = 0;
    std::map<std::uint32_t, double> plain;
};

struct Block {
    bool f64 = false;
    std::vector<const void*> inputs;
    std::vector<void*> outputs;
    std::uint32_t frames = 0;
    std::vector<ShimMidiEvent> events;
    std::optional<ShimTransport> transport;
    std::vector<ShimParamChange> changes;
    std::int32_t mode = 0;
    // Output channel 0 as the callback found it (after the in-place copy).
    std::vector<double> output0;
};

struct Layout {
    std::vector<std::int32_t> inputs;
    std::vector<std::int32_t> outputs;
};

struct FakePlugin {
    FakePlugin();
    ~FakePlugin();
    FakePlugin(const FakePlugin&) = delete;
    FakePlugin& operator=(const FakePlugin&) = delete;

    // Hands the records to the COM layer and makes this the current fake.
    void install();

    ShimDescriptor descriptor{};
    std::vector<std::uint8_t> input_kinds{0, 1};
    std::vector<std::uint8_t> output_kinds{0};
    std::vector<ParamEntry> entries;
    ShimCallbacks table{};
    std::vector<Layout> layouts{{{2, 2}, {2}}, {{1, 1}, {1}}, {{3, 0}, {3}}};

    // Behaviour.
    bool create_fails = false;
    bool reset_result = true;
    std::vector<std::uint8_t> saved_state{1, 2, 3};
    bool load_result = true;
    std::set<std::uint32_t> deferred;
    std::uint32_t latency = 0;
    std::map<std::uint32_t, std::string> texts;  // id -> format_value text
    bool has_editor = true;
    std::uint32_t editor_width = 0;
    std::uint32_t editor_height = 0;
    bool can_resize = true;
    // gui_check_size_constraint: sizes become at least this.
    std::uint32_t min_width = 100;
    std::uint32_t min_height = 50;
    std::vector<ShimMidiEvent> output_midi;
    struct NoteExpression {
        std::uint32_t type;
        std::int32_t note_id;
        std::int32_t offset;
        double value;
        std::uint8_t bus;
    };
    std::vector<NoteExpression> output_expressions;
    std::vector<std::vector<std::uint8_t>> output_sysex;
    struct OutChange {
        std::uint32_t id;
        std::int32_t offset;
        double value;
    };
    std::vector<OutChange> output_changes;

    // Records.
    int creates = 0;
    int destroys = 0;
    std::vector<std::string> calls;  // reset, set_active, gui_* calls as text
    std::vector<std::vector<std::uint8_t>> loads;
    int frees = 0;
    std::vector<Block> blocks;
    std::vector<std::pair<std::uint32_t, double>> set_plains;
    std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> input_sysex;
    std::vector<void*> opened;
    int closes = 0;
    std::vector<double> scales;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> set_sizes;
    std::vector<FakeInstance*> live;

    static FakePlugin& current();
};

}  // namespace orvel_shim_test
