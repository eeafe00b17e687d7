#include "cli/drive_check.h"

#include <algorithm>

namespace ossaline::cli {

std::string DriveStateText(Platform& platform, const std::string& root, Readiness readiness) {
    switch (readiness) {
    case Readiness::Ready:
        return {};
    case Readiness::NotAnswering:
        return "does not answer";
    case Readiness::NotReady:
        break;
    }
    // Listed yet not ready: a slot without a medium.
    const auto roots = platform.drives.driveRoots();
    if (roots && std::find(roots->begin(), roots->end(), root) != roots->end()) {
        return "is not ready";
    }
    // A folder with nothing mounted on it (a plain folder, or a stick's mount point left behind), or none.
    // Windows has no mounting to speak of: a drive letter is there or not.
    const bool folder = platform.files.folderExists(root);
    if (platform.flavour == PathFlavour::Windows) {
        return folder ? "is not a drive: it is a folder, not the root of a drive"
                      : "is not a drive: there is no such drive or folder";
    }
    return folder ? "is not a drive: nothing is mounted there" : "is not mounted: there is no such folder";
}

std::optional<std::string> WhyNothingCanBeCopied(const JoinJudge& judge) {
    const auto notReady = [](const char* role, std::size_t named) {
        return named == 1 ? std::string("the ") + role + " is not a ready drive"
                          : std::string("none of the ") + role + "s is a ready drive";
    };
    switch (judge.nothingToDo()) {
    case NothingToDo::NoSourceTicked:
        return "no source given (--source ROOT)";
    case NothingToDo::NoTargetSelected:
        return "no target given (--target ROOT)";
    case NothingToDo::NoSourceReady:
        return notReady("source", judge.sources().size());
    case NothingToDo::NoTargetReady:
        return notReady("target", judge.targets().size());
    case NothingToDo::No:
        break;
    }
    return std::nullopt;
}

} // namespace ossaline::cli
