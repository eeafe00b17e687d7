#pragma once

// The rules a join run decides each copy by. The run applies them as it goes; a dry run applies the
// same ones to say what the run would do.

#include "drives/drives.h"
#include "platform/platform.h"

#include <optional>
#include <string>

namespace ossaline {

// The destination folder of a copy onto target: the root, or the subfolder below it. nullopt when the
// folder text climbs out of the target drive, names another drive or holds a control character (see
// CheckFolderText): nothing may be copied there.
std::optional<std::string> JoinDestination(const std::string& target, const std::optional<std::string>& subfolder,
                                           PathFlavour flavour);

struct CopyOptions;
struct JoinPlan;

// How each copy of a join runs: the quick check unless the plan copies everything again, the room test
// against the target's free space.
CopyOptions JoinCopyOptions(const JoinPlan& plan, const FreeSpace& space);

} // namespace ossaline
