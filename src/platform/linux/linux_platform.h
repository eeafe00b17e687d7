#pragma once

// The real Linux services, owned together; the composition root hands platform() to the core.

#include "platform/linux/linux_clock.h"
#include "platform/linux/linux_drive_service.h"
#include "platform/linux/linux_environment.h"
#include "platform/linux/linux_settings.h"
#include "platform/linux/posix_file_system.h"
#include "platform/platform.h"

namespace ossaline {

class LinuxServices {
public:
    LinuxServices() = default;
    LinuxServices(const LinuxServices&) = delete;
    LinuxServices& operator=(const LinuxServices&) = delete;

    Platform platform(UserInterface& ui);

    LinuxDriveService drives;
    PosixFileSystem files;
    LinuxSettings settings;
    LinuxClock clock;
    LinuxEnvironment environment;
};

} // namespace ossaline
