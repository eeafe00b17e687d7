#include "platform/windows/console_events.h"

#include <windows.h>

namespace ossaline::windows {

namespace {

std::atomic<std::atomic<bool>*> stopFlag{nullptr};
// Set once the session ends: the run has stopped and the process may go.
HANDLE finished = nullptr;

// The system gives a handler of these events 5 seconds (closing) or more before it ends the process anyway.
constexpr DWORD kEndingWaitMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    return ConsoleSession::stopFor(event) ? TRUE : FALSE;
}

} // namespace

bool ConsoleSession::stopFor(unsigned long event) {
    if (std::atomic<bool>* stop = stopFlag.load()) {
        *stop = true;
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        ::WaitForSingleObject(finished, kEndingWaitMs);
    }
    return true;
}

ConsoleSession::ConsoleSession(std::atomic<bool>& stop)
    : outputCodePage_(::GetConsoleOutputCP()) {
    stopFlag = &stop;
    finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleOutputCP(CP_UTF8);
}

ConsoleSession::~ConsoleSession() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    stopFlag = nullptr;
    if (outputCodePage_ != 0) {
        ::SetConsoleOutputCP(outputCodePage_);
    }
    ::SetEvent(finished);
}

void ConsoleSession::catchStops() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

} // namespace ossaline::windows
