/*
 * Sets the process's error mode when constructed and bundles the owned services, with the Windows
 * path flavour, into a Platform.
 */
#include "platform/windows/windows_platform.h"

#include <windows.h>

namespace ossaline {

WindowsServices::WindowsServices() {
    ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

Platform WindowsServices::platform(UserInterface& ui) {
    return Platform{drives, files, settings, ui, clock, environment, PathFlavour::Windows};
}

} // namespace ossaline
