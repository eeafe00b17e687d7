#pragma once

// How a drive named on the command line stands, in words a script's user can act on.

#include "join/join_judge.h"
#include "platform/platform.h"

#include <optional>
#include <string>

namespace ossaline::cli {

// "is not ready", "is not a drive: ...", "is not mounted: ..." (not on Windows), "does not answer"; empty for a
// ready drive.
std::string DriveStateText(Platform& platform, const std::string& root, Readiness readiness);

// Why the judge found nothing to copy ("no source given (--source ROOT)", "none of the targets is a ready
// drive"...); nullopt when there is something.
std::optional<std::string> WhyNothingCanBeCopied(const JoinJudge& judge);

} // namespace ossaline::cli
