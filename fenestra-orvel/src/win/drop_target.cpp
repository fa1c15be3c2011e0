#include "fenestra-orvel/src/win/drop_target.hpp"

#include <vector>

#include "fenestra-orvel/src/report.hpp"
#include "fenestra-orvel/src/win/window_state.hpp"
#include "fenestra-orvel/src/wrappers/win32/com.hpp"
#include "fenestra/error.hpp"
#include "fenestra/utf.hpp"

namespace fenestra {

namespace {

void set_effect(DWORD* effect, DWORD value) {
    if (effect != nullptr) {
        *effect = value;
    }
}

}  // namespace

DropTarget::DropTarget(std::weak_ptr<detail::WindowData> window) : window_(std::move(window)) {}

HRESULT STDMETHODCALLTYPE DropTarget::QueryInterface(REFIID riid, void** object) noexcept {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
        *object = static_cast<IDropTarget*>(this);
        // COM rule: a pointer handed out carries its own reference, which the receiver gives back
        // through Release.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DropTarget::AddRef() noexcept {
    // Relaxed order is enough, since the caller already holds a reference and no other data
    // depends on this step.
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG STDMETHODCALLTYPE DropTarget::Release() noexcept {
    // fetch_sub returns the old count, so an old count of 1 leaves 0 and leads to the delete.
    // Acquire-release order makes other threads' earlier writes visible before destruction.
    const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

std::shared_ptr<detail::WindowData> DropTarget::window() const {
    std::shared_ptr<detail::WindowData> data = window_.lock();
    // A window being torn down counts as gone, so late callbacks fail instead of reaching its
    // handler.
    if (!data || !data->state || data->destroyed) {
        return nullptr;
    }
    return data;
}

void DropTarget::read_drop_data(IDataObject* data) {
    if (data_in_use_) {
        fail("drop data is already in use");
    }
    data_in_use_ = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{data_in_use_};

    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    win32::StgMedium medium;
    if (FAILED(medium.get_data(data, &format)) || medium.medium().tymed != TYMED_HGLOBAL ||
        medium.medium().hGlobal == nullptr) {
        data_ = DropData::none();
        return;
    }
    auto drop = static_cast<HDROP>(medium.medium().hGlobal);
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    if (count == 0) {
        data_ = DropData::none();
        return;
    }
    std::vector<std::string> paths;
    paths.reserve(count);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::vector<wchar_t> name(static_cast<std::size_t>(length) + 1, L'\0');
        const UINT copied = DragQueryFileW(drop, i, name.data(), length + 1);
        if (copied == 0) {
            continue;  // an empty name (a file list with no files counts one on some systems)
        }
        paths.push_back(
            utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), copied)));
    }
    data_ = paths.empty() ? DropData::none() : DropData::with_files(std::move(paths));
}

void DropTarget::update(detail::WindowState& state, DWORD key_state, POINTL point) {
    modifiers_ = state.keyboard->mouse_modifiers(key_state);
    // OLE passes screen pixels. After the shift to client pixels, dividing by the scale gives
    // logical ones: client x 300 at scale 1.5 becomes 200.
    POINT client{point.x, point.y};
    ScreenToClient(state.hwnd, &client);
    const double recip = 1.0 / state.scale;
    position_ = Point{client.x * recip, client.y * recip};
}

DWORD DropTarget::send_event(detail::WindowState& state, const ShellEvent& event) {
    const std::optional<EventStatus> status = state.send(event);
    return status ? drop_effect_word(*status) : DROPEFFECT_NONE;
}

HRESULT DropTarget::enter_or_drop(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect, bool drop) {
    const auto window = this->window();
    if (!window) {
        set_effect(effect, DROPEFFECT_NONE);
        return E_UNEXPECTED;
    }
    if (data == nullptr || effect == nullptr) {
        set_effect(effect, DROPEFFECT_NONE);
        return E_INVALIDARG;
    }
    detail::WindowState& state = *window->state;
    // Both calls must come before the event is built, as it copies position_, modifiers_ and
    // data_.
    update(state, key_state, point);
    read_drop_data(data);
    const ShellEvent event = drop ? ShellEvent{MouseEvent{mouse::DragDropped{position_, modifiers_, data_}}}
                                  : ShellEvent{MouseEvent{mouse::DragEntered{position_, modifiers_, data_}}};
    *effect = send_event(state, event);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragEnter(IDataObject* data, DWORD key_state, POINTL point,
                                                DWORD* effect) noexcept {
    // The method is noexcept, so an exception that got past this block would end the process.
    try {
        return enter_or_drop(data, key_state, point, effect, false);
    } catch (...) {
        report_failure("IDropTarget::DragEnter", std::current_exception());
        set_effect(effect, DROPEFFECT_NONE);
        return E_UNEXPECTED;
    }
}

HRESULT STDMETHODCALLTYPE DropTarget::DragOver(DWORD key_state, POINTL point, DWORD* effect) noexcept {
    try {
        const auto window = this->window();
        if (!window) {
            set_effect(effect, DROPEFFECT_NONE);
            return E_UNEXPECTED;
        }
        if (effect == nullptr) {
            return E_INVALIDARG;
        }
        detail::WindowState& state = *window->state;
        update(state, key_state, point);
        *effect = send_event(state, ShellEvent{MouseEvent{mouse::DragMoved{position_, modifiers_, data_}}});
        return S_OK;
    } catch (...) {
        report_failure("IDropTarget::DragOver", std::current_exception());
        set_effect(effect, DROPEFFECT_NONE);
        return E_UNEXPECTED;
    }
}

HRESULT STDMETHODCALLTYPE DropTarget::DragLeave() noexcept {
    try {
        const auto window = this->window();
        if (!window) {
            return E_UNEXPECTED;
        }
        // The effect is dropped, as DragLeave has no way to return one. data_ stays as it is until
        // the next DragEnter or Drop replaces it.
        send_event(*window->state, ShellEvent{MouseEvent{mouse::DragLeft{}}});
        return S_OK;
    } catch (...) {
        report_failure("IDropTarget::DragLeave", std::current_exception());
        return E_UNEXPECTED;
    }
}

HRESULT STDMETHODCALLTYPE DropTarget::Drop(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) noexcept {
    try {
        return enter_or_drop(data, key_state, point, effect, true);
    } catch (...) {
        report_failure("IDropTarget::Drop", std::current_exception());
        set_effect(effect, DROPEFFECT_NONE);
        return E_UNEXPECTED;
    }
}

}  // namespace fenestra
