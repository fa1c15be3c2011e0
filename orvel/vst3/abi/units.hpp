/*
 * Declares the binary contract for a plug-in's units and program lists: records the plug-in fills
 * in, interfaces the host calls on the controller or component, and handlers the plug-in calls
 * back on the host. A caller asks for a count, reads each record by index, then uses the ids found
 * there for names, selection and data, so an index and an id must not be interchanged. Bulk
 * content travels separately through an IBStream. Vtable slots follow declaration order, so
 * methods must not be reordered, inserted or given overloads. The checks after each type stop the
 * build if its layout drifts.
 */
#pragma once
// Units (parameter groups) and program lists.

#include "orvel/vst3/abi/funknown.hpp"
#include "orvel/vst3/abi/stream.hpp"
#include "orvel/vst3/abi/vst_types.hpp"

#pragma pack(push, 16)

namespace orvel::vst3::abi {

// One node of the unit tree, linked upward through parentUnitId. The root has id 0 (kRootUnitId)
// and parent -1 (kNoParentUnitId); a unit without programs carries kNoProgramListId.
struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};
// 4 + 4 + 256 + 4 = 268 bytes with no padding, because the text needs only 2-byte alignment and
// ends on a multiple of 4.
ORVEL_VST3_CHECK_RECORD(UnitInfo, 268, 4);
ORVEL_VST3_CHECK_FIELD(UnitInfo, id, 0, 4);
ORVEL_VST3_CHECK_FIELD(UnitInfo, parentUnitId, 4, 4);
ORVEL_VST3_CHECK_FIELD(UnitInfo, name, 8, 256);
ORVEL_VST3_CHECK_FIELD(UnitInfo, programListId, 264, 4);

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    // Program indices for this list run from 0 to programCount - 1.
    int32 programCount;
};
ORVEL_VST3_CHECK_RECORD(ProgramListInfo, 264, 4);
ORVEL_VST3_CHECK_FIELD(ProgramListInfo, id, 0, 4);
ORVEL_VST3_CHECK_FIELD(ProgramListInfo, name, 4, 256);
ORVEL_VST3_CHECK_FIELD(ProgramListInfo, programCount, 260, 4);

// Found on the edit controller.
class IUnitInfo : public FUnknown {
public:
    virtual int32 ORVEL_VST3_API getUnitCount() = 0;
    virtual tresult ORVEL_VST3_API getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 ORVEL_VST3_API getProgramListCount() = 0;
    virtual tresult ORVEL_VST3_API getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    // As a parameter, `name` is only a pointer, so sizeof(name) is 8 here and not 256; bound
    // writes with kString128Size.
    virtual tresult ORVEL_VST3_API getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult ORVEL_VST3_API getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                                  String128 attributeValue) = 0;
    virtual tresult ORVEL_VST3_API hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult ORVEL_VST3_API getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                                       String128 name) = 0;
    virtual UnitID ORVEL_VST3_API getSelectedUnit() = 0;
    virtual tresult ORVEL_VST3_API selectUnit(UnitID unitId) = 0;
    virtual tresult ORVEL_VST3_API getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                                UnitID& unitId) = 0;
    // UnitID and ProgramListID are both int32, so this slot can carry either and the compiler
    // cannot catch a mix-up.
    virtual tresult ORVEL_VST3_API setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;

    // The words are laid out per platform: 0x3D4BD6B5 is stored as B5 D6 4B 3D on Windows and 3D
    // 4B D6 B5 elsewhere.
    static constexpr Uid iid = make_uid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

protected:
    // Protected, so outside code cannot delete an object through an interface pointer.
    ~IUnitInfo() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IUnitInfo);

// Host side, found on the component handler.
class IUnitHandler : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API notifyUnitSelection(UnitID unitId) = 0;
    // A programIndex of kAllProgramInvalid (-1) stands for the whole list instead of one program.
    virtual tresult ORVEL_VST3_API notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0;

    static constexpr Uid iid = make_uid(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);

protected:
    ~IUnitHandler() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IUnitHandler);

// Host side, found on the unit handler.
class IUnitHandler2 : public FUnknown {
public:
    // Carries no bus or unit, so the receiver has to ask getUnitByBus again.
    virtual tresult ORVEL_VST3_API notifyUnitByBusChange() = 0;

    static constexpr Uid iid = make_uid(0xF89F8CDF, 0x699E4BA5, 0x96AAC9A4, 0x81452B01);

protected:
    ~IUnitHandler2() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IUnitHandler2);

// Found on the component.
class IProgramListData : public FUnknown {
public:
    // A yes is kResultTrue, which is 0, so a plain `if (programDataSupported(id))` would take the
    // wrong branch; use is_ok.
    virtual tresult ORVEL_VST3_API programDataSupported(ProgramListID listId) = 0;
    virtual tresult ORVEL_VST3_API getProgramData(ProgramListID listId, int32 programIndex, IBStream* data) = 0;
    virtual tresult ORVEL_VST3_API setProgramData(ProgramListID listId, int32 programIndex, IBStream* data) = 0;

    static constexpr Uid iid = make_uid(0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF);

protected:
    ~IProgramListData() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IProgramListData);

// Found on the component.
class IUnitData : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API unitDataSupported(UnitID unitID) = 0;
    virtual tresult ORVEL_VST3_API getUnitData(UnitID unitId, IBStream* data) = 0;
    virtual tresult ORVEL_VST3_API setUnitData(UnitID unitId, IBStream* data) = 0;

    static constexpr Uid iid = make_uid(0x6C389611, 0xD391455D, 0xB870B833, 0x94A0EFDD);

protected:
    ~IUnitData() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IUnitData);

}  // namespace orvel::vst3::abi

#pragma pack(pop)
