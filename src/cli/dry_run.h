#pragma once

// `join --dry-run`: the plan of a join, judged as the run judges it, with nothing written.

#include "join/join_plan.h"
#include "platform/platform.h"

#include <ostream>

namespace ossaline::cli {

// Prints each named drive and each copy the run would make, with its verdict, on out (tab-separated
// like `list`); answers the exit code the run would give.
int DryRun(Platform& platform, const JoinPlan& plan, std::ostream& out, std::ostream& err);

} // namespace ossaline::cli
