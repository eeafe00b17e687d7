/*
 * Turns a finished join's counts into the closing message and the icon the front ends show.
 * JoinEndMessage checks its cases in a fixed order, so a run with nothing to do never reaches the
 * counts, and a cancel is told before an error stop.
 */
#include "join/join_outcome.h"

namespace ossaline {

namespace {

// Counts with the right noun: 1 gives "1 copy", 3 gives "3 copies".
std::string copies(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " copy" : " copies");
}

std::string nothingToDoText(NothingToDo reason) {
    switch (reason) {
    case NothingToDo::NoSourceTicked:
        return "no source drive is ticked.";
    case NothingToDo::NoTargetSelected:
        return "no target drive is selected.";
    case NothingToDo::NoSourceReady:
        return "no ticked source drive is ready.";
    case NothingToDo::NoTargetReady:
        return "no selected target drive is ready.";
    case NothingToDo::No:
        break;
    }
    // Reached only for No, which JoinEndMessage never passes here; it yields an empty string.
    return {};
}

} // namespace

std::string JoinEndMessage(const JoinOutcome& outcome) {
    if (outcome.nothingToDo != NothingToDo::No) {
        return "Nothing to do: " + nothingToDoText(outcome.nothingToDo);
    }
    if (outcome.allCompleted()) {
        return "Done.";
    }
    // With 2 of 6 done this reads "2 of 6 copies completed."
    const std::string completed =
        std::to_string(outcome.copiesCompleted) + " of " + copies(outcome.copiesPlanned) + " completed.";
    if (outcome.cancelled) {
        return "Cancelled: " + completed;
    }
    if (outcome.stoppedByError) {
        return "Finished with problems: the run stopped at an error, shown before.";
    }
    std::string text = "Finished with problems: " + std::to_string(outcome.copiesIncomplete) + " of " +
                       copies(outcome.copiesPlanned) + " incomplete.";
    for (const std::string& root : outcome.drivesNotReady) {
        text += "\nDrive " + root + " was not ready.";
    }
    // Drives that were not ready are named above; only copies incomplete for other causes send the
    // reader to earlier reports.
    if (outcome.copiesIncomplete > outcome.copiesDriveNotReady) {
        text += "\nThe details were shown before.";
    }
    return text;
}

MessageIcon JoinEndIcon(const JoinOutcome& outcome) {
    const bool problems = !outcome.allCompleted() && !outcome.cancelled && outcome.nothingToDo == NothingToDo::No;
    return problems ? MessageIcon::Warning : MessageIcon::None;
}

} // namespace ossaline
