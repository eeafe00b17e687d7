// Telling a user who looks elsewhere that a long join has ended: when, and the desktop notification on
// a private session bus with a stand-in notification server.

#include "gui/join_end_notice.h"

#include "support/temporary_folder.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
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
    std::vector<QDBusMessage> calls;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.push_back(message);
        connection.send(message.createReply(QVariant::fromValue(1U)));
        return true;
    }
};

// A session bus of the test's own, announced to the process; stopped with the test.
class PrivateSessionBus {
public:
    // Empty when it runs, else why not.
    QString start() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            return QStringLiteral("dbus-daemon is not installed");
        }
        process_.start(daemon,
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!process_.waitForStarted() || !process_.waitForReadyRead(5000)) {
            return QStringLiteral("dbus-daemon did not start");
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", process_.readLine().trimmed());
        return {};
    }
    ~PrivateSessionBus() {
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

TEST(JoinEndNoticeTest, ALongJoinEndingInTheBackgroundAsksForAttentionAndNotifiesOnce) {
    PrivateSessionBus bus;
    if (const QString reason = bus.start(); !reason.isEmpty()) {
        GTEST_SKIP() << reason.toStdString();
    }
    QDBusConnection connection = QDBusConnection::sessionBus();
    ASSERT_TRUE(connection.isConnected());
    NotificationServer server;
    ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.ossaline.Ossaline"));

    QWidget window; // never shown, so no window of the program is active
    JoinEndNotice notice(&window, 0ms);
    notice.joinStarted();
    EXPECT_TRUE(notice.joinEnded());
    EXPECT_FALSE(notice.joinEnded()) << "told twice for one join";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.calls.empty(); }, 5000));
    const QList<QVariant> arguments = server.calls.front().arguments();
    ASSERT_EQ(arguments.size(), 8);
    EXPECT_EQ(server.calls.front().member(), QStringLiteral("Notify"));
    EXPECT_EQ(arguments[0].toString(), QApplication::applicationName());
    EXPECT_EQ(arguments[2].toString(), QStringLiteral("ossaline"));
    EXPECT_EQ(arguments[3].toString(), QApplication::applicationName());
    EXPECT_EQ(arguments[4].toString(), QStringLiteral("Joining has ended."));
    QTest::qWait(100);
    EXPECT_EQ(server.calls.size(), 1U);
}

TEST(JoinEndNoticeTest, AShortJoinOrOneTheUserWatchedTellsNothing) {
    QWidget window;
    JoinEndNotice slow(&window, 1h);
    slow.joinStarted();
    EXPECT_FALSE(slow.joinEnded());

    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    JoinEndNotice watched(&window, 0ms);
    watched.joinStarted();
    EXPECT_FALSE(watched.joinEnded());

    JoinEndNotice neverStarted(nullptr, 0ms);
    window.hide();
    EXPECT_FALSE(neverStarted.joinEnded());
}

TEST(DesktopNotificationTest, WithoutASessionBusNothingHappensAndNothingIsPrinted) {
    testing::TemporaryFolder runtime;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", runtime.path().c_str());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SendDesktopNotification(QStringLiteral("Ossaline"), QStringLiteral("text")));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QByteArray(runtime.path().c_str()) + "/gone");
    EXPECT_FALSE(SendDesktopNotification(QStringLiteral("Ossaline"), QStringLiteral("text")));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace ossaline::gui
