#pragma once

// What both programs run on: the real services of this system (Linux or Windows), or the drives declared
// in the description file that OSSALINE_FAKE_DRIVES names (for demos and screenshots) with the rest of
// the real services.

#include "platform/fake/demo_platform.h"

#ifdef _WIN32
#include "platform/windows/windows_platform.h"
#else
#include "platform/linux/linux_platform.h"
#endif

#include <memory>

namespace ossaline {

#ifdef _WIN32
using SystemServices = WindowsServices;
#else
using SystemServices = LinuxServices;
#endif

class PlatformChoice {
public:
    // Throws PlatformError when the description file cannot be read or holds a bad line.
    explicit PlatformChoice(UserInterface& ui);
    PlatformChoice(const PlatformChoice&) = delete;
    PlatformChoice& operator=(const PlatformChoice&) = delete;

    Platform& platform() { return *platform_; }
    // The real drives of this machine, whose arrivals and removals can be watched.
    bool realDrives() const { return demo_ == nullptr; }

private:
    // The declared drives use the machine's files, settings, clock and environment too.
    SystemServices services_;
    std::unique_ptr<fake::DemoPlatform> demo_;
    std::unique_ptr<Platform> platform_;
};

} // namespace ossaline
