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
    WindowsServices() = default;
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
