#pragma once

// What a join run would do with its plan, judged by the run's own rules against the drives as they
// stand now, with nothing written.

#include "join/interval_save.h"
#include "join/join_outcome.h"
#include "join/join_rules.h"
#include "platform/platform.h"

#include <optional>
#include <string>
#include <vector>

namespace ossaline {

enum class CopyVerdict {
    WouldCopy,
    AlreadyThere,   // the destination is the source itself
    NoRoom,         // refused by the room test
    TargetNotReady, // the target is not ready now
    SizeUnknown,    // a size query failed: the run would report it and leave the drive out
    FolderRefused,  // the subfolder leads outside the target drive
};

struct PlannedCopy {
    std::string source;
    std::string target;
    std::string destination; // empty when the folder is refused
    CopyVerdict verdict = CopyVerdict::WouldCopy;
    std::optional<Room> room; // the figures of the room test, once both sizes were known
    std::string failure;      // why a size query failed
};

struct JoinPreview {
    NothingToDo nothingToDo = NothingToDo::No;
    // Each ready source with each target, in the run's order.
    std::vector<PlannedCopy> copies;
    // Every planned copy would complete (or finds everything already there).
    bool allWouldComplete() const;
};

// The run's decisions for each copy, without copying. Room is judged as the run would meet it: each
// copy that would go ahead is taken off its target's free space before the next one is judged, so a
// target that already holds the files may in fact have more room than said.
JoinPreview PreviewJoin(Platform& platform, const JoinPlan& plan);

} // namespace ossaline
