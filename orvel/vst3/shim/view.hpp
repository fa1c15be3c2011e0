#pragma once
// ShimView: the plug-in view handed to the host by createView. It forwards
// every request to the framework's editor callbacks and carries the
// editor's resize requests to the host's frame. Its methods are noexcept
// trampolines (entry.hpp), tagged where they are defined.

#include <atomic>

#include "orvel/vst3/abi/abi.hpp"
#include "orvel/vst3/shim_abi.hpp"

namespace orvel::vst3::shim {

struct InstanceCore;

class ShimView;

// The scale facet; its queryInterface, addRef and release are the view's
// (ShimView overrides them for both tables).
class ScaleFacet : public abi::IPlugViewContentScaleSupport {
public:
    abi::tresult ORVEL_VST3_API setContentScaleFactor(ScaleFactor factor) noexcept override;

private:
    ShimView& view() noexcept;
};

class ShimView final : public abi::IPlugView, public ScaleFacet {
public:
    ShimView(ShimHandle handle, InstanceCore* core) : handle_(handle), core_(core) {}
    ShimView(const ShimView&) = delete;
    ShimView& operator=(const ShimView&) = delete;

    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) noexcept override;
    abi::uint32 ORVEL_VST3_API addRef() noexcept override;
    abi::uint32 ORVEL_VST3_API release() noexcept override;
    abi::tresult ORVEL_VST3_API isPlatformTypeSupported(abi::FIDString type) noexcept override;
    abi::tresult ORVEL_VST3_API attached(void* parent, abi::FIDString type) noexcept override;
    abi::tresult ORVEL_VST3_API removed() noexcept override;
    abi::tresult ORVEL_VST3_API onWheel(float distance) noexcept override;
    abi::tresult ORVEL_VST3_API onKeyDown(abi::char16 key, abi::int16 code, abi::int16 modifiers) noexcept override;
    abi::tresult ORVEL_VST3_API onKeyUp(abi::char16 key, abi::int16 code, abi::int16 modifiers) noexcept override;
    abi::tresult ORVEL_VST3_API getSize(abi::ViewRect* size) noexcept override;
    abi::tresult ORVEL_VST3_API onSize(abi::ViewRect* size) noexcept override;
    abi::tresult ORVEL_VST3_API onFocus(abi::TBool state) noexcept override;
    abi::tresult ORVEL_VST3_API setFrame(abi::IPlugFrame* frame) noexcept override;
    abi::tresult ORVEL_VST3_API canResize() noexcept override;
    abi::tresult ORVEL_VST3_API checkSizeConstraint(abi::ViewRect* rect) noexcept override;

    abi::IPlugFrame* frame() const { return frame_; }

    // The instance is being destroyed: the view answers as one without
    // table or handle from now on.
    void detach() noexcept;
    ShimView* next_view() const noexcept { return next_; }

private:
    friend class ScaleFacet;
    friend abi::IPlugView* create_view(InstanceCore& core);
    abi::tresult query(const char* iid, void** obj) noexcept;
    // What removed() does: the parked parent is dropped and the editor closed.
    void detach_from_parent() noexcept;

    std::atomic<abi::uint32> count_{1};
    ShimHandle handle_;
    InstanceCore* core_;              // no counted reference
    abi::IPlugFrame* frame_ = nullptr;  // no counted reference
    bool attached_ = false;           // between attached() and removed()
    ShimView* next_ = nullptr;        // the core's list of live views
};

// createView of the controller facet: null without table, handle or editor.
abi::IPlugView* create_view(InstanceCore& core);

// True for the platform types the view accepts: "HWND" on Windows, none
// elsewhere (there is no editor there).
bool platform_type_supported(const char* type) noexcept;

}  // namespace orvel::vst3::shim
