#pragma once
// The root interface and the plug-in base interface.
//
// Interfaces are abstract classes: only pure virtual methods in the published
// order, single inheritance, no data, no virtual destructor (the protected
// destructor forbids deleting through an interface and adds no slot), no
// overloaded method names. Each carries its identifier as `iid`.

#include "orvel/vst3/abi/types.hpp"
#include "orvel/vst3/abi/uid.hpp"

namespace orvel::vst3::abi {

class FUnknown {
public:
    virtual tresult ORVEL_VST3_API queryInterface(const TUID _iid, void** obj) = 0;
    virtual uint32 ORVEL_VST3_API addRef() = 0;
    virtual uint32 ORVEL_VST3_API release() = 0;

    // Same bytes on every platform (its first 8 bytes are zero): the COM
    // IUnknown identifier.
    static constexpr Uid iid = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

protected:
    ~FUnknown() = default;
};
ORVEL_VST3_CHECK_INTERFACE(FUnknown);

class IPluginBase : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API initialize(FUnknown* context) = 0;
    virtual tresult ORVEL_VST3_API terminate() = 0;

    static constexpr Uid iid = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

protected:
    ~IPluginBase() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IPluginBase);

}  // namespace orvel::vst3::abi
