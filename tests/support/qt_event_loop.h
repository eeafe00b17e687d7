#pragma once

// A Qt event loop for tests that wait on the mount-table watcher.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace ossaline::testing {

inline QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "ossaline_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// Runs the event loop until done() or the limit; the limit only stops a test that would otherwise hang.
inline void PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QTimer tick;
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

} // namespace ossaline::testing
