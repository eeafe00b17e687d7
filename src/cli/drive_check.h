#pragma once

// Why a drive named on the command line cannot be used, in words a script's user can act on.

#include "platform/platform.h"

#include <string>

namespace ossaline::cli {

enum class DriveState { Ready, NotADrive, NotMounted, NotAnswering };

DriveState CheckDrive(Platform& platform, const std::string& root);

// "is not a drive: ...", "is not mounted: ...", "does not answer"; empty for a ready drive.
std::string DriveStateText(DriveState state);

// The root as the drive lists write it, ending in the separator: "/media/u/STICK" names the same drive as
// "/media/u/STICK/", and a subfolder is then added below it rather than to its name.
std::string WithTrailingSeparator(const std::string& root, PathFlavour flavour);

} // namespace ossaline::cli
