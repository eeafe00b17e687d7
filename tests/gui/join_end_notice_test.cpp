// Telling a user who looks elsewhere that a long join has ended: when, and the desktop notification on
// a private session bus with a stand-in notification server.

#include "gui/join_end_notice.h"
#include "gui/qt_user_interface.h"

#include "support/temporary_folder.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace ossaline::gui {
namespace {

using namespace std::chrono_literals;

// Answers Notify on the session bus and keeps the calls.
class NotificationServer : public QDBusVirtualObject {
public:
    // Holds every message that reaches the registered path, in arrival order; the tests read the
    // Notify calls from here.
    std::vector<QDBusMessage> calls;

    // No introspection data is needed, since callers send Notify without asking for it first.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.push_back(message);
        // Notify's reply is the new notification's id, an unsigned 32-bit integer; answering keeps
        // the caller from waiting for a timeout.
        connection.send(message.createReply(QVariant::fromValue(1U)));
        // Returning true tells Qt the message was handled.
        return true;
    }
};

// A session bus of the test's own, announced to the process; stopped with the test.
class PrivateSessionBus {
public:
    // Empty when it runs, else why not.
    QString start() {
        // Without dbus-daemon on the PATH, the test is skipped rather than failed.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            return QStringLiteral("dbus-daemon is not installed");
        }
        process_.start(daemon,
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // --print-address makes the daemon write its address as its first output line; waiting up
        // to 5000 ms for output makes sure the line is there to read.
        if (!process_.waitForStarted() || !process_.waitForReadyRead(5000)) {
            return QStringLiteral("dbus-daemon did not start");
        }
        // The address goes into the environment, so the QDBusConnection::sessionBus() calls that
        // follow connect to this daemon.
        qputenv("DBUS_SESSION_BUS_ADDRESS", process_.readLine().trimmed());
        return {};
    }
    ~PrivateSessionBus() {
        // Killing and then waiting ensures no daemon outlives the test.
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

// The notification server on a private session bus, registered for the test's lifetime.
class NotificationBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString reason = bus.start(); !reason.isEmpty()) {
            GTEST_SKIP() << reason.toStdString();
        }
        QDBusConnection connection = QDBusConnection::sessionBus();
        ASSERT_TRUE(connection.isConnected());
        // The server takes the standard notifications object path and service name on the private
        // bus, so notifications sent by the code under test reach it.
        ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
        // This name is sent as the desktop-entry hint, which is checked below.
        QGuiApplication::setDesktopFileName(QStringLiteral("example.ossaline.Ossaline"));
    }

    PrivateSessionBus bus;
    NotificationServer server;
};

TEST_F(NotificationBus, TheBoxAfterALongJoinInTheBackgroundAsksForAttentionAndNotifiesOnce) {
    QWidget window; // never shown, so no window of the program is active
    // The zero duration lets even these instant joins count for a notice.
    QtUserInterface ui(0ms);
    ui.setWindow(&window);
    ui.runWithProgress("E:\\ -> F:\\", [](const CopyProgressCallback&) {});
    ui.runWithProgress("G:\\ -> F:\\", [](const CopyProgressCallback&) {});
    for (const char* text : {"Done.", "A second box after no copy"}) {
        // The zero timer fires inside the message box's modal loop and presses OK, so showMessage
        // returns without a user.
        QTimer::singleShot(0, &window, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->button(QMessageBox::Ok)->click();
            }
        });
        ui.showMessage("Ossaline", text, MessageIcon::None);
    }

    // Waits up to five seconds for the first call, then 100 ms more, so a second call would be
    // counted if one were sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.calls.empty(); }, 5000));
    QTest::qWait(100);
    ASSERT_EQ(server.calls.size(), 1U);
    const QDBusMessage& call = server.calls.front();
    EXPECT_EQ(call.member(), QStringLiteral("Notify"));
    const QList<QVariant> arguments = call.arguments();
    // Notify takes eight arguments: application name, replaced id, icon, summary, body, actions,
    // hints and timeout. Index 2 is therefore the icon, 3 the title and 4 the text of the first
    // box only.
    ASSERT_EQ(arguments.size(), 8);
    EXPECT_EQ(arguments[0].toString(), QApplication::applicationName());
    EXPECT_EQ(arguments[2].toString(), QStringLiteral("ossaline"));
    EXPECT_EQ(arguments[3].toString(), QStringLiteral("Ossaline"));
    EXPECT_EQ(arguments[4].toString(), QStringLiteral("Done."));
    const QVariantMap hints = qdbus_cast<QVariantMap>(arguments[6]);
    EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("example.ossaline.Ossaline"));
}

TEST(JoinEndNoticeTest, AShortJoinOrOneTheUserWatchedTellsNothing) {
    QWidget window;
    // With an hour's threshold, a join that has just started is not long, so no notice is given.
    JoinEndNotice slow(1h);
    slow.copyStarting();
    EXPECT_FALSE(slow.boxShowing(&window, "Ossaline", "Done."));

    JoinEndNotice noCopy(0ms);
    // No copy has started, so the box tells nothing.
    EXPECT_FALSE(noCopy.boxShowing(&window, "Ossaline", "Done."));

    window.show();
    QApplication::setActiveWindow(&window);
    // The window is shown and active, so the user watched the join and nothing is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    JoinEndNotice watched(0ms);
    watched.copyStarting();
    EXPECT_FALSE(watched.boxShowing(&window, "Ossaline", "Done."));
}

TEST(DesktopNotificationTest, WithoutASessionBusNothingHappensAndNothingIsPrinted) {
    testing::TemporaryFolder runtime;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // XDG_RUNTIME_DIR points at an empty folder, so no default session bus socket can be found
    // there.
    qputenv("XDG_RUNTIME_DIR", runtime.path().c_str());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SendDesktopNotification(QStringLiteral("Ossaline"), QStringLiteral("text")));
    // The second attempt uses an address naming a socket that does not exist.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QByteArray(runtime.path().c_str()) + "/gone");
    EXPECT_FALSE(SendDesktopNotification(QStringLiteral("Ossaline"), QStringLiteral("text")));
    // Both failures must leave stderr empty.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace ossaline::gui
