// The window program: composes the real services of the system (or the declared demo drives) with the
// window model and its Qt view.

#include "app/form1.h"
#include "gui/form1_view.h"
#include "gui/qt_user_interface.h"
#include "platform/platform_choice.h"

#ifdef _WIN32
#include "gui/volume_change_filter.h"
#else
#include "gui/end_on_signals.h"
#include "platform/linux/mount_table_watcher.h"
#endif

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <memory>

namespace {

// --help and --version are answered on the terminal before the window's application object exists,
// so they need no display. Qt's own options (-platform, -style, ...) are not known to the parser yet; read as
// long options they stay whole words, so "-reverse" is not taken for -v and the rest.
bool AnsweredOnTheTerminal(int argc, char** argv, QCommandLineParser& parser, const QCommandLineOption& help,
                           const QCommandLineOption& version) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    parser.parse(arguments);
    if (!parser.isSet(help) && !parser.isSet(version)) {
        return false;
    }
    const QCoreApplication terminal(argc, argv);
    const QString text = parser.isSet(help) ? parser.helpText()
                                            : QCoreApplication::applicationName() + QLatin1Char(' ') +
                                                  QCoreApplication::applicationVersion() + QLatin1Char('\n');
    std::fputs(qPrintable(text), stdout);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace ossaline;
    QApplication::setApplicationName(QStringLiteral("Ossaline"));
    QApplication::setApplicationVersion(QStringLiteral(OSSALINE_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Joins the contents of several USB drives onto target drives."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    if (AnsweredOnTheTerminal(argc, argv, parser, help, version)) {
        return 0;
    }

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(OSSALINE_APP_ID));
    parser.process(app);

    gui::QtUserInterface ui;
    std::unique_ptr<PlatformChoice> choice;
    try {
        choice = std::make_unique<PlatformChoice>(ui);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ossaline: %s\n", failure.what());
        return 2;
    }
    Form1 form(choice->platform());
    gui::Form1View view(form);
    ui.setWindow(&view);
    ui.setPointerPictureHandler([&view](const QCursor& cursor) { view.setHandCursor(cursor); });
    view.setCloseHandler([&ui] { ui.endProcess(); });
#ifndef _WIN32
    const gui::EndOnSignals endOnSignals([&ui] { ui.endProcess(); });
#endif
    form.setObserver(&view);
    form.Form_Load();

#ifdef _WIN32
    // Windows tells the window itself when a drive arrives or leaves.
    gui::VolumeChangeFilter volumeChanges([&form](int deviceType) { form.SysInfo1_DeviceChange(deviceType); });
    if (choice->realDrives()) {
        app.installNativeEventFilter(&volumeChanges);
    }
#else
    std::unique_ptr<MountTableWatcher> watcher;
    if (choice->realDrives()) {
        try {
            watcher = std::make_unique<MountTableWatcher>([&form] { form.SysInfo1_DeviceChange(kVolumeDeviceType); });
        } catch (const PlatformError& failure) {
            std::fprintf(stderr, "ossaline: drives plugged in later will not be listed by themselves: %s\n",
                         failure.what());
        }
    }
#endif

    view.show();
    return QApplication::exec();
}
