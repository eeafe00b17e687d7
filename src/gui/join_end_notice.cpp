#include "gui/join_end_notice.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QGuiApplication>
#include <QVariantMap>

namespace ossaline::gui {

namespace {

// Where the session bus would be. Asked first so that a machine without one does not start a bus
// daemon of its own (autolaunch) just for a notification.
bool SessionBusAnnounced() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

bool JoinEndNotice::boxShowing(QWidget* window, const QString& title, const QString& text) {
    if (!clock_.boxShowing() || QApplication::activeWindow() != nullptr) {
        return false;
    }
    if (window) {
        QApplication::alert(window);
    }
    SendDesktopNotification(title, text);
    return true;
}

bool SendDesktopNotification(const QString& summary, const QString& body) {
    if (!SessionBusAnnounced()) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    if (!QGuiApplication::desktopFileName().isEmpty()) {
        hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    }
    // app name, id to replace (none), icon, summary, body, actions, hints, timeout (the server's).
    call << QApplication::applicationName() << 0U << QStringLiteral("ossaline") << summary << body << QStringList()
         << hints << -1;
    // The answer is not awaited: a desktop without a notification server is no failure.
    return bus.send(call);
}

} // namespace ossaline::gui
