/*
 * Routes messages through dialog keyboard handling for top-level windows that ask for it, and
 * drains the waiting queue for code that must keep the window alive.
 */
#include "gui_win32/message_loop.h"

namespace ossaline::win32 {

void DispatchUserInterfaceMessage(MSG& message) {
    HWND root = message.hwnd ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    // Only roots with WS_EX_CONTROLPARENT get dialog keys; other windows get plain translation and
    // dispatch.
    if (root && (::GetWindowLongPtrW(root, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) && ::IsDialogMessageW(root, &message)) {
        return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

void ProcessWaitingMessages() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Posted again so the main GetMessageW loop also sees the quit and ends.
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        DispatchUserInterfaceMessage(message);
    }
}

} // namespace ossaline::win32
