// The window program: composes the real Linux services (or the declared demo drives) with the
// window model and its Qt view.

#include "app/form1.h"
#include "gui/form1_view.h"
#include "gui/qt_user_interface.h"
#include "platform/linux/mount_table_watcher.h"
#include "platform/linux/platform_choice.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    using namespace ossaline;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ossaline"));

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
    form.setObserver(&view);
    form.Form_Load();

    std::unique_ptr<MountTableWatcher> watcher;
    if (choice->realDrives()) {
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
