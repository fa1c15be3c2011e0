/*
 * Drives the plug-in through its VST3 callback table alone, with a recorder standing in for the
 * COM layer. The fixture installs the recorder, creates instances and destroys them at the end of
 * each test, and offers helpers to save a state and to process a block. The tests check what
 * registration hands over, the answers of a fresh instance, a state carried from one instance to
 * another, and the restarts posted when the latency changes.
 */
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvel/vst3/callbacks.hpp"
#include "orvel/vst3/instance.hpp"
#include "orvel/vst3/registration.hpp"
#include "orvel/vst3/tests/com_recorder.hpp"
#include "plugins/brindamor/identity.hpp"
#include "plugins/brindamor/params.hpp"
#include "plugins/brindamor/vst3/binding.hpp"

namespace brindamor {
namespace {

using orvel::vst3::ParamEntry;
using orvel::vst3::ShimCallbacks;
using orvel::vst3::ShimHandle;
using orvel_test::ComRecorder;

class Binding : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the recorder is still installed while the
    // instances go away.
    ~Binding() override {
        for (ShimHandle h : instances_) cb.destroy(h);
    }
    ShimHandle instance() {
        const ShimHandle h = cb.create();
        EXPECT_NE(h, nullptr);
        instances_.push_back(h);
        return h;
    }
    // The callback allocates the buffer, so it has to go back through free_buffer with the same
    // length; the bytes are copied out before that.
    std::vector<std::uint8_t> save(ShimHandle h) {
        std::uint8_t* bytes = nullptr;
        std::uint32_t length = 0;
        cb.save_state(h, &bytes, &length);
        std::vector<std::uint8_t> copy(bytes, bytes + length);
        cb.free_buffer(bytes, length);
        return copy;
    }
    // Processes 256 frames of a constant 0.5 on four inputs into two outputs, with no events and
    // no transport. A failed ASSERT in here leaves only this helper, not the calling test.
    void block(ShimHandle h, const std::vector<orvel::vst3::ShimParamChange>& changes = {}) {
        std::vector<std::vector<float>> in(4, std::vector<float>(256, 0.5f));
        std::vector<std::vector<float>> out(2, std::vector<float>(256, 0.0f));
        const float* ins[] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        float* outs[] = {out[0].data(), out[1].data()};
        ASSERT_TRUE(cb.process_f32(h, ins, outs, 4, 2, 256, nullptr, 0, nullptr, changes.data(),
                                   static_cast<std::uint32_t>(changes.size()), 0));
        for (const auto& channel : out) {
            for (const float s : channel) ASSERT_TRUE(std::isfinite(s));
        }
    }

    ComRecorder::Installed com;
    ShimCallbacks cb = vst3_callbacks();

private:
    std::vector<ShimHandle> instances_;
};

TEST_F(Binding, RegistrationTables) {
    ASSERT_TRUE(vst3_register());
    ASSERT_EQ(com->inits.size(), 1u);
    const ComRecorder::Init& init = com->inits[0];
    // The plug-in's own parameters come first, followed by one per MIDI channel and controller: 16
    // * 130 = 2080, which leaves 132 of its own.
    ASSERT_EQ(init.count, 2212u);

    const std::vector<orvel::ParamInfo> infos = static_param_infos();
    std::vector<std::string> groups;  // in order of first appearance, as the COM layer numbers its units
    for (std::uint32_t i = 0; i < init.count; ++i) {
        const ParamEntry& e = init.entries[i];
        if (i < infos.size()) {
            EXPECT_EQ(e.id, infos[i].id) << i;
            EXPECT_STREQ(e.title, std::string(infos[i].name).c_str());
            EXPECT_EQ(e.flags & orvel::vst3::vst3_param_flags::kCanAutomate, 1) << e.title;
        }
        // An empty group means the root unit, so only named groups are collected. The plug-in's
        // own parameters must therefore carry no group, or further units would appear in the list.
        if (e.group[0] != '\0' && std::find(groups.begin(), groups.end(), e.group) == groups.end()) {
            groups.emplace_back(e.group);
        }
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"MIDI"}));  // units "Root" and "MIDI"

    const ParamEntry& last = init.entries[2211];
    // The last id is the base 0x2000000 plus 15 * 130 + 129 = 2079, which is 0x81F.
    EXPECT_EQ(last.id, 0x200081Fu);
    EXPECT_STREQ(last.title, "MIDI Ch 16 Pitch Bend");
    EXPECT_STREQ(last.short_title, "M16PB");
    // Pitch bend rests in the middle of its normalized range.
    EXPECT_EQ(last.default_normalized, 0.5);

    const orvel::vst3::ShimDescriptor& d = *init.descriptor;
    EXPECT_STREQ(d.name, "Brindamor");
    EXPECT_STREQ(d.vendor, "Vantrel");
    EXPECT_STREQ(d.url, std::string(kWebAddress).c_str());
    EXPECT_STREQ(d.version, "1.0.0");
    EXPECT_STREQ(d.subcategories, "Fx|Dynamics");
    EXPECT_EQ(std::memcmp(d.class_id, kVst3ClassId.data(), 16), 0);
    EXPECT_EQ(d.main_input_channels, 4u);
    EXPECT_EQ(d.main_output_channels, 2u);
    ASSERT_EQ(d.input_bus_count, 2u);
    EXPECT_EQ(d.input_bus_kinds[1], 1);
    EXPECT_EQ(d.output_bus_count, 1u);
    EXPECT_EQ(d.max_output_channels, 2u);
}

