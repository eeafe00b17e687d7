#pragma once

#include "platform/fake/fake_platform.h"
#include "platform/linux/posix_file_system.h"
#include "platform/platform.h"

#include <memory>
#include <string>
#include <vector>

namespace ossaline::fake {

// The window over declared drives (OSSALINE_FAKE_DRIVES) for demos and screenshots: media are host
// folders, settings live in memory, the pointer and skin files are the real ones beside the program.
class DemoPlatform {
public:
    DemoPlatform(std::vector<FakeDrive> drives, UserInterface& ui, const std::string& programFolder,
                 const std::string& temporaryFolder);
    DemoPlatform(const DemoPlatform&) = delete;
    DemoPlatform& operator=(const DemoPlatform&) = delete;
    ~DemoPlatform();

    Platform& platform() { return *platform_; }

private:
    class HostPathUserInterface;

    std::unique_ptr<PosixFileSystem> posix_;
    std::unique_ptr<HostPathUserInterface> ui_;
    std::unique_ptr<FakePlatform> fake_;
    std::unique_ptr<Platform> platform_;
};

// Drive roots written like "E:\" make a Windows-flavoured demo; roots like "/media/u/STICK/" a POSIX one.
PathFlavour FlavourOfDrives(const std::vector<FakeDrive>& drives);

} // namespace ossaline::fake
