#pragma once

// Why a drive named on the command line cannot be used, in words a script's user can act on.

#include "join/interval_save.h"
#include "platform/platform.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ossaline::cli {

enum class DriveState { Ready, NotADrive, NotMounted, NotAnswering };

// "is not a drive: ...", "is not mounted: ...", "does not answer"; empty for a ready drive.
std::string DriveStateText(DriveState state);

// Every drive a plan names, with its state.
struct NamedDrives {
    std::vector<std::pair<std::string, DriveState>> sources;
    std::vector<std::pair<std::string, DriveState>> targets;
    bool allReady() const;
};

NamedDrives CheckNamedDrives(Platform& platform, const JoinPlan& plan);

// Why nothing can be copied between these drives ("no source given (--source ROOT)", "none of the
// targets is a ready drive"...); nullopt when at least one source and one target are ready.
std::optional<std::string> WhyNothingCanBeCopied(const NamedDrives& drives);

// The root as the drive lists write it, ending in the separator: "/media/u/STICK" names the same drive as
// "/media/u/STICK/", and a subfolder is then added below it rather than to its name.
std::string WithTrailingSeparator(const std::string& root, PathFlavour flavour);

} // namespace ossaline::cli
