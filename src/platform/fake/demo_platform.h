#pragma once

#include "platform/fake/fake_platform.h"
#include "platform/platform.h"

#include <memory>
#include <string>
#include <vector>

namespace ossaline::fake {

// The programs over declared drives (OSSALINE_FAKE_DRIVES) for demos and screenshots: the drives and
// their media (host folders, reached through the host's file system) are declared; the settings, the
// clock and the environment (TEMP, the program's own files) are the machine's, as the real program has them.
class DemoPlatform {
public:
    DemoPlatform(std::vector<FakeDrive> drives, FileSystem& host, UserInterface& ui, SettingsStore& settings,
                 Clock& clock, Environment& environment);
    DemoPlatform(const DemoPlatform&) = delete;
    DemoPlatform& operator=(const DemoPlatform&) = delete;
    ~DemoPlatform();

    Platform& platform() { return *platform_; }

private:
    class HostPathUserInterface;

    std::unique_ptr<HostPathUserInterface> ui_;
    std::unique_ptr<FakePlatform> fake_;
    std::unique_ptr<Platform> platform_;
};

// Drive roots written like "E:\" make a Windows-flavoured demo; roots like "/media/u/STICK/" a POSIX one.
PathFlavour FlavourOfDrives(const std::vector<FakeDrive>& drives);

} // namespace ossaline::fake
