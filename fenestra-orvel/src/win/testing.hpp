#pragma once
// Seams for the shell's own tests: a replaceable multimedia-timer start and the
// drop target of a window.

#include "fenestra-orvel/src/win/window_state.hpp"

namespace fenestra::testing {

// Null restores timeSetEvent.
void set_multimedia_timer_start(detail::MultimediaTimerStart start);

// The window's registered drop target (a new reference), or null.
win32::ComRef<IDropTarget> drop_target_of(HWND hwnd);

}  // namespace fenestra::testing
