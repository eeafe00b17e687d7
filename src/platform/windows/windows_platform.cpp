#include "platform/windows/windows_platform.h"

namespace ossaline {

Platform WindowsServices::platform(UserInterface& ui) {
    return Platform{drives, files, settings, ui, clock, environment, PathFlavour::Windows};
}

} // namespace ossaline
