/*
 * Implements the editor view that the host holds, turning its COM calls into calls through the
 * plug-in's callback table. create_view links each new view into its instance's list and makes it
 * the current one; resize_view goes the other way, from a plug-in handle to the current view's
 * frame. Views and instance point at each other without ownership, so either may go first:
 * release() unlinks the view, and detach() empties a view whose instance is going. After detach()
 * the methods still answer but reach no plug-in.
 */
#include "orvel/vst3/shim/view.hpp"

#include <cstring>
#include <new>

#include "orvel/vst3/shim/entry.hpp"
#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/instance.hpp"
#include "orvel/vst3/shim/restart.hpp"
#include "orvel/vst3/shim/shim.hpp"

namespace orvel::vst3::shim {

bool platform_type_supported(const char* type) noexcept {
#if defined(_WIN32)
    return type != nullptr && std::strcmp(type, abi::kPlatformTypeHWND) == 0;
#else
    (void)type;
    return false;
#endif
}

// Answers null when there is no callback table, no plug-in handle, no editor or no memory.
// Otherwise the caller gets the view and gives it up through release().
abi::IPlugView* create_view(InstanceCore& core) {
    const ShimCallbacks* table = callbacks();
    if (table == nullptr || core.handle == nullptr || table->gui_has_editor == nullptr ||
        !table->gui_has_editor(core.handle)) {
        return nullptr;
    }
    auto* view = new (std::nothrow) ShimView(core.handle, &core);
    if (view == nullptr) {
        return nullptr;
    }
    // The newest view becomes the current one. Older views stay alive in the list, so that they
    // can still be found through the instance.
    core.view = view;
    view->next_ = core.views;
    core.views = view;
    return view;
}

// Cuts the view off from its instance without calling the plug-in. Clearing attached_ keeps a
// later release() from trying to close the editor. Code that walks the list must read next_ before
// this call, because it is cleared too.
void ShimView::detach() noexcept {
    core_ = nullptr;
    handle_ = nullptr;
    attached_ = false;
    next_ = nullptr;
}

// Shared by removed() and by the release of a view that is still attached. It forgets a parked
// window, so that becoming ready later opens nothing, and then closes the editor. On a detached
// view both steps are skipped, as core_ and handle_ are null.
void ShimView::detach_from_parent() noexcept {
    attached_ = false;
    if (core_ != nullptr) {
        core_->pending_parent = nullptr;
    }
    const ShimCallbacks* table = callbacks();
    if (table != nullptr && handle_ != nullptr && table->gui_close != nullptr) {
        table->gui_close(handle_);
    }
}

abi::tresult ShimView::query(const char* iid, void** obj) noexcept {
    if (obj == nullptr) {
        return abi::kInvalidArgument;
    }
    *obj = nullptr;
    if (iid == nullptr) {
        return abi::kNoInterface;
    }
    // FUnknown is answered with the IPlugView pointer whichever interface was asked, which keeps
    // the object's COM identity single.
    if (abi::FUnknown::iid.matches(iid) || abi::IPlugView::iid.matches(iid)) {
        *obj = static_cast<abi::IPlugView*>(this);
    } else if (abi::IPlugViewContentScaleSupport::iid.matches(iid)) {
        *obj = static_cast<abi::IPlugViewContentScaleSupport*>(static_cast<ScaleFacet*>(this));
    } else {
        return abi::kNoInterface;
    }
    // One count serves both interfaces. Relaxed order is enough for an increment, because the
    // caller already holds a reference that keeps the object alive.
    count_.fetch_add(1, std::memory_order_relaxed);
    return abi::kResultOk;
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ShimView::queryInterface(const abi::TUID iid, void** obj) noexcept {
    return com_result("IPlugView::queryInterface", [&] { return query(iid, obj); });
}

// [UI thread] [any state]
abi::uint32 ORVEL_VST3_API ShimView::addRef() noexcept {
    return com_value("IPlugView::addRef", 0, [&] { return count_.fetch_add(1, std::memory_order_relaxed) + 1; });
}

// [UI thread] [any state]
abi::uint32 ORVEL_VST3_API ShimView::release() noexcept {
    return com_value("IPlugView::release", 0, [&] {
        // fetch_sub gives the count before the decrement, hence the - 1. The acquire-release order
        // makes writes done under other references visible before the delete below.
        const abi::uint32 left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            // A host that releases an attached view without removed() first
            // still gets its window back, closed before this call returns.
            if (attached_) {
                detach_from_parent();
            }
            // The instance holds raw pointers to this view, so they must be gone before the
            // delete.
            if (core_ != nullptr) {
                core_->pending_parent = nullptr;
                // An older view that is released leaves the newer one current.
                if (core_->view == this) {
                    core_->view = nullptr;
                }
                // link is the address of the pointer that leads to each view, so the head needs no
                // special case. With newer -> older in the list, releasing older stops at
                // &newer->next_ and stores older's own next_ there, which is null.
                for (ShimView** link = &core_->views; *link != nullptr; link = &(*link)->next_) {
                    if (*link == this) {
                        *link = next_;
                        break;
                    }
                }
                view_frame_changed(*core_, this, nullptr);
            }
            // No member may be touched after this; left is a local copy.
            delete this;
        }
        return left;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ShimView::isPlatformTypeSupported(abi::FIDString type) noexcept {
    return com_result("IPlugView::isPlatformTypeSupported",
                      [&] { return platform_type_supported(type) ? abi::kResultOk : abi::kResultFalse; });
}

// The editor opens at once when the instance is ready, else with the first
// setActive(true) or setState that makes it ready.
// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ShimView::attached(void* parent, abi::FIDString) noexcept {
    // Without a table or a plug-in handle the body is skipped and the host gets kResultOk, with no
    // window opened or parked.
    return com_result("IPlugView::attached", check(core_, handle_).plugin(), abi::kResultOk, [&](const Call& call) {
        attached_ = true;
        if (core_ == nullptr || core_->ready) {
            if (call.table->gui_open != nullptr) {
                call.table->gui_open(handle_, parent);
            }
        } else {
            // There is one slot per instance, so a later attach replaces the window parked here.
            core_->pending_parent = parent;
        }
        return abi::kResultOk;
    });
}

// The editor's window, its handler and its render thread are gone when this
// returns.
// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ShimView::removed() noexcept {
    return com_result("IPlugView::removed", [&] {
        detach_from_parent();
        return abi::kResultOk;
    });
}

// The editor's window takes its input directly.
// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ShimView::onWheel(float) noexcept {
    return com_result("IPlugView::onWheel", [] { return abi::kResultFalse; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ShimView::onKeyDown(abi::char16, abi::int16, abi::int16) noexcept {
    return com_result("IPlugView::onKeyDown", [] { return abi::kResultFalse; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ShimView::onKeyUp(abi::char16, abi::int16, abi::int16) noexcept {
    return com_result("IPlugView::onKeyUp", [] { return abi::kResultFalse; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ShimView::onFocus(abi::TBool) noexcept {
    return com_result("IPlugView::onFocus", [] { return abi::kResultFalse; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ShimView::getSize(abi::ViewRect* size) noexcept {
    // The fallback kResultFalse covers a missing table or a detached view; a null size gets
    // kInvalidArgument only when the body runs.
    return com_result("IPlugView::getSize", check(core_, handle_).plugin(), abi::kResultFalse, [&](const Call& call) {
        if (size == nullptr) {
            return abi::kInvalidArgument;
        }
        // Zero stands for "not written": a missing callback, or one that leaves these alone, ends
        // in kResultFalse with the host's rect untouched.
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (call.table->gui_get_size != nullptr) {
            call.table->gui_get_size(handle_, &width, &height);
        }
        // No size written (or a failed size callback): no answer, never 0 x 0.
        if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
            return abi::kResultFalse;
        }
        size->left = 0;
        size->top = 0;
        size->right = static_cast<abi::int32>(width);
        size->bottom = static_cast<abi::int32>(height);
        return abi::kResultOk;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ShimView::onSize(abi::ViewRect* size) noexcept {
    // A null rect, a missing callback or a detached view gives kResultOk without a call.
    return com_result("IPlugView::onSize", check(core_, handle_).args(size).plugin().slot(&ShimCallbacks::gui_set_size),
                      abi::kResultOk, [&](const Call& call) {
        // Widened to 64 bits because the subtraction can leave the 32-bit range: right 2147483647
        // and left -1 give 2147483648, which the check below then rejects.
        const std::int64_t width = std::int64_t{size->right} - size->left;
        const std::int64_t height = std::int64_t{size->bottom} - size->top;
        if (width > 0 && height > 0 && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF) {
            call.table->gui_set_size(handle_, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        }
        return abi::kResultOk;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ShimView::setFrame(abi::IPlugFrame* frame) noexcept {
    return com_result("IPlugView::setFrame", [&] {
        // Kept as a raw pointer without taking a reference, so the frame must stay valid until it
        // is replaced or the view is gone.
        frame_ = frame;
        if (core_ != nullptr) {
            view_frame_changed(*core_, this, frame);
        }
        return abi::kResultOk;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ShimView::canResize() noexcept {
    return com_result("IPlugView::canResize", check(core_, handle_).plugin().slot(&ShimCallbacks::gui_can_resize),
                      abi::kResultFalse, [&](const Call& call) {
        return call.table->gui_can_resize(handle_) ? abi::kResultOk : abi::kResultFalse;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ShimView::checkSizeConstraint(abi::ViewRect* rect) noexcept {
    return com_result("IPlugView::checkSizeConstraint",
                      check(core_, handle_).args(rect).plugin().slot(&ShimCallbacks::gui_check_size_constraint),
                      abi::kResultOk, [&](const Call& call) {
        const std::int64_t w = std::int64_t{rect->right} - rect->left;
        const std::int64_t h = std::int64_t{rect->bottom} - rect->top;
        // Empty, inverted or oversized rects go back unchanged, and the plug-in is not asked.
        if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
            return abi::kResultOk;
        }
        auto width = static_cast<std::uint32_t>(w);
        auto height = static_cast<std::uint32_t>(h);
        // Width and height go in as the host's proposal and come back as what the plug-in accepts.
        call.table->gui_check_size_constraint(handle_, &width, &height);
        // The top left corner stays put and the far edges move: left 5 with a width raised from 20
        // to 100 gives right 105.
        const std::int64_t right = std::int64_t{rect->left} + width;
        const std::int64_t bottom = std::int64_t{rect->top} + height;
        // Both edges are written or neither. With left 2147483600 and width 100 the sum 2147483700
        // exceeds the int32 maximum of 2147483647, so the rect keeps its old values.
        if (width <= 0x7FFFFFFFu && height <= 0x7FFFFFFFu && right <= 0x7FFFFFFF && bottom <= 0x7FFFFFFF) {
            rect->right = static_cast<abi::int32>(right);
            rect->bottom = static_cast<abi::int32>(bottom);
        }
        return abi::kResultOk;
    });
}

// The downcast is valid only for a facet that is the base part of a ShimView, so a ScaleFacet must
// not be created on its own.
ShimView& ScaleFacet::view() noexcept { return *static_cast<ShimView*>(this); }

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ScaleFacet::setContentScaleFactor(ScaleFactor factor) noexcept {
    ShimView& v = view();
    return com_result("IPlugViewContentScaleSupport::setContentScaleFactor",
                      check(v.core_, v.handle_).plugin().slot(&ShimCallbacks::gui_set_content_scale),
                      abi::kResultFalse, [&](const Call& call) {
        call.table->gui_set_content_scale(call.handle, static_cast<double>(factor));
        return abi::kResultOk;
    });
}

// Carries a plug-in's resize request to the host. It is true only if the frame accepts; an unknown
// handle, no current view or no frame gives false.
bool resize_view(ShimHandle handle, std::int32_t width, std::int32_t height) noexcept {
    InstanceCore* c = registry_find(handle);
    if (c == nullptr || c->view == nullptr) {
        return false;
    }
    ShimView* view = c->view;
    abi::IPlugFrame* frame = view->frame();
    if (frame == nullptr) {
        return false;
    }
    // The rect starts at the origin, so width and height serve directly as right and bottom.
    abi::ViewRect rect{0, 0, width, height};
    return abi::is_ok(frame->resizeView(view, &rect));
}

}  // namespace orvel::vst3::shim
