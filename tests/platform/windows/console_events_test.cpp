// ossaline-cli's console session: a stop event asks the run to stop instead of ending the process, and the
// console's code page comes back as it was.

#include "platform/windows/console_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include <windows.h>

namespace ossaline {
namespace {

TEST(ConsoleSession, CtrlBreakAsksTheRunToStopAndTheCodePageComesBack) {
    std::atomic<bool> stop{false};
    const UINT before = ::GetConsoleOutputCP();
    {
        windows::ConsoleSession session(stop);
        if (before != 0) {
            EXPECT_EQ(::GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
        }
        session.catchStops();
        // Without the handler, Ctrl+Break ends this process here.
        if (::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
            for (int wait = 0; wait < 250 && !stop; ++wait) {
                ::Sleep(20);
            }
            EXPECT_TRUE(stop);
        }
    }
    EXPECT_EQ(::GetConsoleOutputCP(), before);
}

// The system ends the process as soon as the handler of closing, logoff or shutdown returns: it returns only
// once the session is over, so the run has stopped cleanly first.
TEST(ConsoleSession, ClosingTheConsoleWaitsForTheRunToStop) {
    for (const DWORD event :
         {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        SCOPED_TRACE(event);
        std::atomic<bool> stop{false};
        std::atomic<bool> returned{false};
        auto session = std::make_unique<windows::ConsoleSession>(stop);
        std::thread handler([&] { returned = windows::ConsoleSession::stopFor(event); });
        for (int wait = 0; wait < 250 && !stop; ++wait) {
            ::Sleep(20);
        }
        EXPECT_TRUE(stop);
        const bool ending = event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT;
        if (ending) {
            ::Sleep(200);
            EXPECT_FALSE(returned) << "returned while the run still went on";
        }
        session.reset();
        handler.join();
        EXPECT_TRUE(returned);
    }
}

} // namespace
} // namespace ossaline
