/*
 * Flashes a window's task bar button when the long-join clock says a box follows a long join and
 * no window of this process is in front.
 */
#include "gui_win32/join_end_attention.h"

namespace ossaline::win32 {

namespace {

bool OursInForeground() {
    DWORD process = 0;
    HWND foreground = ::GetForegroundWindow();
    return foreground && ::GetWindowThreadProcessId(foreground, &process) && process == ::GetCurrentProcessId();
}

} // namespace

bool JoinEndAttention::boxShowing(HWND window) {
    // The clock is asked first, so it is told of the box even for a null window or one of ours in
    // front.
    if (!clock_.boxShowing() || !window || OursInForeground()) {
        return false;
    }
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = window;
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    ::FlashWindowEx(&flash);
    return true;
}

} // namespace ossaline::win32
