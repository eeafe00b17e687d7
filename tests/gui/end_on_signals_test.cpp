/*
 * Checks that an EndOnSignals object turns SIGINT, SIGTERM and SIGHUP into a single call of its
 * callback. The call must come later from the Qt event loop, never from inside the signal handler,
 * and destroying the object must restore the default disposition.
 */
#include "gui/end_on_signals.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace ossaline::gui {
namespace {

TEST(EndOnSignalsTest, CtrlCSigtermAndAClosedTerminalEndTheProgramFromItsEventLoop) {
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        int ends = 0;
        {
            const EndOnSignals endOnSignals([&] { ++ends; });
            ::raise(number); // would end the test program without the handler
            EXPECT_EQ(ends, 0) << "never from inside the signal handler";
            QElapsedTimer waited;
            waited.start();
            // Pumps events in waits of up to 50 ms, for at most five seconds, until the callback
            // has run.
            while (ends == 0 && waited.elapsed() < 5000) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
        }
        EXPECT_EQ(ends, 1);
        struct sigaction now {};
        ::sigaction(number, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "given back";
    }
}

} // namespace
} // namespace ossaline::gui