TEST_F(Binding, RegisterOnceAndTheExport) {
    const bool first = vst3_register_once();
    EXPECT_TRUE(first);
    EXPECT_EQ(vst3_register_once(), first);
    const std::size_t before = com->inits.size();
    // The once-only state belongs to the process but the recorder to the test. When the tests are
    // repeated in one process, the first call here only returns the earlier result and the
    // recorder sees nothing.
    EXPECT_LE(before, 1u);  // at most the first call in this process
    EXPECT_TRUE(orvel_vst3_init());
    EXPECT_EQ(com->inits.size(), before + 1);  // every call hands over a fresh set
}

TEST_F(Binding, InstanceAccessors) {
    const ShimHandle h = instance();
    EXPECT_EQ(cb.param_count(h), 2212u);
    for (const orvel::ParamInfo& info : static_param_infos()) {
        EXPECT_TRUE(cb.defers_param_changes(h, info.id)) << info.name;
    }
    // The first MIDI-controller id: unlike the plug-in's own parameters, these are not deferred.
    EXPECT_FALSE(cb.defers_param_changes(h, 0x2000000));
    for (std::int16_t channel = 0; channel < 16; ++channel) {
        for (std::int16_t controller = 0; controller < 130; ++controller) {
            std::uint32_t id = 0;
            // The mapping is the same for every instance, so a null handle must do. Controllers
            // 128 and 129 are VST3's aftertouch and pitch bend, which is why each channel takes
            // 130 ids: channel 2, controller 74 is the base plus 334.
            ASSERT_TRUE(cb.midi_controller_param(nullptr, 0, channel, controller, &id));
            ASSERT_EQ(id, 0x2000000u + channel * 130u + controller);
        }
    }
    EXPECT_TRUE(cb.gui_has_editor(h));
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    cb.gui_get_size(h, &width, &height);
    EXPECT_EQ(width, 1521u);  // the editor shown at 100 %
    EXPECT_EQ(height, 975u);
}

// Every parameter to a value other than its default.
void move_every_parameter(const ShimCallbacks& cb, ShimHandle h) {
    for (const orvel::ParamInfo& info : static_param_infos()) {
        const double d = info.range.normalize(info.default_value);
        // Picks the far side of the middle, so the new position lies at least 0.4 from the default
        // in normalized terms: a default at 0.5 moves to 0.9, one at 0.8 moves to 0.1.
        cb.set_plain(h, info.id, info.range.denormalize(d > 0.5 ? 0.1 : 0.9));
    }
}

