/*
 * Words the messages of a join run: the no-room and incomplete-copy reports for one copy, the
 * closing message and its icon for the whole run, the unplug notice, and the splitting of text
 * into box lines. Each drive, path and source name goes through QuoteControlCharacters before it
 * is put into a text. Sizes are worded by the caller's SizeWords function, so they read as they do
 * elsewhere in the window.
 */
#include "app/join_words.h"

#include "base/text.h"

#include <algorithm>

namespace ossaline {

namespace {

std::string copies(std::size_t count) {
    // copies(1) gives "1 copy", and copies(0) gives "0 copies".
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
    // NothingToDo::No yields an empty text; JoinEndMessage tests for No before it calls this.
    return {};
}

} // namespace

std::string NoRoomText(const std::string& target, const Room& room, const SizeWords& size) {
    // Negative kilobyte counts become 0 before they are turned into bytes.
    const auto bytes = [](std::int64_t kilobytes) {
        return static_cast<std::uint64_t>(std::max<std::int64_t>(kilobytes, 0)) * 1024;
    };
    std::string needed;
    std::string free;
    // Decimals are added, up to three, until the needed and free sizes read differently.
    for (int decimals = 1; decimals <= 3 && needed == free; ++decimals) {
        needed = size(bytes(room.neededKB), decimals);
        free = size(bytes(room.freeKB), decimals);
    }
    std::string text =
        "No free space at drive " + QuoteControlCharacters(target) + "\nNeeded " + needed + ", free " + free;
    if (needed == free) {
        // If the two still read alike at three decimals, the shortfall is added at one decimal; a
        // free size above the needed one is clamped to 0 here.
        text += ": " + size(bytes(room.neededKB - room.freeKB), 1) + " short";
    }
    return text + ".";
}

std::string IncompleteCopyText(const CopyRecord& copy) {
    constexpr std::size_t kShown = 5;
    std::vector<CopyFailure> failures = copy.copy.failures;
    // What is missing matters more than a folder's time: a pulled stick fails both, the files first.
    std::stable_partition(failures.begin(), failures.end(),
                          [](const CopyFailure& failure) { return !failure.folderTimeOnly; });
    const CopyJudgement& judged = copy.judgement;
    // A target that went away fails once for all the files it did not get: count those.
    const FileDecisions& planned = judged.files;
    // Example: 10 files planned, 4 copied and a gone target with 1 failure gives 6 missing, so the
    // text reports 6 items.
    const std::uint64_t files = planned.copy + planned.unchanged + planned.replacesEarlier;
    const std::uint64_t missing = files > copy.copy.filesCopied ? files - copy.copy.filesCopied : 0;
    const std::uint64_t items =
        copy.copy.targetGone ? std::max<std::uint64_t>(missing, failures.size()) : failures.size();
    std::string text = std::to_string(items) + (items == 1 ? " item" : " items") + " could not be copied from " +
                       QuoteControlCharacters(judged.source) + " to " + QuoteControlCharacters(judged.destination) +
                       ":";
    // Only the first five failures are listed: with 8 failures, five lines are followed by "...
    // and 3 more.".
    for (std::size_t i = 0; i < failures.size() && i < kShown; ++i) {
        text += "\n" + QuoteControlCharacters(failures[i].path) + ": " + failures[i].reason;
    }
    if (failures.size() > kShown) {
        text += "\n... and " + std::to_string(failures.size() - kShown) + " more.";
    }
    return text + "\nThe copy is incomplete, so it was not recorded in the history log.";
}

std::string LeftWaitingText(const CopyRecord& copy) {
    const CopyJudgement& judged = copy.judgement;
    return "The copy from " + QuoteControlCharacters(judged.source) + " to " +
           QuoteControlCharacters(judged.destination) + " was cancelled while a drive did not answer; the copy of " +
           QuoteControlCharacters(copy.copy.leftWaiting.value_or(judged.destination)) +
           " was left waiting on it.\nThe copy is incomplete, so it was not recorded in the history log.";
}

// The checks run in order: nothing to do, all done, cancelled, stopped by an error, then the
// detailed problems.
std::string JoinEndMessage(const JoinOutcome& outcome) {
    if (outcome.nothingToDo != NothingToDo::No) {
        return "Nothing to do: " + nothingToDoText(outcome.nothingToDo);
    }
    if (outcome.allCompleted()) {
        return "Done.";
    }
    const std::string completed =
        std::to_string(outcome.copiesCompleted) + " of " + copies(outcome.copiesPlanned) + " completed.";
    if (outcome.cancelled) {
        return "Cancelled: " + completed;
    }
    if (outcome.stoppedByError) {
        return "Finished with problems: the run stopped at an error, shown before.";
    }
    std::string text = "Finished with problems: ";
    const std::string notRecorded = "the history line of " + copies(outcome.copiesNotRecorded) +
                                    " could not be written, though the files are in place.";
    // With no incomplete copy, the unwritten history lines are the only problem named.
    if (outcome.copiesIncomplete == 0) {
        text += notRecorded;
    } else {
        text += std::to_string(outcome.copiesIncomplete) + " of " + copies(outcome.copiesPlanned) + " incomplete.";
        if (outcome.copiesNotRecorded > 0) {
            text += "\nAlso, " + notRecorded;
        }
    }
    for (const std::string& root : outcome.drivesNotReady) {
        text += "\nDrive " + QuoteControlCharacters(root) + " was not ready.";
    }
    for (const std::string& root : outcome.drivesNotAnswering) {
        text += "\nDrive " + QuoteControlCharacters(root) + " did not answer.";
    }
    // The pointer to earlier details is added only when there are more incomplete copies than
    // copies whose drive was not ready.
    if (outcome.copiesIncomplete > outcome.copiesDriveNotReady) {
        text += "\nThe details were shown before.";
    }
    return text;
}

std::string DriveName(const std::string& root) {
    std::string name = root;
    // Trailing separators are removed, but a single character is kept, so "/media/user/STICK/"
    // gives "STICK" and "/" stays "/".
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) {
        name.pop_back();
    }
    const std::size_t cut = name.find_last_of("/\\");
    return QuoteControlCharacters(cut == std::string::npos || cut + 1 == name.size() ? name : name.substr(cut + 1));
}

std::string UnplugText(const JoinOutcome& outcome) {
    const std::vector<std::string>& drives = outcome.removableTargetsWritten;
    std::string text;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        // One drive gives "A", two give "A and B", and three give "A, B and C".
        text += (i == 0 ? "" : i + 1 == drives.size() ? " and " : ", ") + DriveName(drives[i]);
    }
    // With no removable target written, the text stays empty.
    return text.empty() ? text : text + " can be unplugged now.";
}

std::vector<std::string> BoxLines(const std::string& text) {
    std::vector<std::string> lines;
    // Because start may equal the size, a text that ends in a line break gets a last empty line,
    // and an empty text gives one empty line.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        lines.push_back(QuoteControlCharacters(text.substr(start, end - start)));
        // A "\r\n" pair counts as one break, so "a\r\nb" gives "a" and "b".
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

MessageIcon JoinEndIcon(const JoinOutcome& outcome) {
    // The warning icon is used only when copies fell short for a reason other than cancelling or
    // having nothing to do.
    const bool problems = !outcome.allCompleted() && !outcome.cancelled && outcome.nothingToDo == NothingToDo::No;
    return problems ? MessageIcon::Warning : MessageIcon::None;
}

} // namespace ossaline
