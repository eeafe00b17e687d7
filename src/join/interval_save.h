#pragma once

// The IntervalSave module: the summary of what a join would copy where (interval_save.cpp) and the
// join run itself (save_all_folder.cpp). Both work on values and reach the system through Platform.

#include "drives/drive_list.h"
#include "join/join_outcome.h"
#include "platform/platform.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ossaline {

inline constexpr const char* kFrame2Caption = "Save To This Folder On ";

// What a join copies where, fixed when it starts: refreshes and clicks during the run do not change it.
struct JoinPlan {
    std::vector<std::string> sources;     // roots of the ticked sources, in list order
    std::vector<std::string> targets;     // roots of the selected targets, in list order
    std::optional<std::string> subfolder; // the folder text below each target root; nullopt: the root
    bool copyAll = false;                 // copy every file again, even one already in place (no quick check)
};

// What the run needs from outside the plan.
struct JoinContext {
    std::string applicationTitle; // the title of its message boxes
    std::string historyLogPath;   // where completed copies are recorded
    std::function<void()> yield;  // lets waiting user interface events through between copies
    // Told each history line once it is in the log; may be empty.
    std::function<void(const std::string& line)> recorded = {};
};

struct JoinSummary {
    std::string label;                       // the one-line summary (Label1)
    std::optional<std::string> frameCaption; // Frame2's caption for the last selected target; nullopt: none
};

// The summary of a join from the source rows (ticked ones), the target rows (selected ones; ticked ones
// are worded "USB drive ") and the destination. yield runs after each source and target; the lists are
// read as the loop reaches them, so rows that vanish meanwhile are reported, not a crash.
JoinSummary SummaryAndFolder(Platform& platform, const DriveList& sources, const DriveList& targets,
                             const std::optional<std::string>& subfolder, const std::function<void()>& yield);

// Copies the folders of every ready source in the plan onto every ready target with room; says what
// happened. Progress reports carry the copy's place in the run.
JoinOutcome SaveAllFolder(Platform& platform, const JoinPlan& plan, const JoinContext& context);

} // namespace ossaline
