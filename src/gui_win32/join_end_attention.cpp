#include "gui_win32/join_end_attention.h"

namespace ossaline::win32 {

namespace {

bool OursInForeground() {
    DWORD process = 0;
    HWND foreground = ::GetForegroundWindow();
    return foreground && ::GetWindowThreadProcessId(foreground, &process) && process == ::GetCurrentProcessId();
}

} // namespace

void JoinEndAttention::copyStarting() {
    if (!started_) {
        started_ = std::chrono::steady_clock::now();
    }
}

bool JoinEndAttention::boxShowing(HWND window) {
    const auto started = started_;
    started_.reset();
    if (!window || !started || std::chrono::steady_clock::now() - *started < longJoin_ || OursInForeground()) {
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
