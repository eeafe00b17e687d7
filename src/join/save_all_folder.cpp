// SaveAllFolder, the IntervalSave module's join run.

#include "drives/drives.h"
#include "join/copy_all_folders.h"
#include "join/history_log.h"
#include "join/interval_save.h"
#include "join/join_rules.h"
#include "join/open_destination.h"
#include "platform/step_runner.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>

namespace ossaline {

namespace {

std::string leftWaitingText(const std::string& source, const std::string& destination, const CopyOutcome& outcome) {
    return "The copy from " + source + " to " + destination + " was cancelled while a drive did not answer; " +
           "the copy of " + outcome.leftWaiting.value_or(destination) +
           " was left waiting on it.\nThe copy is incomplete, so it was not recorded in the history log.";
}

std::string failureReport(const std::string& source, const std::string& destination, CopyOutcome outcome) {
    constexpr std::size_t kShown = 5;
    // What is missing matters more than a folder's time: a pulled stick fails both, the files first.
    std::stable_partition(outcome.failures.begin(), outcome.failures.end(),
                          [](const CopyFailure& failure) { return !failure.folderTimeOnly; });
    std::string text = std::to_string(outcome.failures.size()) + (outcome.failures.size() == 1 ? " item" : " items") +
                       " could not be copied from " + source + " to " + destination + ":";
    for (std::size_t i = 0; i < outcome.failures.size() && i < kShown; ++i) {
        text += "\n" + outcome.failures[i].path + ": " + outcome.failures[i].reason;
    }
    if (outcome.failures.size() > kShown) {
        text += "\n... and " + std::to_string(outcome.failures.size() - kShown) + " more.";
    }
    return text + "\nThe copy is incomplete, so it was not recorded in the history log.";
}

std::string sizeText(std::int64_t kilobytes) {
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(kilobytes < 0 ? 0 : kilobytes);
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

// The room test's words, with the figures on a second line.
std::string noRoomMessage(const std::string& target, const Room& room) {
    return "No free space at drive " + target + "\nNeeded " + sizeText(room.neededKB) + ", free " +
           sizeText(room.freeKB) + ".";
}

class JoinRun {
public:
    JoinRun(Platform& platform, const JoinPlan& plan, const JoinContext& context)
        : platform_(platform)
        , context_(context)
        , run_(platform_.ui, "IntervalSave.SaveAllFolder")
        , plan_(plan) {}

    JoinOutcome execute() {
        // 100: without source rows there is no ticked source either.
        if (plan_.sources.empty() || plan_.targets.empty()) {
            outcome_.nothingToDo = plan_.sources.empty() ? NothingToDo::NoSourceTicked : NothingToDo::NoTargetSelected;
            return outcome_;
        }
        // A source that is not ready has nothing to give (an empty card slot): it plans no copy.
        std::vector<std::string> sources;
        for (const std::string& source : plan_.sources) {
            if (IsDriveReady(platform_.drives, source)) {
                sources.push_back(source);
            }
        }
        if (sources.empty()) {
            outcome_.nothingToDo = NothingToDo::NoSourceReady;
            return outcome_;
        }
        if (std::none_of(plan_.targets.begin(), plan_.targets.end(),
                         [&](const std::string& target) { return IsDriveReady(platform_.drives, target); })) {
            outcome_.nothingToDo = NothingToDo::NoTargetReady;
            return outcome_;
        }
        outcome_.copiesPlanned = sources.size() * plan_.targets.size();
        for (const std::string& source : sources) {
            if (IsDriveReady(platform_.drives, source)) {
                offerToTargets(source);
            } else {
                copyNumber_ += plan_.targets.size(); // its copies count as passed, so the run still reaches its end
                notReady(source, plan_.targets.size());
            }
            if (cancelled_) {
                outcome_.cancelled = true;
                return outcome_;
            }
            run_.step(148, context_.yield);
        }
        return outcome_;
    }

private:
    void offerToTargets(const std::string& source) {
        for (std::size_t i = 0; i < plan_.targets.size(); ++i) {
            const std::string& target = plan_.targets[i];
            ++copyNumber_;
            if (!IsDriveReady(platform_.drives, target)) {
                notReady(target, 1);
                continue;
            }
            if (failedDrives_.count(target) || !writable(target)) {
                ++outcome_.copiesIncomplete;
                continue;
            }
            const auto space = freeSpace(target);
            if (!space) {
                ++outcome_.copiesIncomplete;
                continue;
            }
            if (copyTo(source, target, *space)) {
                ++outcome_.copiesCompleted;
            } else if (!cancelled_) {
                ++outcome_.copiesIncomplete;
            }
            if (cancelled_) {
                return;
            }
            run_.step(142, context_.yield);
        }
    }

    // The drive's planned copies did not happen; it is named once in the closing words.
    void notReady(const std::string& root, std::size_t copies) {
        outcome_.copiesIncomplete += copies;
        outcome_.copiesDriveNotReady += copies;
        if (std::find(outcome_.drivesNotReady.begin(), outcome_.drivesNotReady.end(), root) ==
            outcome_.drivesNotReady.end()) {
            outcome_.drivesNotReady.push_back(root);
        }
    }

    // Asked once per target and run: a read-only target is told once, in place of an error per file.
    bool writable(const std::string& target) {
        const auto [known, first] = writable_.try_emplace(target, true);
        if (first && platform_.files.isReadOnly(target)) {
            known->second = false;
            platform_.ui.showMessage(context_.applicationTitle, target + " is read-only", MessageIcon::Warning);
        }
        return known->second;
    }

    // The target's free space; nullopt when the query failed: the drive is reported once and left out of the
    // rest of the run.
    std::optional<FreeSpace> freeSpace(const std::string& target) {
        FreeSpace space;
        if (auto failure = StepRunner::attempt([&] { space = DriveFreeSpace(platform_.drives, target); })) {
            failedDrives_.insert(target);
            run_.report(120, *failure);
            return std::nullopt;
        }
        return space;
    }

    // The copy looked at what is already on the target and found the rest would not fit: nothing was written.
    void refuseForRoom(const std::string& target, const Room& room) {
        ++outcome_.copiesRefusedNoRoom;
        run_.step(144, [&] {
            platform_.ui.showMessage(context_.applicationTitle, noRoomMessage(target, room), MessageIcon::None);
        });
    }

    // True when the copy completed (and was recorded).
    bool copyTo(const std::string& source, const std::string& target, const FreeSpace& space) {
        const std::string folderText = plan_.subfolder.value_or("");
        const auto destinationFolder = JoinDestination(target, plan_.subfolder, platform_.flavour);
        if (!destinationFolder) {
            if (refusedTargets_.insert(target).second) {
                platform_.ui.showMessage(
                    context_.applicationTitle,
                    FolderTextRefusal(CheckFolderText(folderText, platform_.flavour), folderText, target) +
                        ", so nothing was copied there.",
                    MessageIcon::Warning);
            }
            return false;
        }
        const std::string& destination = *destinationFolder;
        const FolderHandle folder = destinationOn(target, folderText);
        if (!folder) {
            return false;
        }
        // The root of a drive onto itself: everything is already there, and nothing was copied to record.
        const auto sourceIdentity = platform_.files.folderIdentity(source);
        if (sourceIdentity && sourceIdentity == platform_.files.folderIdentity(folder)) {
            return true;
        }
        CopyOptions options = JoinCopyOptions(plan_, space);
        RunPaths& written = written_[destination];
        options.earlier = &written;
        CopyOutcome outcome;
        const RunPosition position{copyNumber_, outcome_.copiesPlanned, bytesDone_, filesDone_};
        const bool copied = run_.step(138, [&] {
            platform_.ui.runWithProgress(source + " -> " + destination, [&](const CopyProgressCallback& progress) {
                outcome = CopyAllFolders(platform_.files, platform_.flavour, source, folder, options,
                                         [&](const CopyProgress& copy) {
                                             CopyProgress inRun = copy;
                                             inRun.run = position;
                                             return progress(inRun);
                                         });
            });
        });
        bytesDone_ += outcome.bytesCopied + outcome.bytesUnchanged;
        filesDone_ += outcome.filesCopied;
        written.add(static_cast<std::uint32_t>(copyNumber_), outcome.written, outcome.placed);
        if (!copied) {
            return false;
        }
        if (outcome.cancelled) {
            cancelled_ = true;
            if (outcome.leftWaiting) {
                platform_.ui.showMessage(context_.applicationTitle, leftWaitingText(source, destination, outcome),
                                         MessageIcon::Warning);
            }
            return false;
        }
        if (outcome.noRoom) {
            refuseForRoom(target, *outcome.noRoom);
            return false;
        }
        if (outcome.targetGone) {
            failedDrives_.insert(target); // said once; the later sources do not try it again
        }
        if (!outcome.complete()) {
            platform_.ui.showMessage(context_.applicationTitle, failureReport(source, destination, outcome),
                                     MessageIcon::Warning);
            return false;
        }
        return run_.step(140, [&] {
            const std::string line = HistoryRecord(source, destination, platform_.clock.nowAsGeneralDate());
            AddToHistory(platform_.files, context_.historyLogPath, line);
            if (context_.recorded) {
                context_.recorded(line);
            }
        });
    }

    // The destination on a target, opened once per run from the target's root without following a link on
    // the way (missing folders of the folder text made then); every copy onto the target writes through it,
    // so a target unmounted later is noticed, never recreated. A failure is reported once; empty after.
    FolderHandle destinationOn(const std::string& target, const std::string& folderText) {
        if (const auto open = destinations_.find(target); open != destinations_.end()) {
            return open->second;
        }
        FolderHandle& folder = destinations_[target];
        run_.step(128, [&] {
            folder =
                OpenDestination(platform_.files, platform_.flavour, target, folderText, plan_.subfolder.has_value());
        });
        return folder;
    }

    Platform& platform_;
    const JoinContext& context_;
    StepRunner run_;
    const JoinPlan& plan_;
    JoinOutcome outcome_;
    std::size_t copyNumber_ = 0;
    std::uint64_t bytesDone_ = 0;
    std::uint64_t filesDone_ = 0;
    std::set<std::string> failedDrives_;
    std::map<std::string, FolderHandle> destinations_;
    std::map<std::string, RunPaths> written_; // by destination: what the copies so far put there
    std::set<std::string> refusedTargets_;
    std::map<std::string, bool> writable_;
    bool cancelled_ = false;
};

} // namespace

JoinOutcome SaveAllFolder(Platform& platform, const JoinPlan& plan, const JoinContext& context) {
    return JoinRun(platform, plan, context).execute();
}

} // namespace ossaline
