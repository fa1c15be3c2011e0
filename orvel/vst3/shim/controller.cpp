// The controller side of ShimInstance: IEditController, IUnitInfo,
// IMidiMapping, INoteExpressionController, IInfoListener and
// IProcessContextRequirements, and the edit and restart traffic towards the
// host's component handler.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "orvel/params/number_text.hpp"
#include "orvel/vst3/guard.hpp"
#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/instance.hpp"
#include "orvel/vst3/shim/shim.hpp"
#include "orvel/vst3/shim/text.hpp"
#include "orvel/vst3/shim/view.hpp"

namespace orvel::vst3::shim {

namespace {

struct NoteExpressionRow {
    const char* title;
    const char* short_title;
    double default_value;
    abi::int32 flags;
};

constexpr std::array<NoteExpressionRow, 6> kNoteExpressions{{
    {"Volume", "Vol", 0.25, 0},
    {"Pan", "Pan", 0.5, abi::NoteExpressionTypeInfo::kIsBipolar},
    {"Tuning", "Tun", 0.5, abi::NoteExpressionTypeInfo::kIsBipolar},
    {"Vibrato", "Vibr", 0.0, 0},
    {"Expression", "Expr", 1.0, 0},
    {"Brightness", "Bri", 0.5, 0},
}};

// Every requirement flag except the system time.
constexpr abi::uint32 kContextRequirements = 0x7FE;

bool has_table_and_handle(const ShimCallbacks* table, const InstanceCore& c) {
    return table != nullptr && c.handle != nullptr;
}

// fmt's text into a fixed buffer, truncated like a bounded C formatter.
template <std::size_t N, class... Args>
void format_into(char (&out)[N], fmt::format_string<Args...> f, Args&&... args) {
    const auto r = fmt::format_to_n(out, N - 1, f, std::forward<Args>(args)...);
    out[std::min<std::size_t>(r.size, N - 1)] = '\0';
}

}  // namespace

// -- Edit controller --

abi::tresult ORVEL_VST3_API ControllerFacet::initialize(abi::FUnknown*) { return abi::kResultOk; }
abi::tresult ORVEL_VST3_API ControllerFacet::terminate() { return abi::kResultOk; }
abi::tresult ORVEL_VST3_API ControllerFacet::setComponentState(abi::IBStream* state) {
    // The state itself came through the component; a host takes restart
    // requests from here.
    host_call_done(core());
    return state != nullptr ? abi::kResultOk : abi::kInvalidArgument;
}
abi::tresult ORVEL_VST3_API ControllerFacet::setState(abi::IBStream*) { return abi::kResultOk; }
abi::tresult ORVEL_VST3_API ControllerFacet::getState(abi::IBStream*) { return abi::kResultOk; }

abi::int32 ORVEL_VST3_API ControllerFacet::getParameterCount() {
    return static_cast<abi::int32>(std::min<std::uint32_t>(param_entry_count(), 0x7FFFFFFF));
}

abi::tresult ORVEL_VST3_API ControllerFacet::getParameterInfo(abi::int32 index, abi::ParameterInfo& info) {
    abi::ParameterInfo* out = host_pointer(&info);
    const ParamEntry* entries = param_entries();
    if (out == nullptr || entries == nullptr || index < 0 || index >= getParameterCount()) {
        return abi::kInvalidArgument;
    }
    const ParamEntry& e = entries[index];
    std::memset(out, 0, sizeof(*out));
    out->id = e.id;
    utf8_to_utf16(e.title, out->title, abi::kString128Size);
    utf8_to_utf16(e.short_title, out->shortTitle, abi::kString128Size);
    utf8_to_utf16(e.units, out->units, abi::kString128Size);
    out->stepCount = e.step_count;
    out->defaultNormalizedValue = e.default_normalized;
    out->unitId = param_unit(static_cast<std::size_t>(index));
    out->flags = e.flags;
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API ControllerFacet::getParamStringByValue(abi::ParamID id, abi::ParamValue value,
                                                                   abi::String128 string) {
    const ShimCallbacks* table = callbacks();
    const InstanceCore& c = core();
    if (string == nullptr || !has_table_and_handle(table, c) || !has_param(id)) {
        return abi::kInvalidArgument;
    }
    const double plain = table->normalized_to_plain != nullptr ? table->normalized_to_plain(c.handle, id, value) : value;
    char text[128] = {};
    std::uint32_t n = 0;
    if (table->format_value != nullptr) {
        n = table->format_value(c.handle, id, plain, text, sizeof(text));
    }
    if (n != 0) {
        text[sizeof(text) - 1] = '\0';
    } else {
        char number[32];
        format_into(number, "{:.2f}", plain);
        std::memcpy(text, number, sizeof(number));
    }
    utf8_to_utf16(text, string, abi::kString128Size);
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API ControllerFacet::getParamValueByString(abi::ParamID id, abi::TChar* string,
                                                                   abi::ParamValue& value) {
    abi::ParamValue* out = host_pointer(&value);
    const ShimCallbacks* table = callbacks();
    const InstanceCore& c = core();
    if (string == nullptr || out == nullptr || !has_table_and_handle(table, c)) {
        return abi::kInvalidArgument;
    }
    char text[256];
    utf16_to_utf8(string, text, sizeof(text));
    double plain = 0.0;
    if (table->parse_value == nullptr || !table->parse_value(c.handle, id, text, &plain)) {
        return abi::kResultFalse;
    }
    *out = table->plain_to_normalized != nullptr ? table->plain_to_normalized(c.handle, id, plain) : plain;
    return abi::kResultOk;
}

// The host's conversions answer a number of the parameter's range: the
// value limited to its range first (NaN: the default), the result again;
// 0 for an id that does not exist.
abi::ParamValue ORVEL_VST3_API ControllerFacet::normalizedParamToPlain(abi::ParamID id, abi::ParamValue value) {
    const ShimCallbacks* table = callbacks();
    const InstanceCore& c = core();
    if (!has_table_and_handle(table, c) || table->normalized_to_plain == nullptr) {
        return value;
    }
    const ParamEntry* e = find_param(id);
    if (e == nullptr) {
        return 0.0;
    }
    const double n = std::isnan(value) ? e->default_normalized : std::clamp(value, 0.0, 1.0);
    const double plain = table->normalized_to_plain(c.handle, id, n);
    const double lo = std::fmin(e->min_plain, e->max_plain);
    const double hi = std::fmax(e->min_plain, e->max_plain);
    if (std::isnan(plain)) {
        return lo;
    }
    return std::clamp(plain, lo, hi);
}

abi::ParamValue ORVEL_VST3_API ControllerFacet::plainParamToNormalized(abi::ParamID id, abi::ParamValue value) {
    const ShimCallbacks* table = callbacks();
    const InstanceCore& c = core();
    if (!has_table_and_handle(table, c) || table->plain_to_normalized == nullptr) {
        return value;
    }
    const ParamEntry* e = find_param(id);
    if (e == nullptr) {
        return 0.0;
    }
    if (std::isnan(value)) {
        return e->default_normalized;
    }
    const double lo = std::fmin(e->min_plain, e->max_plain);
    const double hi = std::fmax(e->min_plain, e->max_plain);
    const double n = table->plain_to_normalized(c.handle, id, std::clamp(value, lo, hi));
    return std::isnan(n) ? e->default_normalized : std::clamp(n, 0.0, 1.0);
}

abi::ParamValue ORVEL_VST3_API ControllerFacet::getParamNormalized(abi::ParamID id) {
    InstanceCore& c = core();
    host_call_done(c);
    const ShimCallbacks* table = callbacks();
    if (!has_table_and_handle(table, c) || table->get_plain == nullptr || table->plain_to_normalized == nullptr) {
        return 0.0;
    }
    return table->plain_to_normalized(c.handle, id, table->get_plain(c.handle, id));
}

abi::tresult ORVEL_VST3_API ControllerFacet::setParamNormalized(abi::ParamID id, abi::ParamValue value) {
    const ShimCallbacks* table = callbacks();
    InstanceCore& c = core();
    if (!has_table_and_handle(table, c)) {
        return abi::kResultFalse;
    }
    if (!has_param(id)) {
        return abi::kInvalidArgument;
    }
    if (c.in_perform_edit) {
        return abi::kResultOk;  // the host's echo of the edit being sent
    }
    if (table->set_plain != nullptr && table->normalized_to_plain != nullptr) {
        table->set_plain(c.handle, id, table->normalized_to_plain(c.handle, id, value));
    }
    host_call_done(c);
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API ControllerFacet::setComponentHandler(abi::IComponentHandler* handler) {
    if (handler != nullptr) {
        handler->addRef();
    }
    if (abi::IComponentHandler* old = core().handler.exchange(handler, std::memory_order_acq_rel)) {
        old->release();
    }
    return abi::kResultOk;
}

abi::IPlugView* ORVEL_VST3_API ControllerFacet::createView(abi::FIDString) {
    return create_view(core());
}

// -- Channel context and process-context requirements --

abi::tresult ORVEL_VST3_API InfoListenerFacet::setChannelContextInfos(abi::IAttributeList*) {
    return abi::kResultOk;
}

abi::uint32 ORVEL_VST3_API ContextRequirementsFacet::getProcessContextRequirements() {
    return kContextRequirements;
}

// -- Units --

abi::int32 ORVEL_VST3_API UnitInfoFacet::getUnitCount() { return unit_count(); }

abi::tresult ORVEL_VST3_API UnitInfoFacet::getUnitInfo(abi::int32 index, abi::UnitInfo& info) {
    abi::UnitInfo* out = host_pointer(&info);
    if (index < 0 || index >= unit_count() || out == nullptr) {
        return abi::kInvalidArgument;
    }
    const UnitEntry& row = unit(index);
    std::memset(out, 0, sizeof(*out));
    out->id = row.id;
    out->parentUnitId = row.parent;
    utf8_to_utf16(row.name, out->name, abi::kString128Size);
    out->programListId = abi::kNoProgramListId;
    return abi::kResultOk;
}

abi::int32 ORVEL_VST3_API UnitInfoFacet::getProgramListCount() { return 0; }
abi::tresult ORVEL_VST3_API UnitInfoFacet::getProgramListInfo(abi::int32, abi::ProgramListInfo&) {
    return abi::kNotImplemented;
}
abi::tresult ORVEL_VST3_API UnitInfoFacet::getProgramName(abi::ProgramListID, abi::int32, abi::String128) {
    return abi::kNotImplemented;
}
abi::tresult ORVEL_VST3_API UnitInfoFacet::getProgramInfo(abi::ProgramListID, abi::int32, abi::CString,
                                                          abi::String128) {
    return abi::kNotImplemented;
}
abi::tresult ORVEL_VST3_API UnitInfoFacet::hasProgramPitchNames(abi::ProgramListID, abi::int32) {
    return abi::kNotImplemented;
}
abi::tresult ORVEL_VST3_API UnitInfoFacet::getProgramPitchName(abi::ProgramListID, abi::int32, abi::int16,
                                                               abi::String128) {
    return abi::kNotImplemented;
}
abi::UnitID ORVEL_VST3_API UnitInfoFacet::getSelectedUnit() { return abi::kRootUnitId; }
abi::tresult ORVEL_VST3_API UnitInfoFacet::selectUnit(abi::UnitID) { return abi::kResultOk; }
abi::tresult ORVEL_VST3_API UnitInfoFacet::getUnitByBus(abi::MediaType, abi::BusDirection, abi::int32, abi::int32,
                                                        abi::UnitID&) {
    return abi::kNotImplemented;
}
abi::tresult ORVEL_VST3_API UnitInfoFacet::setUnitProgramData(abi::int32, abi::int32, abi::IBStream*) {
    return abi::kNotImplemented;
}

// -- MIDI mapping --

abi::tresult ORVEL_VST3_API MidiMappingFacet::getMidiControllerAssignment(abi::int32 bus, abi::int16 channel,
                                                                          abi::CtrlNumber controller,
                                                                          abi::ParamID& id) {
    abi::ParamID* out = host_pointer(&id);
    const ShimCallbacks* table = callbacks();
    if (table == nullptr || table->midi_controller_param == nullptr || out == nullptr) {
        return abi::kResultFalse;
    }
    std::uint32_t found = 0;
    if (!table->midi_controller_param(nullptr, bus, channel, controller, &found)) {
        return abi::kResultFalse;
    }
    *out = found;
    return abi::kResultOk;
}

// -- Note expressions --

abi::int32 ORVEL_VST3_API NoteExpressionFacet::getNoteExpressionCount(abi::int32 bus, abi::int16) {
    const ShimDescriptor* d = descriptor();
    return d != nullptr && bus >= 0 && bus < d->event_input_buses ? static_cast<abi::int32>(kNoteExpressions.size())
                                                                    : 0;
}

abi::tresult ORVEL_VST3_API NoteExpressionFacet::getNoteExpressionInfo(abi::int32 bus, abi::int16, abi::int32 index,
                                                                       abi::NoteExpressionTypeInfo& info) {
    abi::NoteExpressionTypeInfo* out = host_pointer(&info);
    const ShimDescriptor* d = descriptor();
    if (out == nullptr || d == nullptr || bus < 0 || bus >= d->event_input_buses || index < 0 ||
        index >= static_cast<abi::int32>(kNoteExpressions.size())) {
        return abi::kInvalidArgument;
    }
    const NoteExpressionRow& row = kNoteExpressions[static_cast<std::size_t>(index)];
    std::memset(out, 0, sizeof(*out));
    out->typeId = static_cast<abi::NoteExpressionTypeID>(index);
    utf8_to_utf16(row.title, out->title, abi::kString128Size);
    utf8_to_utf16(row.short_title, out->shortTitle, abi::kString128Size);
    out->units[0] = 0;
    out->unitId = -1;
    out->valueDesc.defaultValue = row.default_value;
    out->valueDesc.minimum = 0.0;
    out->valueDesc.maximum = 1.0;
    out->valueDesc.stepCount = 0;
    out->associatedParameterId = 0;
    out->flags = row.flags;
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API NoteExpressionFacet::getNoteExpressionStringByValue(abi::int32, abi::int16,
                                                                                abi::NoteExpressionTypeID type,
                                                                                abi::NoteExpressionValue x,
                                                                                abi::String128 string) {
    if (string == nullptr) {
        return abi::kInvalidArgument;
    }
    char text[64];
    if (type == abi::kVolumeTypeID) {
        if (x <= 0.0) {
            format_into(text, "-inf dB");
        } else {
            format_into(text, "{:.1f} dB", 20.0 * std::log10(4.0 * x));
        }
    } else if (type == abi::kTuningTypeID) {
        format_into(text, "{:.2f} st", (x - 0.5) * 240.0);
    } else {
        format_into(text, "{:.1f} %", x * 100.0);
    }
    utf8_to_utf16(text, string, abi::kString128Size);
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API NoteExpressionFacet::getNoteExpressionValueByString(abi::int32, abi::int16,
                                                                                abi::NoteExpressionTypeID type,
                                                                                const abi::TChar* string,
                                                                                abi::NoteExpressionValue& value) {
    abi::NoteExpressionValue* out = host_pointer(&value);
    if (string == nullptr || out == nullptr) {
        return abi::kResultFalse;
    }
    char text[64];
    utf16_low_bytes(string, text, sizeof(text));
    const std::optional<double> parsed = parse_number(text, kCNumber);
    if (!parsed) {
        return abi::kResultFalse;
    }
    const double v = *parsed;
    double x = 0.0;
    if (type == abi::kTuningTypeID) {
        x = v / 240.0 + 0.5;
    } else if (type == abi::kVolumeTypeID) {
        x = std::pow(10.0, v / 20.0) * 0.25;
    } else {
        x = v / 100.0;
    }
    if (!std::isfinite(x)) {
        return abi::kResultFalse;
    }
    *out = std::clamp(x, 0.0, 1.0);
    return abi::kResultOk;
}

// -- Edit and restart traffic --

void flush_restart_flags(InstanceCore& c) noexcept {
    abi::IComponentHandler* h = c.handler.load(std::memory_order_acquire);
    if (h == nullptr) {
        return;  // the flags wait for a handler
    }
    const std::uint32_t flags = c.pending_restart.exchange(0, std::memory_order_acq_rel);
    if (flags != 0) {
        h->restartComponent(static_cast<abi::int32>(flags));
    }
}

void write_deferred_reports(InstanceCore& c) noexcept {
    if (c.long_block_reported) {
        return;
    }
    const std::uint64_t noted = c.long_block.load(std::memory_order_acquire);
    if (noted == 0) {
        return;
    }
    c.long_block_reported = true;
    try {
        write_report(fmt::format("[orvel] process: the host sent a block of {} samples, more than the {} it set up "
                                 "- such blocks are processed in pieces\n",
                                 noted >> 32, noted & 0xFFFFFFFFu));
    } catch (...) {
        // Out of memory for the text: the report is dropped.
    }
}

void host_call_done(InstanceCore& c) noexcept {
    flush_restart_flags(c);
    write_deferred_reports(c);
}

void begin_edit(ShimHandle handle, std::uint32_t id) noexcept {
    InstanceCore* c = registry_find(handle);
    if (c == nullptr) {
        return;
    }
    if (abi::IComponentHandler* h = c->handler.load(std::memory_order_acquire)) {
        h->beginEdit(id);
    }
}

void perform_edit(ShimHandle handle, std::uint32_t id, double normalized) noexcept {
    InstanceCore* c = registry_find(handle);
    if (c == nullptr) {
        return;
    }
    abi::IComponentHandler* h = c->handler.load(std::memory_order_acquire);
    if (h == nullptr) {
        return;
    }
    c->in_perform_edit = true;
    h->performEdit(id, normalized);
    c->in_perform_edit = false;
    host_call_done(*c);
}

void end_edit(ShimHandle handle, std::uint32_t id) noexcept {
    InstanceCore* c = registry_find(handle);
    if (c == nullptr) {
        return;
    }
    abi::IComponentHandler* h = c->handler.load(std::memory_order_acquire);
    if (h == nullptr) {
        return;
    }
    h->endEdit(id);
    host_call_done(*c);
}

void post_restart_flags(ShimHandle handle, std::uint32_t flags) noexcept {
    if (InstanceCore* c = registry_find(handle)) {
        c->pending_restart.fetch_or(flags, std::memory_order_acq_rel);
    }
}

}  // namespace orvel::vst3::shim
