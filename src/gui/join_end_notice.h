#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>

namespace ossaline::gui {

// Tells a user who is looking elsewhere that a long join has ended: the window asks for attention and,
// where the desktop offers it, a notification says so.
class JoinEndNotice {
public:
    static constexpr std::chrono::milliseconds kLongJoin = std::chrono::seconds(5);

    explicit JoinEndNotice(QWidget* window, std::chrono::milliseconds longJoin = kLongJoin)
        : window_(window)
        , longJoin_(longJoin) {}

    void joinStarted() { clock_.start(); }
    // Tells the user when the join that started last took at least the long-join time and none of the
    // program's windows is active; true then. Later calls, until the next start, tell nothing.
    bool joinEnded();

private:
    QPointer<QWidget> window_;
    std::chrono::milliseconds longJoin_;
    QElapsedTimer clock_;
};

// Shows a notification through org.freedesktop.Notifications on the session bus. Without a session bus
// nothing happens and nothing is printed; false then.
bool SendDesktopNotification(const QString& summary, const QString& body);

} // namespace ossaline::gui
