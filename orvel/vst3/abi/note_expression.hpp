/*
 * Describes to a host which per-note expressions and key switches a plug-in offers, and which
 * physical controls drive them. The expression and key switch interfaces work by enumeration: ask
 * for the count on a bus and channel, then fetch one record per index into a struct owned by the
 * caller. The typeId from an expression record is then the key for converting values to and from
 * text and for the physical UI mapping. The three interfaces derive separately from FUnknown, so a
 * controller can offer one without the others.
 */
#pragma once
// Note expressions, key switches and physical UI mapping.

#include "orvel/vst3/abi/funknown.hpp"
#include "orvel/vst3/abi/vst_types.hpp"

#pragma pack(push, 16)

namespace orvel::vst3::abi {

// Three 8-byte values and one int32 make 28 bytes; the 8-byte alignment adds 4 bytes of tail
// padding, giving 32.
struct NoteExpressionValueDescription {
    NoteExpressionValue defaultValue;
    NoteExpressionValue minimum;
    NoteExpressionValue maximum;
    int32 stepCount;
};
ORVEL_VST3_CHECK_RECORD(NoteExpressionValueDescription, 32, 8);
ORVEL_VST3_CHECK_FIELD(NoteExpressionValueDescription, defaultValue, 0, 8);
ORVEL_VST3_CHECK_FIELD(NoteExpressionValueDescription, minimum, 8, 8);
ORVEL_VST3_CHECK_FIELD(NoteExpressionValueDescription, maximum, 16, 8);
ORVEL_VST3_CHECK_FIELD(NoteExpressionValueDescription, stepCount, 24, 4);

struct NoteExpressionTypeInfo {
    // flags
    static constexpr int32 kIsBipolar = 1 << 0;
    static constexpr int32 kIsOneShot = 1 << 1;
    static constexpr int32 kIsAbsolute = 1 << 2;
    // associatedParameterId has meaning only while this bit is set; test it before using the
    // field.
    static constexpr int32 kAssociatedParameterIDValid = 1 << 3;

