#pragma once

// SummaryAndFolder, the IntervalSave module's summary: what a join would copy where, read from the lists.

#include "drives/drive_list.h"
#include "join/summary.h"
#include "platform/platform.h"

#include <functional>
#include <optional>
#include <string>

namespace ossaline {

// The summary of a join from the source rows (ticked ones), the target rows (selected ones; ticked ones
// are worded "USB drive ") and the destination. yield runs after each source and target; the lists are
// read as the loop reaches them, so rows that vanish meanwhile are reported, not a crash.
JoinSummary SummaryAndFolder(Platform& platform, const DriveList& sources, const DriveList& targets,
                             const std::optional<std::string>& subfolder, const std::function<void()>& yield);

} // namespace ossaline
