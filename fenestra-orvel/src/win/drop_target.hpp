#pragma once
// The OLE drop target of a shell window: file drags become Drag* mouse events.
// Dropped paths are only reported to the handler.

#include <atomic>
#include <memory>

#include "fenestra-orvel/src/wrappers/win32/win32.hpp"
#include "fenestra/events.hpp"

namespace fenestra {

namespace detail {
struct WindowData;
struct WindowState;
}  // namespace detail

class DropTarget final : public IDropTarget {
public:
    explicit DropTarget(std::weak_ptr<detail::WindowData> window);
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD key_state, POINTL point,
                                        DWORD* effect) noexcept override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD key_state, POINTL point, DWORD* effect) noexcept override;
    HRESULT STDMETHODCALLTYPE DragLeave() noexcept override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) noexcept override;

    // CF_HDROP files of the data object (DropData none when it has none);
    // replaces the stored data.
    void read_drop_data(IDataObject* data);
    // The handler's answer as an OLE drop effect; none while the handler is busy.
    DWORD send_event(detail::WindowState& state, const ShellEvent& event);

private:
    ~DropTarget() = default;

    // The window's state while it lives and is not being destroyed.
    std::shared_ptr<detail::WindowData> window() const;
    void update(detail::WindowState& state, DWORD key_state, POINTL point);
    HRESULT enter_or_drop(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect, bool drop);

    std::atomic<ULONG> references_{1};
    std::weak_ptr<detail::WindowData> window_;
    Point position_;
    Modifiers modifiers_ = Modifiers::None;
    DropData data_;
    bool data_in_use_ = false;
};

}  // namespace fenestra
