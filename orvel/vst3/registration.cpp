/*
 * Turns a plug-in's declared parameters, bus layouts and info into one heap-allocated set of
 * records and hands the COM layer pointers into it. The checked entry validates the layouts, then
 * the builder fills the set, links it at the head of an atomic list and calls shim_init last.
 * Those pointers stay good because the texts sit in the set's own deque and the vectors are final
 * before their data() is taken. Unregistering goes the other way: the COM layer forgets first,
 * then the list is freed. The functions in the callbacks namespace query the plug-in directly and
 * do not touch the records.
 */
#include "orvel/vst3/registration.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>

#include "orvel/core/plugin_info.hpp"
#include "orvel/params/params.hpp"
#include "orvel/vst3/com_layer.hpp"
#include "orvel/vst3/guard.hpp"
#include "orvel/vst3/instance.hpp"
#include "orvel/vst3/midi.hpp"

namespace orvel::vst3 {

namespace {

// Every registration stays reachable from here until vst3_unregister.
constinit std::atomic<const Registration*> g_latest{nullptr};

// A size that does not fit becomes 0, not a wrapped number, so the count never claims more
// elements than the array holds.
std::uint32_t count_u32(std::size_t n) {
    return n <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(n) : 0;
}

// An index that does not fit gives -1, which the layout searches also return for "no match".
std::int32_t index_i32(std::size_t i) {
    return i <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ? static_cast<std::int32_t>(i)
                                                                                    : -1;
}

void append_midi_entries(Registration& r) {
    const char* empty = r.keep("");
    const char* group = r.keep("MIDI");
    for (std::uint32_t c = 0; c < kMidiChannels; ++c) {
        for (std::uint32_t n = 0; n < kMidiControllersPerChannel; ++n) {
            std::string title;
            std::string short_title;
            if (n == kControllerPressure) {
                title = fmt::format("MIDI Ch {} Pressure", c + 1);
                short_title = fmt::format("M{}Pr", c + 1);
            } else if (n == kControllerPitchBend) {
                title = fmt::format("MIDI Ch {} Pitch Bend", c + 1);
                short_title = fmt::format("M{}PB", c + 1);
            } else {
                title = fmt::format("MIDI Ch {} CC {}", c + 1, n);
                short_title = fmt::format("M{}C{}", c + 1, n);
            }
            ParamEntry e{};
            // Ids run channel by channel, and midi_controller_param computes the same formula, so
            // the two must change together. Controller 7 on the second channel (c = 1) gets
            // kMidiParamBase + kMidiControllersPerChannel + 7.
            e.id = kMidiParamBase + c * kMidiControllersPerChannel + n;
            e.title = r.keep(title);
            e.short_title = r.keep(short_title);
            e.units = empty;
            e.min_plain = 0.0;
            e.max_plain = 1.0;
            // Pitch bend rests in the middle of its 0 to 1 range; the other controllers rest at
            // zero.
            e.default_normalized = n == kControllerPitchBend ? 0.5 : 0.0;
            e.step_count = 0;
            e.flags = vst3_param_flags::kIsHidden;
            e.group = group;
            r.entries.push_back(e);
        }
    }
}

}  // namespace

std::vector<std::uint8_t> bus_kind_bytes(const std::vector<BusInfo>& buses) {
    std::vector<std::uint8_t> kinds;
    kinds.reserve(buses.size());
    for (const BusInfo& bus : buses) {
        kinds.push_back(static_cast<std::uint8_t>(bus.kind));
    }
    return kinds;
}

// The two maxima are found independently and may come from different layouts: 2 in / 6 out and 4
// in / 2 out give 4 and 6.
LayoutChannels max_layout_channels(const std::vector<BusLayout>& layouts) {
    LayoutChannels m;
    for (const BusLayout& layout : layouts) {
        m.inputs = std::max(m.inputs, layout.total_input_channels());
        m.outputs = std::max(m.outputs, layout.total_output_channels());
    }
    return m;
}

// Comparing the byte vectors checks count and kind at once, since vectors of different length are
// unequal. A mono main bus and a stereo main bus compare equal.
bool same_bus_structure(const BusLayout& a, const BusLayout& b) {
    return bus_kind_bytes(a.inputs) == bus_kind_bytes(b.inputs) &&
           bus_kind_bytes(a.outputs) == bus_kind_bytes(b.outputs);
}

std::int32_t vst3_flags(const ParamInfo& info) {
    std::int32_t flags = 0;
    if ((info.flags & param_flags::kAutomatable) != 0) {
        flags |= vst3_param_flags::kCanAutomate;
    }
    if ((info.flags & param_flags::kReadOnly) != 0) {
        flags |= vst3_param_flags::kIsReadOnly;
    }
    if ((info.flags & param_flags::kHidden) != 0) {
        flags |= vst3_param_flags::kIsHidden;
    }
    if ((info.flags & param_flags::kBypass) != 0) {
        flags |= vst3_param_flags::kIsBypass;
    }
    // The list flag follows from the range's kind; the other flags come from the parameter's own
    // flag bits.
    if (info.range.kind == RangeKind::Stepped) {
        flags |= vst3_param_flags::kIsList;
    }
    return flags;
}

// The returned pointer lasts as long as the Registration: appending to a deque does not move its
// elements. In a vector, growth would move short strings stored inside the string object and leave
// earlier pointers dangling.
const char* Registration::keep(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        text = {};
    }
    return texts.emplace_back(text).c_str();
}

