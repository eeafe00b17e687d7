// The window program: composes the real Linux services (or the declared demo drives) with the
// window model and its Qt view.

#include "app/form1.h"
#include "gui/form1_view.h"
#include "gui/qt_user_interface.h"
#include "platform/fake/demo_platform.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/mount_table_watcher.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    using namespace ossaline;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ossaline"));

    gui::QtUserInterface ui;
    std::unique_ptr<fake::DemoPlatform> demo;
    std::unique_ptr<LinuxServices> services;
    std::unique_ptr<Platform> platform;

    if (const QString description = qEnvironmentVariable("OSSALINE_FAKE_DRIVES"); !description.isEmpty()) {
        QFile file(description);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "ossaline: cannot read %s: %s\n", qPrintable(description),
                         qPrintable(file.errorString()));
            return 2;
        }
        try {
            demo = std::make_unique<fake::DemoPlatform>(fake::ParseDriveDescription(file.readAll().toStdString()), ui,
                                                        QCoreApplication::applicationDirPath().toStdString(),
                                                        QDir::tempPath().toStdString());
        } catch (const PlatformError& failure) {
            std::fprintf(stderr, "ossaline: %s\n", failure.what());
            return 2;
        }
        platform = std::make_unique<Platform>(demo->platform());
    } else {
        services = std::make_unique<LinuxServices>();
        platform = std::make_unique<Platform>(services->platform(ui));
    }

    Form1 form(*platform);
    gui::Form1View view(form);
    ui.setWindow(&view);
    ui.setPointerPictureHandler([&view](const QCursor& cursor) { view.setHandCursor(cursor); });
    view.setCloseHandler([&ui] { ui.endProcess(); });
    form.setObserver(&view);
    form.Form_Load();

    std::unique_ptr<MountTableWatcher> watcher;
    if (services) {
        try {
            watcher = std::make_unique<MountTableWatcher>([&form] { form.SysInfo1_DeviceChange(kVolumeDeviceType); });
        } catch (const PlatformError& failure) {
            std::fprintf(stderr, "ossaline: drives plugged in later will not be listed by themselves: %s\n",
                         failure.what());
        }
    }

    view.show();
    return QApplication::exec();
}
