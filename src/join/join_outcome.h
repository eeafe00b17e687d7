#pragma once

// What a join run did. The window and ossaline-cli end a run with the same words, built here.

#include "platform/platform.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ossaline {

// Why a run had nothing to copy.
enum class NothingToDo {
    No,
    NoSourceTicked,
    NoTargetSelected,
    NoSourceReady,
    NoTargetReady,
};

struct JoinOutcome {
    NothingToDo nothingToDo = NothingToDo::No;
    // Every ready source times every selected target, counted when the run started.
    std::size_t copiesPlanned = 0;
    // Complete on the device and recorded (a target that is the source itself needs no copy).
    std::size_t copiesCompleted = 0;
    // Planned copies that did not complete for a reason other than a cancel: failures, no room, a drive
    // that is not ready or cannot be written, a folder refused or not made.
    std::size_t copiesIncomplete = 0;
    std::size_t copiesRefusedNoRoom = 0; // among the incomplete ones
    std::size_t copiesDriveNotReady = 0; // among the incomplete ones: no box told of these
    // Drives of the plan that were not ready when the run reached them (no box was shown for these).
    std::vector<std::string> drivesNotReady;
    bool cancelled = false;      // the user stopped the run; later copies were not started
    bool stoppedByError = false; // an unexpected failure ended the run (its report was shown)

    // "Done." is said only then.
    bool allCompleted() const {
        return nothingToDo == NothingToDo::No && !cancelled && !stoppedByError && copiesCompleted == copiesPlanned;
    }
};

// The closing words of a run: "Done." when every planned copy completed; else what happened.
std::string JoinEndMessage(const JoinOutcome& outcome);
// The icon of that closing box: a warning unless the run did all it planned or was told to stop.
MessageIcon JoinEndIcon(const JoinOutcome& outcome);

} // namespace ossaline