// The acquire load pairs with the release half of the exchange that publishes a set, so a reader
// sees its records filled in.
const Registration* latest_registration() noexcept { return g_latest.load(std::memory_order_acquire); }

const Registration& register_vst3_class(const Vst3Plugin& plugin, const ShimCallbacks& callbacks,
                                        std::uint32_t main_input_channels, std::uint32_t main_output_channels) {
    const PluginInfo info = plugin.plugin_info();
    const std::vector<ParamInfo> infos = plugin.param_infos();
    const std::vector<BusLayout> layouts = plugin.bus_layouts();

    // Until the set is linked into the list, this owner frees it if a plug-in call or an
    // allocation throws.
    auto owner = std::make_unique<Registration>();
    Registration* r = owner.get();

    r->entries.reserve(infos.size() + kMidiParamCount);
    for (const ParamInfo& p : infos) {
        const ParamCStrings texts = param_c_strings(p);
        ParamEntry e{};
        e.id = p.id;
        e.title = r->keep(texts.name);
        e.short_title = r->keep(texts.short_name);
        e.units = r->keep(texts.unit);
        e.group = r->keep(texts.group);
        e.min_plain = p.range.min();
        e.max_plain = p.range.max();
        e.default_normalized = p.range.normalize(p.default_value);
        // The cap keeps the signed result from going negative: 3000000000 steps become 2147483647.
        e.step_count = static_cast<std::int32_t>(
            std::min<std::uint32_t>(p.range.step_count(), std::numeric_limits<std::int32_t>::max()));
        e.flags = vst3_flags(p);
        r->entries.push_back(e);
    }
    // The generated entries follow the plug-in's, so the first entries keep the indices they have
    // in param_infos().
    append_midi_entries(*r);

    ShimDescriptor& d = r->descriptor;
    d.name = r->keep(info.name);
    d.vendor = r->keep(info.vendor);
    d.url = r->keep(info.web_address);
    d.email = nullptr;
    d.version = r->keep(info.version);
    const std::array<std::uint8_t, 16> class_id = plugin.vst3_class_id();
    std::memcpy(d.class_id, class_id.data(), class_id.size());
    d.category = r->keep("Audio Module Class");
    d.subcategories = r->keep(fmt::format("Fx|{}", info.category));
    d.main_input_channels = main_input_channels;
    d.main_output_channels = main_output_channels;
    // The first layout stands for all of them here; vst3_register_checked has already refused
    // layouts whose bus structure differs.
    if (!layouts.empty()) {
        r->input_bus_kinds = bus_kind_bytes(layouts.front().inputs);
        r->output_bus_kinds = bus_kind_bytes(layouts.front().outputs);
    }
    d.input_bus_count = count_u32(r->input_bus_kinds.size());
    d.output_bus_count = count_u32(r->output_bus_kinds.size());
    d.input_bus_kinds = r->input_bus_kinds.data();
    d.output_bus_kinds = r->output_bus_kinds.data();
    d.event_output_buses = 0;
    d.event_input_buses = 1;
    d.flags = 1;
    d.max_output_channels = max_layout_channels(layouts).outputs;

    r->callbacks = callbacks;
    // Shrinking may reallocate, so it has to come before entries.data() is handed to shim_init.
    r->entries.shrink_to_fit();
    // From here on the records belong to the chain that vst3_unregister frees.
    const Registration* previous = g_latest.load(std::memory_order_acquire);
    // A failed exchange stores the current head in `previous`, so the link is written again on
    // each pass. The set must be complete by now, as success makes it visible to other threads.
    do {
        r->previous = previous;
    } while (!g_latest.compare_exchange_weak(previous, r, std::memory_order_acq_rel));
    owner.release();
    shim_init(&r->descriptor, &r->callbacks, r->entries.data(), count_u32(r->entries.size()));
    return *r;
}

