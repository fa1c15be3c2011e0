/*
 * Passes a timer start on to the shell, and looks up a window's drop target, answering an empty
 * reference when its data, state or target is absent.
 */
#include "fenestra-orvel/src/win/testing.hpp"

#include "fenestra-orvel/src/win/drop_target.hpp"

namespace fenestra {

namespace testing {

void set_multimedia_timer_start(detail::MultimediaTimerStart start) { detail::set_multimedia_timer_start(start); }

win32::ComRef<IDropTarget> drop_target_of(HWND hwnd) {
    const auto data = detail::window_data(hwnd);
    if (!data || !data->state || !data->state->drop_target) {
        return {};
    }
    return win32::ComRef<IDropTarget>::share(data->state->drop_target.get());
}

}  // namespace testing
}  // namespace fenestra
