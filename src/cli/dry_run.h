#pragma once

// `join --dry-run`: the plan of a join, judged as the run judges it, with nothing written.

#include "cli/terminal_user_interface.h"
#include "join/join_plan.h"
#include "platform/platform.h"

#include <ostream>

namespace ossaline::cli {

// Prints each named drive and each copy the run would make, with its verdict, on out (tab-separated
// like `list`), the count before each verdict shown as ui shows progress; answers the exit code the run would give.
int DryRun(Platform& platform, const JoinPlan& plan, TerminalUserInterface& ui, std::ostream& out, std::ostream& err);

} // namespace ossaline::cli
