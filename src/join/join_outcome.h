#pragma once

// What a join run did, in counts: the front ends end a run with words built from it.

#include "join/join_judge.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ossaline {

struct JoinOutcome {
    NothingToDo nothingToDo = NothingToDo::No;
    // Every source the run offered (a source in an empty slot is not) times every selected target.
    std::size_t copiesPlanned = 0;
    // Complete on the device and recorded (a target that is the source itself needs no copy).
    std::size_t copiesCompleted = 0;
    // Planned copies that did not complete for a reason other than a cancel: failures, no room, a drive
    // that is not ready or cannot be written, a folder refused or not made.
    std::size_t copiesIncomplete = 0;
    std::size_t copiesRefusedNoRoom = 0; // among the incomplete ones
    std::size_t copiesDriveNotReady = 0; // among the incomplete ones: a drive not ready or not answering
    // Complete on the device, but the history line could not be written (not among the incomplete ones).
    std::size_t copiesNotRecorded = 0;
    // Drives of the plan that were not ready, or did not answer, when the run reached them.
    std::vector<std::string> drivesNotReady;
    std::vector<std::string> drivesNotAnswering;
    // Removable targets the run finished writing to (none of their copies cancelled or cut short by the drive
    // going away), in the order the run wrote to them: what they were given is on the device, so they can be
    // unplugged.
    std::vector<std::string> removableTargetsWritten;
    bool cancelled = false;      // the user stopped the run; later copies were not started
    bool stoppedByError = false; // an unexpected failure ended the run (its report was shown)

    // "Done." is said only then.
    bool allCompleted() const {
        return nothingToDo == NothingToDo::No && !cancelled && !stoppedByError && copiesCompleted == copiesPlanned;
    }
    // Not one copy could start: nothing to do, or every drive was missing or silent when the run reached it.
    bool nothingCopied() const {
        return nothingToDo != NothingToDo::No || (copiesPlanned > 0 && copiesDriveNotReady == copiesPlanned);
    }
};

} // namespace ossaline
