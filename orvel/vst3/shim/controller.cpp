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
#include "orvel/vst3/shim/entry.hpp"
#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/instance.hpp"
#include "orvel/vst3/shim/shim.hpp"
#include "orvel/vst3/shim/text.hpp"
#include "orvel/vst3/shim/view.hpp"

namespace orvel::vst3::shim {

namespace {

// Answers the host's controller-side calls and carries parameter edits and restart requests back
// to its component handler. The interface methods run their work as a lambda inside com_result or
// com_value, where a check(...) chain names what the call needs and a fallback answer stands
// beside it. Parameter values live in the plug-in and are reached through the ShimCallbacks table,
// while units and parameter entries come from shared tables. In the other direction, begin_edit,
// perform_edit and end_edit find the instance by handle and call the handler stored by
// setComponentHandler. Restart flags gather in pending_restart and go out at the next
// host_call_done that finds a handler.
struct NoteExpressionRow {
    const char* title;
    const char* short_title;
    double default_value;
    abi::int32 flags;
};

// The position of a row is also its type id: getNoteExpressionInfo hands out the index as typeId,
// and the text conversions compare against kVolumeTypeID and kTuningTypeID. Reordering rows would
// therefore attach titles and defaults to the wrong VST3 expression. Defaults are normalized:
// volume 0.25 reads as 0 dB and tuning 0.5 as 0 semitones in the conversions below.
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

// fmt's text into a fixed buffer, truncated like a bounded C formatter.
template <std::size_t N, class... Args>
void format_into(char (&out)[N], fmt::format_string<Args...> f, Args&&... args) {
    const auto r = fmt::format_to_n(out, N - 1, f, std::forward<Args>(args)...);
    // format_to_n returns the length the full text would have had, not what it wrote, so the
    // terminator's place has to be limited. With N = 32 and a text of 40 characters, 31 are
    // written and the terminator goes to index 31.
    out[std::min<std::size_t>(r.size, N - 1)] = '\0';
}

}  // namespace

// -- Edit controller --

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ControllerFacet::initialize(abi::FUnknown*) noexcept {
    // The host context is neither used nor kept, so no reference is taken on it.
    return com_result("IEditController::initialize", [] { return abi::kResultOk; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ControllerFacet::terminate() noexcept {
    return com_result("IEditController::terminate", [] { return abi::kResultOk; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ControllerFacet::setComponentState(abi::IBStream* state) noexcept {
    // The state itself came through the component; a host takes restart
    // requests from here.
    host_call_done(core());
    // The stream is checked for presence but not read, so its read position stays where the host
    // left it.
    return com_result("IEditController::setComponentState", check(core()).args(state), abi::kInvalidArgument,
                      [](const Call&) { return abi::kResultOk; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ControllerFacet::setState(abi::IBStream*) noexcept {
    return com_result("IEditController::setState", [] { return abi::kResultOk; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ControllerFacet::getState(abi::IBStream*) noexcept {
    // Nothing is written to the stream: the controller has no state apart from the component's,
    // and setState accordingly reads nothing.
    return com_result("IEditController::getState", [] { return abi::kResultOk; });
}

// [UI thread] [any state]
abi::int32 ORVEL_VST3_API ControllerFacet::getParameterCount() noexcept {
    return com_value("IEditController::getParameterCount", 0, [] {
        // VST3 counts are signed 32-bit; without the limit a larger unsigned count would turn
        // negative in the cast.
        return static_cast<abi::int32>(std::min<std::uint32_t>(param_entry_count(), 0x7FFFFFFF));
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ControllerFacet::getParameterInfo(abi::int32 index, abi::ParameterInfo& info) noexcept {
    // The reference is a pointer on the ABI side, and the compiler may assume a reference is not
    // null. Its address is taken through host_pointer so that args(out) can judge it, and the
    // lambda writes through out alone.
    abi::ParameterInfo* const out = host_pointer(&info);
    return com_result("IEditController::getParameterInfo", check(core()).args(out), abi::kInvalidArgument,
                      [&](const Call&) {
        const ParamEntry* entries = param_entries();
        // Valid indices run from 0 to the count minus one, the same limited count the host was
        // told. The table pointer is tested as well, since it is indexed right after.
        if (entries == nullptr || index < 0 || index >= getParameterCount()) {
            return abi::kInvalidArgument;
        }
        const ParamEntry& e = entries[index];
        // The record is cleared before the fields are filled, so the host does not see leftovers
        // of its own memory in parts that are not set below.
        std::memset(out, 0, sizeof(*out));
        out->id = e.id;
        utf8_to_utf16(e.title, out->title, abi::kString128Size);
        utf8_to_utf16(e.short_title, out->shortTitle, abi::kString128Size);
        utf8_to_utf16(e.units, out->units, abi::kString128Size);
        out->stepCount = e.step_count;
        out->defaultNormalizedValue = e.default_normalized;
        // The unit is looked up by table position, not by parameter id; the two need not be equal.
        out->unitId = param_unit(static_cast<std::size_t>(index));
        out->flags = e.flags;
        return abi::kResultOk;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ControllerFacet::getParamStringByValue(abi::ParamID id, abi::ParamValue value,
                                                                   abi::String128 string) noexcept {
    return com_result("IEditController::getParamStringByValue", check(core()).args(string).plugin(),
                      abi::kInvalidArgument, [&](const Call& call) {
        if (!has_param(id)) {
            return abi::kInvalidArgument;
        }
        const ShimCallbacks* table = call.table;
        // Without a normalized_to_plain callback the normalized value itself is shown as the plain
        // one.
        const double plain =
            table->normalized_to_plain != nullptr ? table->normalized_to_plain(call.handle, id, value) : value;
        char text[128] = {};
        std::uint32_t n = 0;
        if (table->format_value != nullptr) {
            n = table->format_value(call.handle, id, plain, text, sizeof(text));
        }
        // A length of 0 covers both a missing format_value and one that produced no text; either
        // way the number is formatted here instead.
        if (n != 0) {
            // Guarantees an end to the text even if the callback filled all 128 bytes; the
            // conversion to UTF-16 below depends on it.
            text[sizeof(text) - 1] = '\0';
        } else {
            char number[32];
            // Two decimals, so a plain value of 0.5 becomes "0.50". A very large number is cut at
            // 31 characters, and the 32 bytes copied next include the terminator.
            format_into(number, "{:.2f}", plain);
            std::memcpy(text, number, sizeof(number));
        }
        utf8_to_utf16(text, string, abi::kString128Size);
        return abi::kResultOk;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ControllerFacet::getParamValueByString(abi::ParamID id, abi::TChar* string,
                                                                   abi::ParamValue& value) noexcept {
    abi::ParamValue* const out = host_pointer(&value);
    return com_result("IEditController::getParamValueByString", check(core()).args(string, out).plugin(),
                      abi::kInvalidArgument, [&](const Call& call) {
        const ShimCallbacks* table = call.table;
        char text[256];
        utf16_to_utf8(string, text, sizeof(text));
        double plain = 0.0;
        // Text the plug-in cannot parse, or a plug-in without a parser, answers kResultFalse and
        // leaves the host's value untouched.
        if (table->parse_value == nullptr || !table->parse_value(call.handle, id, text, &plain)) {
            return abi::kResultFalse;
        }
        *out = table->plain_to_normalized != nullptr ? table->plain_to_normalized(call.handle, id, plain) : plain;
        return abi::kResultOk;
    });
}

// The host's conversions answer a number of the parameter's range: the
// value limited to its range first (NaN: the default), the result again;
// 0 for an id that does not exist.
// [UI thread] [any state]
abi::ParamValue ORVEL_VST3_API ControllerFacet::normalizedParamToPlain(abi::ParamID id,
                                                                       abi::ParamValue value) noexcept {
    // If the plug-in or its callback is absent, the host gets its own value back unchanged; the 0
    // for an unknown id applies only once the checks have passed.
    return com_value("IEditController::normalizedParamToPlain",
                     check(core()).plugin().slot(&ShimCallbacks::normalized_to_plain), value, [&](const Call& call) {
        const ParamEntry* e = find_param(id);
        if (e == nullptr) {
            return 0.0;
        }
        // NaN needs its own test because std::clamp lets it through: both of its comparisons are
        // false. An input of 1.3 reaches the plug-in as 1.0.
        const double n = std::isnan(value) ? e->default_normalized : std::clamp(value, 0.0, 1.0);
        const double plain = call.table->normalized_to_plain(call.handle, id, n);
        // A parameter may be declared with min_plain above max_plain, while std::clamp requires
        // its bounds in order. A range from 10 down to -10 gives lo = -10 and hi = 10.
        const double lo = std::fmin(e->min_plain, e->max_plain);
        const double hi = std::fmax(e->min_plain, e->max_plain);
        // A NaN result falls back to the low end of the range, since clamping would not remove it.
        if (std::isnan(plain)) {
            return lo;
        }
        return std::clamp(plain, lo, hi);
    });
}

// [UI thread] [any state]
abi::ParamValue ORVEL_VST3_API ControllerFacet::plainParamToNormalized(abi::ParamID id,
                                                                       abi::ParamValue value) noexcept {
    return com_value("IEditController::plainParamToNormalized",
                     check(core()).plugin().slot(&ShimCallbacks::plain_to_normalized), value, [&](const Call& call) {
        const ParamEntry* e = find_param(id);
        if (e == nullptr) {
            return 0.0;
        }
        if (std::isnan(value)) {
            return e->default_normalized;
        }
        const double lo = std::fmin(e->min_plain, e->max_plain);
        const double hi = std::fmax(e->min_plain, e->max_plain);
        // The plain value is limited before the callback sees it: for a range of 0 to 100, 150 is
        // converted as 100. The result is limited again, to 0..1, as the callback may still stray
        // outside it.
        const double n = call.table->plain_to_normalized(call.handle, id, std::clamp(value, lo, hi));
        return std::isnan(n) ? e->default_normalized : std::clamp(n, 0.0, 1.0);
    });
}

// [UI thread] [any state]
abi::ParamValue ORVEL_VST3_API ControllerFacet::getParamNormalized(abi::ParamID id) noexcept {
    // The pending restart flags go out first, with or without a plug-in.
    host_call_done(core());
    // Both callbacks are needed, because the plug-in stores plain values and the host expects
    // normalized ones. If either is missing the answer is 0.
    return com_value("IEditController::getParamNormalized",
                     check(core()).plugin().slot(&ShimCallbacks::get_plain).slot(&ShimCallbacks::plain_to_normalized),
                     0.0, [&](const Call& call) {
        return call.table->plain_to_normalized(call.handle, id, call.table->get_plain(call.handle, id));
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ControllerFacet::setParamNormalized(abi::ParamID id, abi::ParamValue value) noexcept {
    return com_result("IEditController::setParamNormalized", check(core()).plugin(), abi::kResultFalse,
                      [&](const Call& call) {
        InstanceCore& c = *call.core;
        const ShimCallbacks* table = call.table;
        if (!has_param(id)) {
            return abi::kInvalidArgument;
        }
        // performEdit may make the host call back into this method before it returns. Writing that
        // echo would put the host's copy, possibly rounded, over the value the plug-in has just
        // set. Pending flags are not flushed here either; perform_edit does that once the flag is
        // cleared.
        if (c.in_perform_edit) {
            return abi::kResultOk;  // the host's echo of the edit being sent
        }
        // Setting needs both callbacks, since the plug-in takes plain values. If one is missing,
        // the call still answers kResultOk and changes nothing.
        if (table->set_plain != nullptr && table->normalized_to_plain != nullptr) {
            table->set_plain(c.handle, id, table->normalized_to_plain(c.handle, id, value));
        }
        // Comes after the write, so that restart flags raised by set_plain go out with this same
        // call.
        host_call_done(c);
        return abi::kResultOk;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ControllerFacet::setComponentHandler(abi::IComponentHandler* handler) noexcept {
    return com_result("IEditController::setComponentHandler", [&] {
        // The stored pointer owns one reference. It is taken before the old one is released, so
        // setting the same handler twice cannot drop its last reference in between.
        if (handler != nullptr) {
            handler->addRef();
        }
        // The exchange swaps the handler in one step and hands back the old one, whose reference
        // is then given up. A null handler simply clears the slot. The release half pairs with the
        // acquire loads in the edit and restart functions below.
        if (abi::IComponentHandler* old = core().handler.exchange(handler, std::memory_order_acq_rel)) {
            old->release();
        }
        return abi::kResultOk;
    });
}

// [UI thread] [any state]
abi::IPlugView* ORVEL_VST3_API ControllerFacet::createView(abi::FIDString) noexcept {
    // The requested view name is ignored; any name leads to create_view.
    return com_value("IEditController::createView", nullptr, [&] { return create_view(core()); });
}

// -- Channel context and process-context requirements --

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API InfoListenerFacet::setChannelContextInfos(abi::IAttributeList*) noexcept {
    return com_result("IInfoListener::setChannelContextInfos", [] { return abi::kResultOk; });
}

// [UI thread] [any state]
abi::uint32 ORVEL_VST3_API ContextRequirementsFacet::getProcessContextRequirements() noexcept {
    return com_value("IProcessContextRequirements::getProcessContextRequirements", 0,
                     [] { return kContextRequirements; });
}

// -- Units --

// [UI thread] [any state]
abi::int32 ORVEL_VST3_API UnitInfoFacet::getUnitCount() noexcept {
    return com_value("IUnitInfo::getUnitCount", 0, [] { return unit_count(); });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API UnitInfoFacet::getUnitInfo(abi::int32 index, abi::UnitInfo& info) noexcept {
    abi::UnitInfo* const out = host_pointer(&info);
    return com_result("IUnitInfo::getUnitInfo", check().args(out), abi::kInvalidArgument, [&](const Call&) {
        // Units come from a table shared by the instances, so check() is given no core here and
        // only the index has to be tested.
        if (index < 0 || index >= unit_count()) {
            return abi::kInvalidArgument;
        }
        const UnitEntry& row = unit(index);
        std::memset(out, 0, sizeof(*out));
        out->id = row.id;
        out->parentUnitId = row.parent;
        utf8_to_utf16(row.name, out->name, abi::kString128Size);
        // Matches getProgramListCount, which reports no lists; the program queries below answer
        // kNotImplemented for the same reason.
        out->programListId = abi::kNoProgramListId;
        return abi::kResultOk;
    });
}

// [UI thread] [any state]
abi::int32 ORVEL_VST3_API UnitInfoFacet::getProgramListCount() noexcept {
    return com_value("IUnitInfo::getProgramListCount", 0, [] { return abi::int32{0}; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API UnitInfoFacet::getProgramListInfo(abi::int32, abi::ProgramListInfo&) noexcept {
    return com_result("IUnitInfo::getProgramListInfo", [] { return abi::kNotImplemented; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API UnitInfoFacet::getProgramName(abi::ProgramListID, abi::int32, abi::String128) noexcept {
    return com_result("IUnitInfo::getProgramName", [] { return abi::kNotImplemented; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API UnitInfoFacet::getProgramInfo(abi::ProgramListID, abi::int32, abi::CString,
                                                          abi::String128) noexcept {
    return com_result("IUnitInfo::getProgramInfo", [] { return abi::kNotImplemented; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API UnitInfoFacet::hasProgramPitchNames(abi::ProgramListID, abi::int32) noexcept {
    return com_result("IUnitInfo::hasProgramPitchNames", [] { return abi::kNotImplemented; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API UnitInfoFacet::getProgramPitchName(abi::ProgramListID, abi::int32, abi::int16,
                                                               abi::String128) noexcept {
    return com_result("IUnitInfo::getProgramPitchName", [] { return abi::kNotImplemented; });
}

// [UI thread] [any state]
abi::UnitID ORVEL_VST3_API UnitInfoFacet::getSelectedUnit() noexcept {
    // The selection is not tracked: selectUnit accepts any unit, and the root unit is still
    // reported afterwards.
    return com_value("IUnitInfo::getSelectedUnit", abi::kRootUnitId, [] { return abi::kRootUnitId; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API UnitInfoFacet::selectUnit(abi::UnitID) noexcept {
    return com_result("IUnitInfo::selectUnit", [] { return abi::kResultOk; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API UnitInfoFacet::getUnitByBus(abi::MediaType, abi::BusDirection, abi::int32, abi::int32,
                                                        abi::UnitID&) noexcept {
    return com_result("IUnitInfo::getUnitByBus", [] { return abi::kNotImplemented; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API UnitInfoFacet::setUnitProgramData(abi::int32, abi::int32, abi::IBStream*) noexcept {
    return com_result("IUnitInfo::setUnitProgramData", [] { return abi::kNotImplemented; });
}

// -- MIDI mapping --

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API MidiMappingFacet::getMidiControllerAssignment(abi::int32 bus, abi::int16 channel,
                                                                          abi::CtrlNumber controller,
                                                                          abi::ParamID& id) noexcept {
    abi::ParamID* const out = host_pointer(&id);
    return com_result("IMidiMapping::getMidiControllerAssignment",
                      check().args(out).slot(&ShimCallbacks::midi_controller_param), abi::kResultFalse,
                      [&](const Call& call) {
        std::uint32_t found = 0;
        // The handle is null because the mapping does not depend on an instance, so the callback
        // must not use the handle here. The result goes into a local first, which leaves the
        // host's id untouched when there is no assignment.
        if (!call.table->midi_controller_param(nullptr, bus, channel, controller, &found)) {
            return abi::kResultFalse;
        }
        *out = found;
        return abi::kResultOk;
    });
}

// -- Note expressions --

// [UI thread] [any state]
abi::int32 ORVEL_VST3_API NoteExpressionFacet::getNoteExpressionCount(abi::int32 bus, abi::int16) noexcept {
    return com_value("INoteExpressionController::getNoteExpressionCount", check().descriptor(), 0,
                     [&](const Call& call) {
        // The bus index counts event input buses, and the channel plays no part. With one such
        // bus, bus 0 offers six expressions and bus 1 offers none.
        return bus >= 0 && bus < call.descriptor->event_input_buses ? static_cast<abi::int32>(kNoteExpressions.size())
                                                                     : 0;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API NoteExpressionFacet::getNoteExpressionInfo(abi::int32 bus, abi::int16, abi::int32 index,
                                                                       abi::NoteExpressionTypeInfo& info) noexcept {
    abi::NoteExpressionTypeInfo* const out = host_pointer(&info);
    return com_result("INoteExpressionController::getNoteExpressionInfo", check().args(out).descriptor(),
                      abi::kInvalidArgument, [&](const Call& call) {
        // Accepts exactly the bus and index pairs that getNoteExpressionCount announces.
        if (bus < 0 || bus >= call.descriptor->event_input_buses || index < 0 ||
            index >= static_cast<abi::int32>(kNoteExpressions.size())) {
            return abi::kInvalidArgument;
        }
        const NoteExpressionRow& row = kNoteExpressions[static_cast<std::size_t>(index)];
        std::memset(out, 0, sizeof(*out));
        out->typeId = static_cast<abi::NoteExpressionTypeID>(index);
        utf8_to_utf16(row.title, out->title, abi::kString128Size);
        utf8_to_utf16(row.short_title, out->shortTitle, abi::kString128Size);
        out->units[0] = 0;
        // -1 means that the expression belongs to no unit.
        out->unitId = -1;
        out->valueDesc.defaultValue = row.default_value;
        out->valueDesc.minimum = 0.0;
        out->valueDesc.maximum = 1.0;
        // A step count of 0 marks a continuous value.
        out->valueDesc.stepCount = 0;
        // The id carries no meaning, as no row sets the flag that declares an associated parameter
        // valid.
        out->associatedParameterId = 0;
        out->flags = row.flags;
        return abi::kResultOk;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API NoteExpressionFacet::getNoteExpressionStringByValue(abi::int32, abi::int16,
                                                                                abi::NoteExpressionTypeID type,
                                                                                abi::NoteExpressionValue x,
                                                                                abi::String128 string) noexcept {
    return com_result("INoteExpressionController::getNoteExpressionStringByValue", check().args(string),
                      abi::kInvalidArgument, [&](const Call&) {
        char text[64];
        if (type == abi::kVolumeTypeID) {
            // The logarithm has no finite value at or below zero, so silence gets its own text.
            if (x <= 0.0) {
                format_into(text, "-inf dB");
            } else {
                // Volume is stored as a quarter of the linear gain, leaving headroom above unity:
                // 0.25 gives 0.0 dB, 0.5 gives 6.0 dB and 1.0 gives 12.0 dB.
                format_into(text, "{:.1f} dB", 20.0 * std::log10(4.0 * x));
            }
        } else if (type == abi::kTuningTypeID) {
            // The range 0..1 spans 240 semitones around the centre: 0.5 is 0 st, 0.75 is 60 st,
            // and the ends are -120 and 120 st.
            format_into(text, "{:.2f} st", (x - 0.5) * 240.0);
        } else {
            // Every other type is shown as a percentage of its range, so a centred pan reads "50.0
            // %".
            format_into(text, "{:.1f} %", x * 100.0);
        }
        utf8_to_utf16(text, string, abi::kString128Size);
        return abi::kResultOk;
    });
}

namespace {

// getNoteExpressionValueByString past its preamble (`string` and `out` given).
abi::tresult note_expression_value(abi::NoteExpressionTypeID type, const abi::TChar* string,
                                   abi::NoteExpressionValue* out) {
    char text[64];
    utf16_low_bytes(string, text, sizeof(text));
    const std::optional<double> parsed = parse_number(text, kCNumber);
    if (!parsed) {
        return abi::kResultFalse;
    }
    const double v = *parsed;
    double x = 0.0;
    if (type == abi::kTuningTypeID) {
        // The branches invert getNoteExpressionStringByValue and must change together with it.
        // Here 12 semitones become 12 / 240 + 0.5 = 0.55.
        x = v / 240.0 + 0.5;
    } else if (type == abi::kVolumeTypeID) {
        // 0 dB gives 0.25. 20 dB gives 10 * 0.25 = 2.5, which the clamp at the end reduces to 1.
        x = std::pow(10.0, v / 20.0) * 0.25;
    } else {
        x = v / 100.0;
    }
    // A huge decibel number overflows pow to infinity. It is refused here, since the clamp would
    // otherwise turn it into a plausible 1.0, and would pass a NaN on unchanged.
    if (!std::isfinite(x)) {
        return abi::kResultFalse;
    }
    *out = std::clamp(x, 0.0, 1.0);
    return abi::kResultOk;
}

}  // namespace

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API NoteExpressionFacet::getNoteExpressionValueByString(
    abi::int32, abi::int16, abi::NoteExpressionTypeID type, const abi::TChar* string,
    abi::NoteExpressionValue& value) noexcept {
    abi::NoteExpressionValue* const out = host_pointer(&value);
    return com_result("INoteExpressionController::getNoteExpressionValueByString", check().args(string, out),
                      abi::kResultFalse, [&](const Call&) { return note_expression_value(type, string, out); });
}

// -- Edit and restart traffic --

void flush_restart_flags(InstanceCore& c) noexcept {
    // The handler is loaded before the flags are taken; in the other order, flags taken without a
    // handler would be lost.
    abi::IComponentHandler* h = c.handler.load(std::memory_order_acquire);
    if (h == nullptr) {
        return;  // the flags wait for a handler
    }
    // Takes all the flags and clears them in one step, before the host is called. If the host
    // calls back into the controller during restartComponent, the nested flush does not send the
    // same flags again, and flags posted meanwhile stay for the next flush.
    const std::uint32_t flags = c.pending_restart.exchange(0, std::memory_order_acq_rel);
    if (flags != 0) {
        h->restartComponent(static_cast<abi::int32>(flags));
    }
}

// Prints what was noted earlier. A noted failure is written on every pass that finds one, while
// the long-block message appears at most once per instance.
void write_deferred_reports(InstanceCore& c) noexcept {
    write_noted_failure();
    if (c.long_block_reported) {
        return;
    }
    // One 64-bit word carries both numbers, so they are read as a matching pair: the block's size
    // in the high half, the agreed maximum in the low half. A block of 1024 against a maximum of
    // 512 is (1024 << 32) | 512. Zero means nothing was noted.
    const std::uint64_t noted = c.long_block.load(std::memory_order_acquire);
    if (noted == 0) {
        return;
    }
    // Set before the text is built, so a report that fails is not tried again on each later call.
    c.long_block_reported = true;
    // Formatting allocates and may throw; an exception leaving this noexcept function would end
    // the process.
    try {
        write_report(fmt::format("[orvel] process: the host sent a block of {} samples, more than the {} it set up "
                                 "- such blocks are processed in pieces\n",
                                 noted >> 32, noted & 0xFFFFFFFFu));
    } catch (...) {
        // Out of memory for the text: the report is dropped.
    }
}

// The closing step for calls on the UI thread. It can call into the host through restartComponent,
// so callers must have their own state settled first.
void host_call_done(InstanceCore& c) noexcept {
    flush_restart_flags(c);
    write_deferred_reports(c);
}

// Opens an edit gesture; the host expects beginEdit, then performEdit, then endEdit for the same
// id. An unknown handle or a missing handler makes it a no-op. Unlike the other two steps it does
// not flush restart flags.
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
    // Marks the time in which setParamNormalized has to treat an incoming value as an echo. This
    // relies on the host answering from inside performEdit.
    c->in_perform_edit = true;
    h->performEdit(id, normalized);
    // Cleared before host_call_done, because a value the host sets in response to a restart
    // request is a real change and must not be dropped as an echo.
    c->in_perform_edit = false;
    host_call_done(*c);
}

void end_edit(ShimHandle handle, std::uint32_t id) noexcept {
    InstanceCore* c = registry_find(handle);
    if (c == nullptr) {
        return;
    }
    abi::IComponentHandler* h = c->handler.load(std::memory_order_acquire);
    // Without a handler there is nobody to tell, and pending restart flags stay where they are.
    if (h == nullptr) {
        return;
    }
    h->endEdit(id);
    host_call_done(*c);
}

// Only records the flags; the host is not called from here. fetch_or merges them with those
// already waiting, so 0x2 and 0x8 posted separately leave as 0xA in a single restartComponent
// call. Flags for an unknown handle are dropped.
void post_restart_flags(ShimHandle handle, std::uint32_t flags) noexcept {
    if (InstanceCore* c = registry_find(handle)) {
        c->pending_restart.fetch_or(flags, std::memory_order_acq_rel);
    }
}

}  // namespace orvel::vst3::shim