    NoteExpressionTypeID typeId;
    String128 title;
    String128 shortTitle;
    String128 units;
    // Besides its own meaning, this field keeps the layout free of padding: 4 + 3 * 256 + 4 = 776,
    // a multiple of 8, so valueDesc follows directly. Removing it would leave a 4-byte hole in its
    // place.
    int32 unitId;
    NoteExpressionValueDescription valueDesc;
    ParamID associatedParameterId;
    int32 flags;
};
ORVEL_VST3_CHECK_RECORD(NoteExpressionTypeInfo, 816, 8);
ORVEL_VST3_CHECK_FIELD(NoteExpressionTypeInfo, typeId, 0, 4);
ORVEL_VST3_CHECK_FIELD(NoteExpressionTypeInfo, title, 4, 256);
ORVEL_VST3_CHECK_FIELD(NoteExpressionTypeInfo, shortTitle, 260, 256);
ORVEL_VST3_CHECK_FIELD(NoteExpressionTypeInfo, units, 516, 256);
ORVEL_VST3_CHECK_FIELD(NoteExpressionTypeInfo, unitId, 772, 4);
ORVEL_VST3_CHECK_FIELD(NoteExpressionTypeInfo, valueDesc, 776, 32);
ORVEL_VST3_CHECK_FIELD(NoteExpressionTypeInfo, associatedParameterId, 808, 4);
ORVEL_VST3_CHECK_FIELD(NoteExpressionTypeInfo, flags, 812, 4);

// Has no 8-byte member, so it aligns to 4 and needs no padding: 4 + 2 * 256 + 5 * 4 = 536.
struct KeyswitchInfo {
    KeyswitchTypeID typeId;
    String128 title;
    String128 shortTitle;
    int32 keyswitchMin;
    int32 keyswitchMax;
    int32 keyRemapped;
    int32 unitId;
    int32 flags;
};
ORVEL_VST3_CHECK_RECORD(KeyswitchInfo, 536, 4);
ORVEL_VST3_CHECK_FIELD(KeyswitchInfo, typeId, 0, 4);
ORVEL_VST3_CHECK_FIELD(KeyswitchInfo, title, 4, 256);
ORVEL_VST3_CHECK_FIELD(KeyswitchInfo, shortTitle, 260, 256);
ORVEL_VST3_CHECK_FIELD(KeyswitchInfo, keyswitchMin, 516, 4);
ORVEL_VST3_CHECK_FIELD(KeyswitchInfo, keyswitchMax, 520, 4);
ORVEL_VST3_CHECK_FIELD(KeyswitchInfo, keyRemapped, 524, 4);
ORVEL_VST3_CHECK_FIELD(KeyswitchInfo, unitId, 528, 4);
ORVEL_VST3_CHECK_FIELD(KeyswitchInfo, flags, 532, 4);

struct PhysicalUIMap {
    PhysicalUITypeID physicalUITypeID;
    NoteExpressionTypeID noteExpressionTypeID;
};
ORVEL_VST3_CHECK_RECORD(PhysicalUIMap, 8, 4);
ORVEL_VST3_CHECK_FIELD(PhysicalUIMap, physicalUITypeID, 0, 4);
ORVEL_VST3_CHECK_FIELD(PhysicalUIMap, noteExpressionTypeID, 4, 4);

// A count with a raw pointer to that many entries; the struct itself neither allocates nor frees
// them. The pointer needs 8-byte alignment, so 4 bytes of padding follow count. The checked size
// of 16 holds for 64-bit pointers.
struct PhysicalUIMapList {
    uint32 count;
    PhysicalUIMap* map;
};
ORVEL_VST3_CHECK_RECORD(PhysicalUIMapList, 16, 8);
ORVEL_VST3_CHECK_FIELD(PhysicalUIMapList, count, 0, 4);
ORVEL_VST3_CHECK_FIELD(PhysicalUIMapList, map, 8, 8);

// Found on the edit controller.
class INoteExpressionController : public FUnknown {
public:
    virtual int32 ORVEL_VST3_API getNoteExpressionCount(int32 busIndex, int16 channel) = 0;
    // noteExpressionIndex is a position below getNoteExpressionCount() for the same bus and
    // channel. It is not the NoteExpressionTypeID, which the filled record reports in typeId.
    virtual tresult ORVEL_VST3_API getNoteExpressionInfo(int32 busIndex, int16 channel, int32 noteExpressionIndex,
                                                         NoteExpressionTypeInfo& info) = 0;
    // Takes the type id, not the index. The text goes into the caller's String128, which has room
    // for 128 UTF-16 units including the terminator.
    virtual tresult ORVEL_VST3_API getNoteExpressionStringByValue(int32 busIndex, int16 channel,
                                                                  NoteExpressionTypeID id,
                                                                  NoteExpressionValue valueNormalized,
                                                                  String128 string) = 0;
    // The inverse of getNoteExpressionStringByValue: the result comes back through the reference,
    // and the return value says whether the text could be converted.
    virtual tresult ORVEL_VST3_API getNoteExpressionValueByString(int32 busIndex, int16 channel,
                                                                  NoteExpressionTypeID id, const TChar* string,
                                                                  NoteExpressionValue& valueNormalized) = 0;

    static constexpr Uid iid = make_uid(0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3);

protected:
    ~INoteExpressionController() = default;
};
ORVEL_VST3_CHECK_INTERFACE(INoteExpressionController);

// Found on the edit controller.
class IKeyswitchController : public FUnknown {
public:
    virtual int32 ORVEL_VST3_API getKeyswitchCount(int32 busIndex, int16 channel) = 0;
    // keySwitchIndex stays below getKeyswitchCount() for the same bus and channel.
    virtual tresult ORVEL_VST3_API getKeyswitchInfo(int32 busIndex, int16 channel, int32 keySwitchIndex,
                                                    KeyswitchInfo& info) = 0;

    static constexpr Uid iid = make_uid(0x1F2F76D3, 0xBFFB4B96, 0xB99527A5, 0x5EBCCEF4);

protected:
    ~IKeyswitchController() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IKeyswitchController);

// Found on the edit controller.
class INoteExpressionPhysicalUIMapping : public FUnknown {
public:
    // The list is passed by reference and its map pointer is not const, so the callee can write
    // noteExpressionTypeID straight into the caller's array. It must stay within list.count
    // entries.
    virtual tresult ORVEL_VST3_API getPhysicalUIMapping(int32 busIndex, int16 channel, PhysicalUIMapList& list) = 0;

    static constexpr Uid iid = make_uid(0xB03078FF, 0x94D24AC8, 0x90CCD303, 0xD4133324);

protected:
    ~INoteExpressionPhysicalUIMapping() = default;
};
ORVEL_VST3_CHECK_INTERFACE(INoteExpressionPhysicalUIMapping);

}  // namespace orvel::vst3::abi

#pragma pack(pop)
