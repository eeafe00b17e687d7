#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace ossaline::gui {

// Ctrl+C, SIGTERM and SIGHUP (the terminal the window was started from was closed) end the window program
// as closing its window does, from its event loop: a running copy is cancelled first, so no partial file is
// left. Without a pipe for the signals they end the program as they did. One at a time.
class EndOnSignals : public QObject {
public:
    explicit EndOnSignals(std::function<void()> end);
    ~EndOnSignals() override;
    EndOnSignals(const EndOnSignals&) = delete;
    EndOnSignals& operator=(const EndOnSignals&) = delete;

private:
    std::function<void()> end_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace ossaline::gui
