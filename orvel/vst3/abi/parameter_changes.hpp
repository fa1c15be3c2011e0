/*
 * Carries parameter automation for one block as a two-level list: IParameterChanges holds one
 * queue per changed parameter, and each queue holds points of sample offset and value. Readers
 * loop over both counts; writers add a queue first, then points to it.
 */
#pragma once
// Sample-accurate parameter changes of a processing block.

#include "orvel/vst3/abi/funknown.hpp"
#include "orvel/vst3/abi/vst_types.hpp"

namespace orvel::vst3::abi {

class IParamValueQueue : public FUnknown {
public:
    virtual ParamID ORVEL_VST3_API getParameterId() = 0;
    virtual int32 ORVEL_VST3_API getPointCount() = 0;
    virtual tresult ORVEL_VST3_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    // The position given to the new point comes back through index. Offsets count samples from the
    // start of the block.
    virtual tresult ORVEL_VST3_API addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

    static constexpr Uid iid = make_uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

protected:
    ~IParamValueQueue() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IParamValueQueue);

class IParameterChanges : public FUnknown {
public:
    virtual int32 ORVEL_VST3_API getParameterCount() = 0;
    virtual IParamValueQueue* ORVEL_VST3_API getParameterData(int32 index) = 0;
    // The id travels by reference (a pointer to it), not by value.
    virtual IParamValueQueue* ORVEL_VST3_API addParameterData(const ParamID& id, int32& index) = 0;

    static constexpr Uid iid = make_uid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

protected:
    ~IParameterChanges() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IParameterChanges);

}  // namespace orvel::vst3::abi
