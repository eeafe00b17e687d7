#pragma once

// SaveAllFolder, the IntervalSave module's join run as the window shows it: the run of join/ with each
// of its events turned into the box the user reads, under the step numbers of its error reports.

#include "app/join_words.h"
#include "base/text.h"
#include "join/join_outcome.h"
#include "join/join_plan.h"
#include "join/join_report.h"
#include "platform/platform.h"

#include <functional>
#include <string>

namespace ossaline {

// What the run needs from the window.
struct JoinContext {
    std::string applicationTitle; // the title of its message boxes
    std::string historyLogPath;   // where completed copies are recorded
    std::function<void()> yield;  // lets waiting user interface events through between copies
    // Told each history line once it is in the log; may be empty.
    std::function<void(const std::string& line)> recorded = {};
    SizeWords sizes = SizeText;   // how the window writes sizes
    JoinReport* report = nullptr; // receives the join report, when given
};

// Copies the folders of every ready source in the plan onto every ready target with room, each copy's
// progress shown, each problem in a box; says what happened.
JoinOutcome SaveAllFolder(Platform& platform, const JoinPlan& plan, const JoinContext& context);

} // namespace ossaline
