#pragma once

#include <windows.h>

namespace ossaline::win32 {

// Hands one message on, with the keyboard of its top-level window (Tab, arrows, Enter, Escape) as in a dialog.
void DispatchUserInterfaceMessage(MSG& message);

// Processes the messages that are waiting, then returns. A request to quit is left for the main loop.
void ProcessWaitingMessages();

} // namespace ossaline::win32
