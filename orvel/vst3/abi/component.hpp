/*
 * Declares the binary interface through which a VST3 host drives the processing part of a plug-in.
 * The host reaches the methods through the virtual table, so their order and signatures are fixed
 * by the ABI, as are the record layouts that the checks next to them spell out. BusInfo and
 * RoutingInfo are passed by reference, and state travels through an IBStream.
 */
#pragma once
// The processing component: buses, activation and state.

#include "orvel/vst3/abi/factory.hpp"
#include "orvel/vst3/abi/stream.hpp"
#include "orvel/vst3/abi/vst_types.hpp"

#pragma pack(push, 16)

namespace orvel::vst3::abi {

struct BusInfo {
    // flags
    static constexpr uint32 kDefaultActive = 1u << 0;     // activate on instantiation
    static constexpr uint32 kIsControlVoltage = 1u << 1;  // audio bus of control voltages

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};
// 276 = 3 * 4 + 256 + 2 * 4, so there is no padding; name is 128 UTF-16 units of 2 bytes.
ORVEL_VST3_CHECK_RECORD(BusInfo, 276, 4);
ORVEL_VST3_CHECK_FIELD(BusInfo, mediaType, 0, 4);
ORVEL_VST3_CHECK_FIELD(BusInfo, direction, 4, 4);
ORVEL_VST3_CHECK_FIELD(BusInfo, channelCount, 8, 4);
ORVEL_VST3_CHECK_FIELD(BusInfo, name, 12, 256);
ORVEL_VST3_CHECK_FIELD(BusInfo, busType, 268, 4);
ORVEL_VST3_CHECK_FIELD(BusInfo, flags, 272, 4);

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};
ORVEL_VST3_CHECK_RECORD(RoutingInfo, 12, 4);
ORVEL_VST3_CHECK_FIELD(RoutingInfo, mediaType, 0, 4);
ORVEL_VST3_CHECK_FIELD(RoutingInfo, busIndex, 4, 4);
ORVEL_VST3_CHECK_FIELD(RoutingInfo, channel, 8, 4);

class IComponent : public IPluginBase {
public:
    virtual tresult ORVEL_VST3_API getControllerClassId(TUID classId) = 0;
    virtual tresult ORVEL_VST3_API setIoMode(IoMode mode) = 0;
    // Valid indices for getBusInfo and activateBus run from 0 to this count - 1 for the same type
    // and direction.
    virtual int32 ORVEL_VST3_API getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult ORVEL_VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult ORVEL_VST3_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult ORVEL_VST3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult ORVEL_VST3_API setActive(TBool state) = 0;
    virtual tresult ORVEL_VST3_API setState(IBStream* state) = 0;
    virtual tresult ORVEL_VST3_API getState(IBStream* state) = 0;

    static constexpr Uid iid = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

protected:
    // Protected, so outside code can't delete through the interface pointer, and declared without
    // virtual, as a destructor entry in the virtual table would shift the slots the ABI fixes.
    ~IComponent() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IComponent);

}  // namespace orvel::vst3::abi

#pragma pack(pop)
