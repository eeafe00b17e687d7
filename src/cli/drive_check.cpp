#include "cli/drive_check.h"

#include "drives/drives.h"

#include <algorithm>

namespace ossaline::cli {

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

bool NamedDrives::allReady() const {
    const auto ready = [](const auto& drive) { return drive.second == DriveState::Ready; };
    return std::all_of(sources.begin(), sources.end(), ready) && std::all_of(targets.begin(), targets.end(), ready);
}

NamedDrives CheckNamedDrives(Platform& platform, const JoinPlan& plan) {
    // The system's drive list is asked for once, and only when a named drive is not ready.
    std::optional<std::optional<std::vector<std::string>>> roots;
    const auto check = [&](const std::string& root) {
        if (IsDriveReady(platform.drives, root)) {
            return DriveState::Ready;
        }
        if (!roots) {
            roots = platform.drives.driveRoots();
        }
        if (*roots && std::find((*roots)->begin(), (*roots)->end(), root) != (*roots)->end()) {
            return DriveState::NotAnswering;
        }
        // A folder with nothing mounted on it (a plain folder, or a stick's mount point left behind), or none.
        return platform.files.folderExists(root) ? DriveState::NotADrive : DriveState::NotMounted;
    };
    NamedDrives drives;
    for (const std::string& root : plan.sources) {
        drives.sources.emplace_back(root, check(root));
    }
    for (const std::string& root : plan.targets) {
        drives.targets.emplace_back(root, check(root));
    }
    return drives;
}

std::optional<std::string> WhyNothingCanBeCopied(const NamedDrives& drives) {
    for (const auto& [role, named] : {std::pair{"source", &drives.sources}, std::pair{"target", &drives.targets}}) {
        if (named->empty()) {
            return std::string("no ") + role + " given (--" + role + " ROOT)";
        }
    }
    for (const auto& [role, named] : {std::pair{"source", &drives.sources}, std::pair{"target", &drives.targets}}) {
        if (std::none_of(named->begin(), named->end(),
                         [](const auto& drive) { return drive.second == DriveState::Ready; })) {
            return named->size() == 1 ? std::string("the ") + role + " is not a ready drive"
                                      : std::string("none of the ") + role + "s is a ready drive";
        }
    }
    return std::nullopt;
}

std::string WithTrailingSeparator(const std::string& root, PathFlavour flavour) {
    const char separator = separatorOf(flavour);
    if (root.empty() || root.back() == separator || (flavour == PathFlavour::Windows && root.back() == '/')) {
        return root;
    }
    return root + separator;
}

} // namespace ossaline::cli
