/*
 * Provides a scripted plug-in for the binding tests: four fixed parameters, an editor, a runtime
 * and a plug-in object that record what reaches them and throw on request. The shared
 * fake_plugin() makes runtimes, and a runtime makes editors and keeps a record of each processed
 * block. Failure switches are tested before a method does its work, so a refused call leaves no
 * trace in the logs. BindingTest makes instances through the callback table and destroys them when
 * the test ends.
 */
#include "orvel/vst3/tests/fake_plugin.hpp"

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>

#include "orvel/params/fatal.hpp"

namespace orvel_test {

namespace {

// Mode has four steps, one for each label; the modulo in format_value relies on the same count.
constexpr std::array<std::string_view, 4> kModeLabels{"A", "B", "C", "D"};

// The short name is the first three characters, so "Gain" becomes "Gai" and "Mix" stays whole. The
// names are views, so they must point at text that outlives the table, as literals do.
constexpr orvel::ParamInfo make(std::uint32_t id, std::string_view name, orvel::ParamRange range, double def,
                                std::uint32_t flags, orvel::ParamUnit unit) {
    orvel::ParamInfo info;
    info.range = range;
    info.name = name;
    info.short_name = name.substr(0, 3);
    info.default_value = def;
    info.id = id;
    info.flags = flags;
    info.unit = unit;
    return info;
}

// Mix goes without this pair and is only automatable, which gives tests both deferred and
// undeferred parameters.
constexpr std::uint32_t kDeferred = orvel::param_flags::kAutomatable | orvel::param_flags::kDeferred;

constexpr orvel::ParamInfo bound_info() {
    orvel::ParamInfo info = make(kBoundId, "Bound", orvel::ParamRange::linear(0.0, 1.0), 0.0, kDeferred,
                                 orvel::ParamUnit::None);
    info.midi.kind = orvel::MidiBinding::kKindControlChange;
    info.midi.controller = 7;
    return info;
}

// The order matters: the FakeParams constructor picks its entries by index, 0 for Gain up to 3 for
// Bound.
constexpr std::array<orvel::ParamInfo, kFakeParamCount> kInfos{
    make(kGainId, "Gain", orvel::ParamRange::linear(-100.0, 100.0), 0.0, kDeferred, orvel::ParamUnit::Decibels),
    make(kMixId, "Mix", orvel::ParamRange::linear(0.0, 1.0), 0.5, orvel::param_flags::kAutomatable,
         orvel::ParamUnit::Percent),
    make(kModeId, "Mode", orvel::ParamRange::stepped(4), 0.0, kDeferred, orvel::ParamUnit::None),
    bound_info(),
};

}  // namespace

const std::array<orvel::ParamInfo, kFakeParamCount>& fake_param_infos() { return kInfos; }

FakeParams::FakeParams()
    : gain(kInfos[0], orvel::SmoothingStyle::None, 0.0),
      mix(kInfos[1], orvel::SmoothingStyle::None, 0.0),
      mode(kInfos[2], kModeLabels),
      bound(kInfos[3], orvel::SmoothingStyle::None, 0.0),
      refs_{gain, mix, mode, bound} {
    // Runs in the body because the references in refs_ must exist first. They follow the order of
    // the table above.
    bind(refs_, {});
}

std::optional<std::string> FakeParams::format_value(std::uint32_t id, double plain) const {
    if (fail_text) {
        throw std::runtime_error("no text today");
    }
    if (id == kGainId) {
        // A test can replace the text through gain_text; otherwise -6 reads "-6.0 dB".
        return gain_text ? *gain_text : fmt::format("{:.1f} dB", plain);
    }
    if (id == kModeId) {
        // The value is cut to a whole number and wrapped, so 2.0 gives "C" and 5.0 gives "B".
        return std::string(kModeLabels[static_cast<std::size_t>(plain) % 4]);
    }
    return std::nullopt;  // Mix and Bound have no text
}

std::optional<double> FakeParams::parse_value(std::uint32_t id, std::string_view text) const {
    if (fail_text) {
        throw std::runtime_error("no text today");
    }
    double v = 0.0;
    // Only Gain can be parsed. from_chars reads the leading number and leaves the rest, so "3.5
    // dB" gives 3.5, while "dB" or a leading space gives no value.
    if (id != kGainId || std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc()) {
        return std::nullopt;
    }
    return v;
}

orvel::ParamIdsAndValues FakeParams::param_ids() const {
    if (fail_ids) {
        throw std::runtime_error("ids lost");
    }
    return ParamSet::param_ids();
}

std::optional<std::string> FakeHooks::load_state(std::span<const std::uint8_t> bytes) {
    if (fail) {
        throw std::runtime_error("hook failed");
    }
    // Stores its own copy, because the span only borrows the caller's bytes.
    loaded.emplace_back(bytes.begin(), bytes.end());
    return std::nullopt;
}

void FakeParams::reset_smoothers() {
    ++smoother_resets;
    ParamSet::reset_smoothers();
}

// Throws when the test has put this operation's name into fail. Editor methods call it first, so a
// failing one neither logs nor changes state.
void FakeEditor::maybe_fail(const std::string& op) const {
    if (fail.count(op) != 0) {
        throw orvel::FatalError(op + " failed");
    }
}

orvel::EditorSize FakeEditor::size() const {
    maybe_fail("size");
    return current;
}

void FakeEditor::open(orvel::ParentWindow parent, orvel::EditorContext ctx) {
    maybe_fail("open");
    calls.push_back(fmt::format("open {} {}", parent.kind, parent.handle));
    // Kept after the call so that a test can reach the framework through it.
    context = std::move(ctx);
}

void FakeEditor::close() {
    maybe_fail("close");
    calls.push_back("close");
}

bool FakeEditor::set_size(std::uint32_t width, std::uint32_t height) {
    maybe_fail("set_size");
    calls.push_back(fmt::format("size {}x{}", width, height));
    // Later calls of size() answer this new size.
    current = {width, height};
    return true;
}

bool FakeEditor::can_resize() const {
    maybe_fail("can_resize");
    return resizable;
}

void FakeEditor::set_scale(double scale) {
    maybe_fail("set_scale");
    calls.push_back(fmt::format("scale {}", scale));
}

void FakeEditor::state_loaded() {
    maybe_fail("state_loaded");
    calls.push_back("state_loaded");
}

FakeRuntime::FakeRuntime() = default;

// The failure switch wins over has_editor, so it throws even when the plug-in has no editor. A
// null result means there is none.
std::unique_ptr<orvel::Editor> FakeRuntime::create_editor() {
    if (fail_editor) {
        throw orvel::FatalError("no editor today");
    }
    if (!fake_plugin().has_editor) {
        return nullptr;
    }
    auto e = std::make_unique<FakeEditor>();
    // A plain observing pointer: the caller owns the editor, and this is valid only as long as the
    // caller keeps it.
    editor = e.get();
    return e;
}

void FakeRuntime::reset(double sample_rate, std::uint32_t max_block, orvel::ProcessMode mode) {
    if (fail_reset) {
        throw orvel::FatalError("reset refused by the plug-in");
    }
    log.push_back(fmt::format("reset {} {} {}", sample_rate, max_block, static_cast<int>(mode)));
    fake_params->set_sample_rate(sample_rate);
    fake_params->reset_smoothers();
}

// Records one SubBlock per call, taking copies because the buffers and events belong to the
// caller.
void FakeRuntime::process(const orvel::AudioBuffers& buffers, const orvel::EventList& events,
                          const orvel::ProcessContext& context) {
    if (fail_process) {
        throw orvel::FatalError("the engine fell over");
    }
    SubBlock b;
    b.frames = context.frames;
    b.events.assign(events.begin(), events.end());
    b.transport = context.transport != nullptr ? *context.transport : orvel::TransportInfo{};
    // Read during the call, so each record shows the gain in force for that block and tests can
    // see where a change took effect.
    b.gain = fake_params->gain.value();
    b.output_count = buffers.output_count();
    b.mode = context.process_mode;
    // The inputs are copied before an output is written, so the record and the doubling stay right
    // even if input and output share memory.
    for (std::size_t i = 0; i < buffers.input_count(); ++i) {
        const auto in = buffers.input_block(i);
        b.inputs.emplace_back(in.begin(), in.end());
    }
    // Doubles each input into the output of the same index.
    for (std::size_t c = 0; c < buffers.output_count(); ++c) {
        const auto out = buffers.output_block(c);
        for (std::size_t k = 0; k < out.size(); ++k) {
            // An output without a matching input is silent: with two inputs and three outputs, the
            // one at index 2 gets zeros. A sample of 0.25 comes out as 0.5.
            out[k] = c < b.inputs.size() ? 2.0 * b.inputs[c][k] : 0.0;
        }
    }
    // The event is not cleared here, so it is pushed again on each call while it stays set.
    if (emit && context.output_events != nullptr) {
        context.output_events->try_push(*emit);
    }
    // Changes the latency only once the audio is done, as a plug-in would whose latency moves
    // during processing.
    if (latency_after_process) {
        latency.store(*latency_after_process);
    }
    blocks.push_back(std::move(b));
}

// The plug-in object is shared by the whole process, so a changed switch or layout lasts until
// this is called. The stereo layout comes first, the mono one second.
void FakePlugin::restore_defaults() {
    using orvel::BusLayout;
    layouts = {BusLayout::none().with_input("Main", 2).with_aux_input("Sidechain", 2).with_output("Main", 2),
               BusLayout::none().with_input("Main", 1).with_aux_input("Sidechain", 1).with_output("Main", 1)};
    fail_runtime = false;
    fail_info = false;
    has_editor = true;
}

orvel::PluginInfo FakePlugin::plugin_info() const {
    if (fail_info) {
        throw orvel::FatalError("FourCC must be exactly 4 bytes");
    }
    orvel::PluginInfo info;
    info.category = "Dynamics";
    info.name = "Fake";
    info.vendor = "Tester";
    info.web_address = "https://example.test";
    info.version = "0.1.0";
    info.id_string = "com.example.fake";
    info.id_string_copy = "com.example.fake";
    return info;
}

std::vector<orvel::ParamInfo> FakePlugin::param_infos() const { return {kInfos.begin(), kInfos.end()}; }

std::array<std::uint8_t, 16> FakePlugin::vst3_class_id() const {
    return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
}

std::shared_ptr<orvel::vst3::Vst3Runtime> FakePlugin::new_runtime() const {
    if (fail_runtime) {
        throw orvel::FatalError("no runtime today");
    }
    return std::make_shared<FakeRuntime>();
}

FakePlugin& fake_plugin() {
    // Allocated once and never deleted, so it stays valid even while other static objects are
    // being destroyed.
    static FakePlugin& plugin = *new FakePlugin();
    return plugin;
}

BindingTest::~BindingTest() {
    for (orvel::vst3::ShimHandle h : instances_) {
        cb.destroy(h);
    }
}

orvel::vst3::ShimHandle BindingTest::make_instance() {
    orvel::vst3::ShimHandle h = cb.create();
    // A failed create is handed back but not recorded, so the destructor passes only real handles
    // to destroy.
    if (h != nullptr) {
        instances_.push_back(h);
    }
    return h;
}

// Ready at 48000 Hz with blocks of up to 1024 frames in process mode 0. The answer of reset is
// dropped.
orvel::vst3::ShimHandle BindingTest::prepared_instance() {
    orvel::vst3::ShimHandle h = make_instance();
    cb.reset(h, 48000.0, 1024, 0);
    return h;
}

}  // namespace orvel_test