bool vst3_unregister() noexcept {
    if (live_instances() != 0) {
        return false;
    }
    // The COM layer was given pointers into these records, so it must let go of them before they
    // are deleted.
    shim_shutdown();
    const Registration* r = g_latest.exchange(nullptr, std::memory_order_acq_rel);
    while (r != nullptr) {
        // The link is read before the delete, because it lives in the record being freed.
        const Registration* previous = r->previous;
        delete r;
        r = previous;
    }
    return true;
}

bool vst3_register_checked(std::string_view label, const Vst3Plugin& plugin, const ShimCallbacks& callbacks) noexcept {
    // Placeholder for the panic report in case wrapper_type() itself throws.
    std::string_view type = "<unknown>";
    try {
        type = plugin.wrapper_type();
        const std::vector<BusLayout> layouts = plugin.bus_layouts();
        if (layouts.empty()) {
            write_report(fmt::format(
                "[orvel {}] {}::bus_layouts() returned an empty list - plugin will not register. A plugin without "
                "audio input or output must still declare one empty layout (BusLayout::none()) explicitly.\n",
                label, type));
            return false;
        }
        const std::uint32_t main_in = layouts.front().total_input_channels();
        const std::uint32_t main_out = layouts.front().total_output_channels();
        const LayoutChannels max = max_layout_channels(layouts);
        // The limit is tested against the largest layout, not just the first, so a wide
        // alternative further down the list is refused as well.
        if (max.inputs > kMaxChannelsPerDirection || max.outputs > kMaxChannelsPerDirection) {
            write_report(fmt::format("[orvel {}] {} declares up to {} input / {} output channels, exceeding the "
                                     "shim's {}-channel-per-direction process limit - plugin will not register.\n",
                                     label, type, max.inputs, max.outputs, kMaxChannelsPerDirection));
            return false;
        }
        // Comparing with the first layout is enough: if each one equals it, they all equal each
        // other.
        for (const BusLayout& layout : layouts) {
            if (!same_bus_structure(layouts.front(), layout)) {
                write_report(fmt::format(
                    "[orvel {}] {} declares bus layouts that differ in input/output bus count or kind. VST3 fixes "
                    "one bus topology per plugin - only channel widths may vary across layouts, not the number of "
                    "buses or their main/sidechain kind. Give every layout the same bus structure. Plugin will not "
                    "register.\n",
                    label, type));
                return false;
            }
        }
        register_vst3_class(plugin, callbacks, main_in, main_out);
        return true;
    } catch (...) {
        report_register_panic(label, type, panic_message(std::current_exception()));
        return false;
    }
}

