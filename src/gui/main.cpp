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
#include <optional>

namespace {

// The options QApplication takes out of the arguments itself (Qt's own, and those of its X11 platform).
// Known here, so a mistyped option is told apart from them before anything needs a display, and listed
// by --help-all.
struct ToolkitOption {
    const char* name;
    const char* valueName; // nullptr: the option takes no value
    const char* description;
};
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", "platformName[:options]", "Platform plugin of the window toolkit (xcb, wayland, offscreen, ...)."},
    {"platformpluginpath", "path", "Path to the platform plugins."},
    {"platformtheme", "theme", "Platform theme."},
    {"plugin", "plugin", "Additional plugins to load, can be given several times."},
    {"qwindowgeometry", "geometry", "Geometry of the main window, like 100x100+50+50."},
    {"qwindowicon", "icon", "Default window icon."},
    {"qwindowtitle", "title", "Title of the first window."},
    {"reverse", nullptr, "Lays the window out from right to left."},
    {"session", "session", "Restores the program from an earlier session."},
    {"style", "style", "Widget style (Fusion, ...)."},
    {"stylesheet", "file", "Style sheet applied to the window."},
    {"widgetcount", nullptr, "Prints the number of widgets left at the end."},
    {"qmljsdebugger", "arguments", "Enables the QML debugger."},
    {"testability", nullptr, "Loads the testability library."},
    {"display", "display", "X11 display name, overrides $DISPLAY."},
    {"name", "name", "X11 instance name."},
    {"visual", "id", "ID of the X11 visual to use."},
    {"geometry", "geometry", "Same as -qwindowgeometry on X11."},
    {"icon", "icon", "Same as -qwindowicon on X11."},
    {"title", "title", "Same as -qwindowtitle on X11."},
    {"nograb", nullptr, "Never grabs the mouse (for debuggers)."},
    {"dograb", nullptr, "Grabs the mouse even in a debugger."},
    {"sync", nullptr, "Runs X11 requests synchronously (debugging)."},
};

void AddOptions(QCommandLineParser& parser, bool toolkitShown) {
    parser.setApplicationDescription(QStringLiteral("Joins the contents of several USB drives onto target drives."));
    // Qt's options are single-dash words: read as long options "-reverse" is not taken for -r, -e and the rest.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    for (const ToolkitOption& toolkit : kToolkitOptions) {
        QCommandLineOption option(QString::fromLatin1(toolkit.name), QString::fromLatin1(toolkit.description));
        if (toolkit.valueName) {
            option.setValueName(QString::fromLatin1(toolkit.valueName));
        }
        if (!toolkitShown) {
            option.setFlags(QCommandLineOption::HiddenFromHelp);
        }
        parser.addOption(option);
    }
}

// Help, version and bad usage are answered on the terminal before the window's application object exists,
// so they need no display. Returns the exit status then; nullopt when the window is to open.
std::optional<int> AnsweredOnTheTerminal(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    AddOptions(parser, false);
    const bool understood = parser.parse(arguments);
    const bool helpAll = understood && parser.isSet(QStringLiteral("help-all"));
    const bool help = understood && parser.isSet(QStringLiteral("help"));
    const bool version = understood && parser.isSet(QStringLiteral("version"));
    if (understood && !helpAll && !help && !version) {
        return std::nullopt;
    }
    const QCoreApplication terminal(argc, argv); // names the program in the usage
    if (!understood) {
        std::fprintf(stderr, "ossaline: %s\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return 1;
    }
    QString text;
    if (helpAll) {
        QCommandLineParser everything;
        AddOptions(everything, true);
        text = everything.helpText();
    } else if (help) {
        text = parser.helpText();
    } else {
        text = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() +
               QLatin1Char('\n');
    }
    std::fputs(qPrintable(text), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    using namespace ossaline;
    QApplication::setApplicationName(QStringLiteral("Ossaline"));
    QApplication::setApplicationVersion(QStringLiteral(OSSALINE_VERSION));
    if (const auto status = AnsweredOnTheTerminal(argc, argv)) {
        return *status;
    }

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(OSSALINE_APP_ID));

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