TEST_F(Binding, StateRoundTripsThroughTheCallbacks) {
    // An inactive instance and an active one take a loaded state by different routes, as the
    // active one leaves part of it to the audio thread.
    for (const bool active : {false, true}) {
        const ShimHandle h = instance();
        cb.reset(h, 48000.0, 512, 0);
        cb.set_active(h, active ? 1 : 0);
        move_every_parameter(cb, h);
        std::vector<double> saved;
        // Reads the values back instead of remembering the ones set, so any rounding on the way in
        // does not count as a difference.
        for (const orvel::ParamInfo& info : static_param_infos()) saved.push_back(cb.get_plain(h, info.id));
        const std::vector<std::uint8_t> blob = save(h);
        ASSERT_FALSE(blob.empty());

        const ShimHandle other = instance();
        cb.reset(other, 48000.0, 512, 0);
        cb.set_active(other, active ? 1 : 0);
        ASSERT_TRUE(cb.load_state(other, blob.data(), static_cast<std::uint32_t>(blob.size())));
        std::size_t i = 0;
        std::size_t moved = 0;
        for (const orvel::ParamInfo& info : static_param_infos()) {
            // Checked before any block has run: the loaded values must be visible at once, even
            // when active.
            EXPECT_EQ(cb.get_plain(other, info.id), saved[i]) << info.name << " active " << active;
            moved += saved[i] != info.default_value ? 1 : 0;
            ++i;
        }
        // Without this, a load that did nothing could pass wherever the saved value happened to be
        // the default.
        EXPECT_EQ(moved, kParamCount);
        block(other);  // the queued rest arrives at the audio thread
        // Byte equality also requires that saving the same values twice writes the same bytes.
        EXPECT_EQ(save(other), blob) << "active " << active;
    }
}

TEST_F(Binding, LatencyChangesPostARestart) {
    const ShimHandle h = instance();
    cb.reset(h, 48000.0, 512, 0);
    cb.set_active(h, 1);
    EXPECT_EQ(cb.latency_samples(h), 0u);
    block(h, {{param_ids::lookahead, 0, 6.0}});
    // Lookahead entry 6 is 20 ms, and 0.020 * 48000 = 960 samples.
    EXPECT_EQ(cb.latency_samples(h), 960u);
    block(h);
    // 8 is VST3's restart flag for a changed latency. The second block changes nothing, so there
    // must be exactly one call.
    EXPECT_EQ(com->calls, (std::vector<std::string>{"restart 8"}));

    // The oversampled path's delay is part of the latency: a change of the
    // factor or the quality that moves it posts one restart; one that keeps
    // the rounded value posts none.
    struct Step {
        std::uint32_t id;
        double value;
        std::uint32_t latency;
        bool restart;
    };
    // The steps build on each other, so their order matters. The latency is the rounded total: 960
    // + 3.60 gives 964 and 960 + 2.76 gives 963. Going from 64x to 32x moves 965.42 to 965.34,
    // both 965, hence no restart. With the lookahead off, 5.34 alone remains and gives 5.
    const Step steps[] = {
        {param_ids::oversampling, 1.0, 964, true},           // 2x Standard: + 3.60
        {param_ids::oversampling_quality, 0.0, 963, true},   // 2x Economy: + 2.76
        {param_ids::oversampling, 6.0, 965, true},           // 64x Economy: + 5.42
        {param_ids::oversampling, 5.0, 965, false},          // 32x Economy: + 5.34
        {param_ids::lookahead, 0.0, 5, true},
        {param_ids::oversampling, 0.0, 0, true},
    };
    for (const Step& s : steps) {
        com->calls.clear();
        block(h, {{s.id, 0, s.value}});
        // A lookahead line that must grow first (64x) clamps the delay, and
        // the latency with it, until the bigger line lands.
        for (int i = 0; i < 2000 && cb.latency_samples(h) != s.latency; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            block(h);
        }
        EXPECT_EQ(cb.latency_samples(h), s.latency) << s.id << " " << s.value;
        block(h);
        if (s.restart) {
            ASSERT_FALSE(com->calls.empty()) << s.id << " " << s.value;
            // More than one restart is accepted, because the latency may pass through a clamped
            // value before it settles.
            for (const std::string& call : com->calls) {
                EXPECT_EQ(call, "restart 8") << s.id << " " << s.value;
            }
        } else {
            EXPECT_TRUE(com->calls.empty()) << s.id << " " << s.value;
        }
    }
}

}  // namespace
}  // namespace brindamor
