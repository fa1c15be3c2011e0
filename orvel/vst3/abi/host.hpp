#pragma once
// The host application object (the context given to initialize).

#include "orvel/vst3/abi/funknown.hpp"
#include "orvel/vst3/abi/vst_types.hpp"

namespace orvel::vst3::abi {

class IHostApplication : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API getName(String128 name) = 0;
    // `cid` and `_iid` point at 16-byte identifiers.
    virtual tresult ORVEL_VST3_API createInstance(TUID cid, TUID _iid, void** obj) = 0;

    static constexpr Uid iid = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

protected:
    ~IHostApplication() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IHostApplication);

}  // namespace orvel::vst3::abi
