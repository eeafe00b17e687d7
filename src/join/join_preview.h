#pragma once

// What a join run would do with its plan, judged by the run's own rules against the drives as they
// stand now, with nothing written.

#include "join/interval_save.h"
#include "join/join_outcome.h"
#include "join/quick_check.h"
#include "platform/platform.h"

#include <optional>
#include <string>
#include <vector>

namespace ossaline {

enum class CopyVerdict {
    WouldCopy,
    WouldCopyInPart,    // some of the source cannot be read: the run would copy the rest and list what failed
    AlreadyThere,       // the destination is the source itself
    NoRoom,             // refused by the room test
    TargetNotReady,     // the target is not ready now
    TargetReadOnly,     // the target takes no writes
    SizeUnknown,        // the target's free space cannot be read: the run would report it and leave the drive out
    FolderRefused,      // the subfolder leads outside the target drive
    DestinationBlocked, // a link or a file stands where a folder of the destination goes
};

struct PlannedCopy {
    std::string source;
    std::string target;
    std::string destination; // empty when the folder is refused
    CopyVerdict verdict = CopyVerdict::WouldCopy;
    std::optional<Room> room; // the figures of the room test, once it was made
    std::string failure;      // why the size query failed, the first item that cannot be read, what is in the way
};

struct JoinPreview {
    NothingToDo nothingToDo = NothingToDo::No;
    // Each ready source with each target, in the run's order.
    std::vector<PlannedCopy> copies;
    // Every planned copy would complete (or finds everything already there).
    bool allWouldComplete() const;
};

// The run's decisions for each copy, without copying. Room is judged by the copy's own plan (the source
// scanned, the destination looked at as the copy looks at it), against the free space the target would have
// then: what each earlier copy would add is taken off it, and the files it would leave are found there.
JoinPreview PreviewJoin(Platform& platform, const JoinPlan& plan);

} // namespace ossaline
