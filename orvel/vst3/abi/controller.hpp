/*
 * Declares both directions of the VST3 contract around parameter editing. The host calls
 * IEditController to list parameters, convert and set values, and create a view; the plug-in
 * reports user edits back through the IComponentHandler it was given in setComponentHandler.
 * Further abilities sit in separate interfaces that derive from FUnknown directly, so they are
 * obtained by querying for their iid and may be absent. Method order and record layout are part of
 * the binary interface.
 */
#pragma once
// The edit controller, its parameters and MIDI mapping, and the host's
// component handler.

#include "orvel/vst3/abi/factory.hpp"
#include "orvel/vst3/abi/stream.hpp"
#include "orvel/vst3/abi/vst_types.hpp"

#pragma pack(push, 16)

namespace orvel::vst3::abi {

// A declaration is enough here, as createView only returns a pointer.
class IPlugView;

struct ParameterInfo {
    // flags
    static constexpr int32 kNoFlags = 0;
    static constexpr int32 kCanAutomate = 1 << 0;
    static constexpr int32 kIsReadOnly = 1 << 1;
    static constexpr int32 kIsWrapAround = 1 << 2;
    static constexpr int32 kIsList = 1 << 3;
    static constexpr int32 kIsHidden = 1 << 4;
    // Bits 5 to 14 have no name here; the values are fixed by the interface and combine with |.
    static constexpr int32 kIsProgramChange = 1 << 15;
    static constexpr int32 kIsBypass = 1 << 16;

    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // With n = 3 the four values sit at normalized 0, 1/3, 2/3 and 1.
    int32 stepCount;  // 0 continuous, 1 toggle, n: n + 1 discrete values
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};
// 4 + 3 * 256 + 4 = 776 is a multiple of 8, so the double follows without padding, and 776 + 8 + 4
// + 4 = 792.
ORVEL_VST3_CHECK_RECORD(ParameterInfo, 792, 8);
ORVEL_VST3_CHECK_FIELD(ParameterInfo, id, 0, 4);
ORVEL_VST3_CHECK_FIELD(ParameterInfo, title, 4, 256);
ORVEL_VST3_CHECK_FIELD(ParameterInfo, shortTitle, 260, 256);
ORVEL_VST3_CHECK_FIELD(ParameterInfo, units, 516, 256);
ORVEL_VST3_CHECK_FIELD(ParameterInfo, stepCount, 772, 4);
ORVEL_VST3_CHECK_FIELD(ParameterInfo, defaultNormalizedValue, 776, 8);
ORVEL_VST3_CHECK_FIELD(ParameterInfo, unitId, 784, 4);
ORVEL_VST3_CHECK_FIELD(ParameterInfo, flags, 788, 4);

// Host side.
class IComponentHandler : public FUnknown {
public:
    // An edit is bracketed: beginEdit, then performEdit calls for the same id, then endEdit, which
    // lets the host treat them as one gesture.
    virtual tresult ORVEL_VST3_API beginEdit(ParamID id) = 0;
    virtual tresult ORVEL_VST3_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult ORVEL_VST3_API endEdit(ParamID id) = 0;
    virtual tresult ORVEL_VST3_API restartComponent(int32 flags) = 0;

    static constexpr Uid iid = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

protected:
    ~IComponentHandler() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IComponentHandler);

// Host side, found on the component handler.
class IComponentHandler2 : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API setDirty(TBool state) = 0;
    // The default applies only to calls made through this interface type; an override does not
    // inherit it.
    virtual tresult ORVEL_VST3_API requestOpenEditor(FIDString name = ViewType::kEditor) = 0;
    // Needs a matching finishGroupEdit; the edits in between belong together.
    virtual tresult ORVEL_VST3_API startGroupEdit() = 0;
    virtual tresult ORVEL_VST3_API finishGroupEdit() = 0;

    static constexpr Uid iid = make_uid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);

protected:
    ~IComponentHandler2() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IComponentHandler2);

// Host side, found on the component handler.
class IComponentHandlerBusActivation : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API requestBusActivation(MediaType type, BusDirection dir, int32 index,
                                                        TBool state) = 0;

    static constexpr Uid iid = make_uid(0x067D02C1, 0x5B4E274D, 0xA92D90FD, 0x6EAF7240);

