#include "cli/drive_check.h"

#include "drives/drives.h"

#include <algorithm>

namespace ossaline::cli {

DriveState CheckDrive(Platform& platform, const std::string& root) {
    if (IsDriveReady(platform.drives, root)) {
        return DriveState::Ready;
    }
    const auto roots = platform.drives.driveRoots();
    if (roots && std::find(roots->begin(), roots->end(), root) != roots->end()) {
        return DriveState::NotAnswering;
    }
    // A folder with nothing mounted on it (a plain folder, or a stick's mount point left behind), or none.
    return platform.files.folderExists(root) ? DriveState::NotADrive : DriveState::NotMounted;
}

std::string DriveStateText(DriveState state) {
    switch (state) {
    case DriveState::NotADrive:
        return "is not a drive: nothing is mounted there";
    case DriveState::NotMounted:
        return "is not mounted: there is no such folder";
    case DriveState::NotAnswering:
        return "does not answer";
    case DriveState::Ready:
        break;
    }
    return {};
}

std::string WithTrailingSeparator(const std::string& root, PathFlavour flavour) {
    const char separator = separatorOf(flavour);
    if (root.empty() || root.back() == separator || (flavour == PathFlavour::Windows && root.back() == '/')) {
        return root;
    }
    return root + separator;
}

} // namespace ossaline::cli
