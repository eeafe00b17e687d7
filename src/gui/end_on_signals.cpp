/*
 * Turns SIGINT, SIGTERM and SIGHUP into a call of the end callback from the Qt event loop. The
 * signal handler writes one byte to a pipe, and a QSocketNotifier watching the pipe's read end
 * drains it and calls end_. The pipe is a file-level global, so the handler and the notifier serve
 * a single instance.
 */
#include "gui/end_on_signals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace ossaline::gui {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int signalPipe[2] = {-1, -1};

// Only a write is safe in a signal handler: the event loop does the rest.
void onSignal(int) {
    // errno is restored so that a failing write does not change it for the interrupted code.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

EndOnSignals::EndOnSignals(std::function<void()> end)
    : end_(std::move(end)) {
    // Without a pipe no handler is installed, and the signals keep their earlier disposition.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Every waiting byte is read, so a burst of signals leads to one call of end_ per wakeup.
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        end_();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Blocking calls that the signal interrupts resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) {
        ::sigaction(number, &action, nullptr);
    }
}

EndOnSignals::~EndOnSignals() {
    if (!notifier_) {
        return;
    }
    for (const int number : kSignals) {
        // The default dispositions come back before the pipe closes, so no handler writes to a
        // closed descriptor.
        std::signal(number, SIG_DFL);
    }
    notifier_.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

} // namespace ossaline::gui