protected:
    ~IComponentHandlerBusActivation() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IComponentHandlerBusActivation);

// Host side, found on the component handler.
class IProgress : public FUnknown {
public:
    using ID = uint64;
    enum ProgressType : uint32 {
        AsyncStateRestoration = 0,
        UIBackgroundTask = 1,
    };

    // outID receives the handle that update and finish take, so it has to be kept until finish.
    virtual tresult ORVEL_VST3_API start(ProgressType type, const tchar* optionalDescription, ID& outID) = 0;
    virtual tresult ORVEL_VST3_API update(ID id, ParamValue normValue) = 0;
    virtual tresult ORVEL_VST3_API finish(ID id) = 0;

    static constexpr Uid iid = make_uid(0x00C9DC5B, 0x9D904254, 0x91A388C8, 0xB4E91B69);

protected:
    ~IProgress() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IProgress);
// The enum is passed by value across the ABI, so its width must be that of uint32.
static_assert(sizeof(IProgress::ProgressType) == 4);

// Host side, found on the component handler.
class IComponentHandlerSystemTime : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API getSystemTime(int64& systemTime) = 0;

    static constexpr Uid iid = make_uid(0xF9E53056, 0xD1554CD5, 0xB7695E1B, 0x7B0F7745);

protected:
    ~IComponentHandlerSystemTime() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IComponentHandlerSystemTime);

class IEditController : public IPluginBase {
public:
    // Takes the processing component's state, so the controller can match it; setState and
    // getState handle the controller's own data.
    virtual tresult ORVEL_VST3_API setComponentState(IBStream* state) = 0;
    virtual tresult ORVEL_VST3_API setState(IBStream* state) = 0;
    virtual tresult ORVEL_VST3_API getState(IBStream* state) = 0;
    virtual int32 ORVEL_VST3_API getParameterCount() = 0;
    // paramIndex is a position from 0 to getParameterCount() - 1, whereas the value methods below
    // identify a parameter by its ParamID, which need not equal the position.
    virtual tresult ORVEL_VST3_API getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // An array parameter is really a pointer, so the text goes into the caller's buffer, which
    // must hold 128 units including the terminator.
    virtual tresult ORVEL_VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                         String128 string) = 0;
    virtual tresult ORVEL_VST3_API getParamValueByString(ParamID id, TChar* string,
                                                         ParamValue& valueNormalized) = 0;
    // Returns the number itself, leaving no tresult to report an unknown id with.
    virtual ParamValue ORVEL_VST3_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue ORVEL_VST3_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue ORVEL_VST3_API getParamNormalized(ParamID id) = 0;
    virtual tresult ORVEL_VST3_API setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult ORVEL_VST3_API setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* ORVEL_VST3_API createView(FIDString name) = 0;

    static constexpr Uid iid = make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

protected:
    ~IEditController() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IEditController);

// Found on the edit controller.
class IEditController2 : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API setKnobMode(KnobMode mode) = 0;
    // A true onlyCheck asks just whether help exists, without opening it.
    virtual tresult ORVEL_VST3_API openHelp(TBool onlyCheck) = 0;
    virtual tresult ORVEL_VST3_API openAboutBox(TBool onlyCheck) = 0;

    static constexpr Uid iid = make_uid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);

protected:
    ~IEditController2() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IEditController2);

// Found on the edit controller.
class IEditControllerHostEditing : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API beginEditFromHost(ParamID paramID) = 0;
    virtual tresult ORVEL_VST3_API endEditFromHost(ParamID paramID) = 0;

    static constexpr Uid iid = make_uid(0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E);

protected:
    ~IEditControllerHostEditing() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IEditControllerHostEditing);

// Found on the edit controller.
class IMidiMapping : public FUnknown {
public:
    // Answers through id; the tresult tells whether the controller is mapped at all.
    virtual tresult ORVEL_VST3_API getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                               CtrlNumber midiControllerNumber, ParamID& id) = 0;

    static constexpr Uid iid = make_uid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);

protected:
    ~IMidiMapping() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IMidiMapping);

}  // namespace orvel::vst3::abi

#pragma pack(pop)
