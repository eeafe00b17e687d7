#pragma once

#include "app/long_join_clock.h"

#include <QString>
#include <QWidget>

#include <chrono>

namespace ossaline::gui {

// Tells a user who is looking elsewhere that a long join has ended or waits for them: when a box
// follows a long join and none of the program's windows is active, the window asks for attention and a
// desktop notification carries the box's text.
class JoinEndNotice {
public:
    static constexpr std::chrono::milliseconds kLongJoin = LongJoinClock::kLongJoin;

    explicit JoinEndNotice(std::chrono::milliseconds longJoin = kLongJoin)
        : clock_(longJoin) {}

    // A copy starts; the first one since the last box starts the clock.
    void copyStarting() { clock_.copyStarting(); }
    // A box is about to be shown over window; true when the user was told. The clock stops either way.
    bool boxShowing(QWidget* window, const QString& title, const QString& text);

private:
    LongJoinClock clock_;
};

// Shows a notification through org.freedesktop.Notifications on the session bus. Without a session bus
// nothing happens and nothing is printed; false then.
bool SendDesktopNotification(const QString& summary, const QString& body);

} // namespace ossaline::gui