namespace callbacks {

// Looks at totals only, so a 2-channel main bus with a 2-channel auxiliary bus matches a request
// for 4 inputs. The first match in declaration order wins.
std::int32_t find_layout(const Vst3Plugin& plugin, std::uint32_t total_inputs, std::uint32_t total_outputs) noexcept {
    const std::vector<BusLayout> layouts = plugin.bus_layouts();
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        if (layouts[i].total_input_channels() == total_inputs && layouts[i].total_output_channels() == total_outputs) {
            return index_i32(i);
        }
    }
    return -1;
}

std::uint32_t bus_channels(const Vst3Plugin& plugin, std::uint32_t layout, bool output_side,
                           std::uint32_t bus) noexcept {
    const std::vector<BusLayout> layouts = plugin.bus_layouts();
    if (layout >= layouts.size()) {
        return 0;
    }
    const std::vector<BusInfo>& buses = output_side ? layouts[layout].outputs : layouts[layout].inputs;
    return bus < buses.size() ? buses[bus].channel_count() : 0;
}

// Compares bus by bus, unlike find_layout. With layouts 2 in / 2 out and 1 in / 2 out, the counts
// {1} and {2} give index 1. A null array counts as no buses, whatever count comes with it.
std::int32_t match_layout(const Vst3Plugin& plugin, const std::int32_t* input_counts, std::uint32_t input_count,
                          const std::int32_t* output_counts, std::uint32_t output_count) noexcept {
    const std::uint32_t n_in = input_counts != nullptr ? input_count : 0;
    const std::uint32_t n_out = output_counts != nullptr ? output_count : 0;
    const auto matches = [](const std::vector<BusInfo>& buses, const std::int32_t* counts, std::uint32_t n) {
        if (buses.size() != n) {
            return false;
        }
        for (std::uint32_t k = 0; k < n; ++k) {
            // The sign is tested before the cast, which would turn -1 into 4294967295.
            if (counts[k] < 0 || static_cast<std::uint32_t>(counts[k]) != buses[k].channel_count()) {
                return false;
            }
        }
        return true;
    };
    const std::vector<BusLayout> layouts = plugin.bus_layouts();
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        if (matches(layouts[i].inputs, input_counts, n_in) && matches(layouts[i].outputs, output_counts, n_out)) {
            return index_i32(i);
        }
    }
    return -1;
}

// Searches the plug-in's own MIDI bindings first and falls back to the generated parameters. The
// output id is written only when true is returned.
bool midi_controller_param(const Vst3Plugin& plugin, std::int32_t bus, std::int16_t channel,
                           std::int16_t controller, std::uint32_t* out_id) noexcept {
    if (out_id == nullptr) {
        return false;
    }
    std::uint8_t kind = 0;
    std::uint8_t number = 0;
    if (controller >= 0 && controller < 128) {
        kind = MidiBinding::kKindControlChange;
        number = static_cast<std::uint8_t>(controller);
    } else if (controller == static_cast<std::int16_t>(kControllerPressure)) {
        kind = 2;
    } else if (controller == static_cast<std::int16_t>(kControllerPitchBend)) {
        kind = 1;
    } else if (controller == static_cast<std::int16_t>(kControllerProgram)) {
        kind = 3;
    } else {
        return false;
    }
    // The cast turns a negative channel into a large number, so -1 becomes 65535 and is then
    // looked up as channel 0.
    std::uint16_t ch = static_cast<std::uint16_t>(channel);
    if (ch > 255) {
        ch = 0;
    }
    const std::vector<ParamInfo> infos = plugin.param_infos();
    if (const std::optional<std::uint32_t> id =
            find_param_by_midi(infos, static_cast<std::uint8_t>(ch), kind, number)) {
        *out_id = *id;
        return true;
    }
    // The generated ids cover bus 0, channels 0 to 15 and controllers below the per-channel count.
    // The plug-in's own bindings above are matched without looking at the bus.
    if (bus != 0 || ch > 15 || controller >= static_cast<std::int16_t>(kMidiControllersPerChannel)) {
        return false;
    }
    *out_id = kMidiParamBase + ch * kMidiControllersPerChannel + static_cast<std::uint32_t>(controller);
    return true;
}

}  // namespace callbacks

}  // namespace orvel::vst3
