/*
 * Builds the Platform view of these services, with POSIX paths.
 */
#include "platform/linux/linux_platform.h"

namespace ossaline {

Platform LinuxServices::platform(UserInterface& ui) {
    return Platform{drives, files, settings, ui, clock, environment, PathFlavour::Posix};
}

} // namespace ossaline
