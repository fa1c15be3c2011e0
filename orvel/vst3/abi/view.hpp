/*
 * Declares the contract between a plug-in's editor view and the host window around it. The host
 * checks a platform type, attaches the view to a native parent, forwards input and size changes,
 * and finally removes it. Requests in the other direction go through the IPlugFrame given to
 * setFrame. On Linux the host also lends its event loop: the plug-in registers handlers with
 * IRunLoop and is called back for descriptors and timers. Slot order is part of the binary
 * interface throughout.
 */
#pragma once
// The plug-in view, the host's frame and, on Linux, the host's run loop.

#include "orvel/vst3/abi/funknown.hpp"
#include "orvel/vst3/abi/vst_types.hpp"

#pragma pack(push, 16)

namespace orvel::vst3::abi {

// Holds edges, not a size: width is right - left and height is bottom - top. With left 10 and
// right 410 the width is 400.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};
ORVEL_VST3_CHECK_RECORD(ViewRect, 16, 4);
ORVEL_VST3_CHECK_FIELD(ViewRect, left, 0, 4);
ORVEL_VST3_CHECK_FIELD(ViewRect, top, 4, 4);
ORVEL_VST3_CHECK_FIELD(ViewRect, right, 8, 4);
ORVEL_VST3_CHECK_FIELD(ViewRect, bottom, 12, 4);

// Platform types of IPlugView::isPlatformTypeSupported and attached.
inline constexpr char kPlatformTypeHWND[] = "HWND";                          // parent: HWND
// These names cross a module boundary as FIDString, so compare their characters, not their
// addresses.
inline constexpr char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";  // parent: XEmbed window id
inline constexpr char kPlatformTypeNSView[] = "NSView";
inline constexpr char kPlatformTypeHIView[] = "HIView";
inline constexpr char kPlatformTypeUIView[] = "UIView";

inline constexpr char kPlatformStringWin[] = "WIN";
inline constexpr char kPlatformStringMac[] = "MAC";
inline constexpr char kPlatformStringIOS[] = "IOS";
inline constexpr char kPlatformStringLinux[] = "Linux";

// Modifier bits of IPlugView::onKeyDown / onKeyUp.
inline constexpr int16 kShiftKey = 1 << 0;
// Modifiers are separate bits that combine: Shift with Ctrl on Windows arrives as 1 | 4 = 5. Test
// with &, not ==.
inline constexpr int16 kAlternateKey = 1 << 1;
inline constexpr int16 kCommandKey = 1 << 2;  // Ctrl on Windows
inline constexpr int16 kControlKey = 1 << 3;  // the Windows key on Windows

// Declared ahead because the two interfaces refer to each other: setFrame takes an IPlugFrame, and
// resizeView takes an IPlugView.
class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API isPlatformTypeSupported(FIDString type) = 0;
    // `type` decides how to read `parent`. For X11EmbedWindowID the pointer value itself is the
    // window id and must not be dereferenced.
    virtual tresult ORVEL_VST3_API attached(void* parent, FIDString type) = 0;
    // Ends the period begun by attached; the parent window must not be used afterwards.
    virtual tresult ORVEL_VST3_API removed() = 0;
    virtual tresult ORVEL_VST3_API onWheel(float distance) = 0;
    // kResultTrue reports the key as handled; kResultFalse leaves it to the host.
    virtual tresult ORVEL_VST3_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult ORVEL_VST3_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult ORVEL_VST3_API getSize(ViewRect* size) = 0;
    virtual tresult ORVEL_VST3_API onSize(ViewRect* newSize) = 0;
    virtual tresult ORVEL_VST3_API onFocus(TBool state) = 0;
    virtual tresult ORVEL_VST3_API setFrame(IPlugFrame* frame) = 0;
    virtual tresult ORVEL_VST3_API canResize() = 0;
    // The rectangle is both input and output: the view may change the proposed size in place to
    // one it accepts.
    virtual tresult ORVEL_VST3_API checkSizeConstraint(ViewRect* rect) = 0;

    static constexpr Uid iid = make_uid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

protected:
    ~IPlugView() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IPlugView);

// Host side.
class IPlugFrame : public FUnknown {
public:
    // The plug-in's way to ask for a new size; the host answers a granted request by calling
    // onSize on the view.
    virtual tresult ORVEL_VST3_API resizeView(IPlugView* view, ViewRect* newSize) = 0;

    static constexpr Uid iid = make_uid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

protected:
    ~IPlugFrame() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IPlugFrame);

// Found on the view.
class IPlugViewContentScaleSupport : public FUnknown {
public:
    using ScaleFactor = float;

    // A factor of 1.0 means 100 percent, and 1.5 means 150 percent.
    virtual tresult ORVEL_VST3_API setContentScaleFactor(ScaleFactor factor) = 0;

    static constexpr Uid iid = make_uid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

protected:
    ~IPlugViewContentScaleSupport() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IPlugViewContentScaleSupport);

namespace Linux {

using TimerInterval = uint64;  // milliseconds
using FileDescriptor = int;

// Plug-in side.
class IEventHandler : public FUnknown {
public:
    // The descriptor is passed back, so one handler can serve several and tell them apart.
    virtual void ORVEL_VST3_API onFDIsSet(FileDescriptor fd) = 0;

    static constexpr Uid iid = make_uid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

protected:
    ~IEventHandler() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IEventHandler);

// Plug-in side.
class ITimerHandler : public FUnknown {
public:
    // Receives no timer identity, so a handler registered for two intervals cannot tell which one
    // elapsed; use one handler object per timer.
    virtual void ORVEL_VST3_API onTimer() = 0;

    static constexpr Uid iid = make_uid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

protected:
    ~ITimerHandler() = default;
};
ORVEL_VST3_CHECK_INTERFACE(ITimerHandler);

// Host side: queried on the IPlugFrame and on the context given to
// IPluginFactory3::setHostContext.
class IRunLoop : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    // Takes no descriptor, so the call cannot single out one of several registered with the same
    // handler.
    virtual tresult ORVEL_VST3_API unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult ORVEL_VST3_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult ORVEL_VST3_API unregisterTimer(ITimerHandler* handler) = 0;

    static constexpr Uid iid = make_uid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

protected:
    ~IRunLoop() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IRunLoop);

}  // namespace Linux

}  // namespace orvel::vst3::abi

#pragma pack(pop)
