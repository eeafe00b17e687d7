#pragma once

// The real Windows services, owned together; the composition root hands platform() to the core.

#include "platform/platform.h"
#include "platform/windows/windows_clock.h"
#include "platform/windows/windows_drive_service.h"
#include "platform/windows/windows_environment.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_settings.h"

namespace ossaline {

class WindowsServices {
public:
    // Sets the process's error mode once: no system box ("There is no disk in the drive") stops a query of a
    // drive or a copy; the program is told the error and words it itself.
    WindowsServices();
    WindowsServices(const WindowsServices&) = delete;
    WindowsServices& operator=(const WindowsServices&) = delete;

    Platform platform(UserInterface& ui);

    WindowsDriveService drives;
    WindowsFileSystem files;
    WindowsSettings settings;
    WindowsClock clock;
    WindowsEnvironment environment;
};

} // namespace ossaline
