#pragma once
// Attribute lists, messages, connection points and the channel context.

#include "orvel/vst3/abi/funknown.hpp"
#include "orvel/vst3/abi/vst_types.hpp"

namespace orvel::vst3::abi {

class IAttributeList : public FUnknown {
public:
    using AttrID = const char*;

    virtual tresult ORVEL_VST3_API setInt(AttrID id, int64 value) = 0;
    virtual tresult ORVEL_VST3_API getInt(AttrID id, int64& value) = 0;
    virtual tresult ORVEL_VST3_API setFloat(AttrID id, double value) = 0;
    virtual tresult ORVEL_VST3_API getFloat(AttrID id, double& value) = 0;
    virtual tresult ORVEL_VST3_API setString(AttrID id, const TChar* string) = 0;
    // The buffer size is in bytes (256 for a String128).
    virtual tresult ORVEL_VST3_API getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult ORVEL_VST3_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    virtual tresult ORVEL_VST3_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;

    static constexpr Uid iid = make_uid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);

protected:
    ~IAttributeList() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IAttributeList);

// Host side, found on an IBStream.
class IStreamAttributes : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API getFileName(String128 name) = 0;
    virtual IAttributeList* ORVEL_VST3_API getAttributes() = 0;

    static constexpr Uid iid = make_uid(0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4);

protected:
    ~IStreamAttributes() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IStreamAttributes);

class IMessage : public FUnknown {
public:
    virtual FIDString ORVEL_VST3_API getMessageID() = 0;
    virtual void ORVEL_VST3_API setMessageID(FIDString id) = 0;
    virtual IAttributeList* ORVEL_VST3_API getAttributes() = 0;

    static constexpr Uid iid = make_uid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);

protected:
    ~IMessage() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IMessage);

class IConnectionPoint : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API connect(IConnectionPoint* other) = 0;
    virtual tresult ORVEL_VST3_API disconnect(IConnectionPoint* other) = 0;
    virtual tresult ORVEL_VST3_API notify(IMessage* message) = 0;

    static constexpr Uid iid = make_uid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

protected:
    ~IConnectionPoint() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IConnectionPoint);

namespace ChannelContext {

// Found on the edit controller; the host calls it at every change of the
// channel the plug-in sits on. addRef the list to keep it.
class IInfoListener : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API setChannelContextInfos(IAttributeList* list) = 0;

    static constexpr Uid iid = make_uid(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);

protected:
    ~IInfoListener() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IInfoListener);

// Keys of the list, all optional.
inline constexpr char kChannelUIDKey[] = "channel uid";                          // string
inline constexpr char kChannelUIDLengthKey[] = "channel uid length";             // int
inline constexpr char kChannelRuntimeIDKey[] = "channel runtime id";             // int
inline constexpr char kChannelNameKey[] = "channel name";                        // string
inline constexpr char kChannelNameLengthKey[] = "channel name length";           // int
inline constexpr char kChannelColorKey[] = "channel color";                      // int, ColorSpec
inline constexpr char kChannelIndexKey[] = "channel index";                      // int, from 1
inline constexpr char kChannelIndexNamespaceOrderKey[] = "channel index namespace order";  // int, from 1
inline constexpr char kChannelIndexNamespaceKey[] = "channel index namespace";   // string
inline constexpr char kChannelIndexNamespaceLengthKey[] = "channel index namespace length";  // int
inline constexpr char kChannelImageKey[] = "channel image";                      // binary, PNG
inline constexpr char kChannelPluginLocationKey[] = "channel plugin location";   // int, below

// Values of kChannelPluginLocationKey.
inline constexpr int64 kPreVolumeFader = 0;
inline constexpr int64 kPostVolumeFader = 1;
inline constexpr int64 kUsedAsPanner = 2;

}  // namespace ChannelContext

}  // namespace orvel::vst3::abi
