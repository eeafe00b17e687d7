#pragma once

// This machine's real drives and files, with settings in memory, a recorded user interface and a fixed clock.

#include "platform/fake/fake_platform.h"
#include "platform/linux/linux_drive_service.h"
#include "platform/linux/posix_file_system.h"

namespace ossaline::testing {

struct RealPlatform {
    LinuxDriveService drives;
    PosixFileSystem files;
    fake::FakeSettings settings;
    fake::FakeUserInterface ui;
    fake::FakeClock clock;
    fake::FakeEnvironment environment;
    Platform platform{drives, files, settings, ui, clock, environment, PathFlavour::Posix};
};

} // namespace ossaline::testing
