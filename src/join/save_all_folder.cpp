// SaveAllFolder, the IntervalSave module's join run.

#include "drives/drives.h"
#include "join/copy_all_folders.h"
#include "join/history_log.h"
#include "join/interval_save.h"
#include "platform/main_helpers.h"
#include "platform/step_runner.h"

#include <set>

namespace ossaline {

namespace {

// A folder text that climbs out of the target drive or names another drive.
bool leadsOutsideDrive(const std::string& folderText, PathFlavour flavour) {
    if (flavour == PathFlavour::Windows && folderText.find(':') != std::string::npos) {
        return true;
    }
    std::string component;
    const std::string separators = flavour == PathFlavour::Windows ? "\\/" : "/";
    for (char c : folderText + separators.front()) {
        if (separators.find(c) != std::string::npos) {
            if (component == "..") {
                return true;
            }
            component.clear();
        } else {
            component += c;
        }
    }
    return false;
}

std::string failureReport(const std::string& source, const std::string& destination, const CopyOutcome& outcome) {
    constexpr std::size_t kShown = 5;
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

class JoinRun {
public:
    JoinRun(Platform& platform, const JoinPlan& plan, const JoinContext& context)
        : platform_(platform)
        , context_(context)
        , run_(platform_.ui, "IntervalSave.SaveAllFolder")
        , plan_(plan) {}

    void execute() {
        // 100: without source rows there is no ticked source either.
        for (const std::string& source : plan_.sources) {
            if (IsDriveReady(platform_.drives, source)) {
                offerToTargets(source);
            }
            if (cancelled_) {
                return;
            }
            run_.step(148, context_.yield);
        }
    }

private:
    void offerToTargets(const std::string& source) {
        for (const std::string& target : plan_.targets) {
            if (!IsDriveReady(platform_.drives, target) || failedDrives_.count(target)) {
                continue;
            }
            const auto room = hasRoom(source, target);
            if (!room) {
                if (failedDrives_.count(source)) {
                    return;
                }
                continue;
            }
            if (!*room) {
                run_.step(144, [&] {
                    platform_.ui.showMessage(context_.applicationTitle, "No free space at drive " + target,
                                             MessageIcon::None);
                });
                continue;
            }
            copyTo(source, target);
            if (cancelled_) {
                return;
            }
            run_.step(142, context_.yield);
        }
    }

    // nullopt when a size query failed: the drive is reported once and left out of the rest of the run.
    std::optional<bool> hasRoom(const std::string& source, const std::string& target) {
        std::int64_t free = 0;
        std::int64_t used = 0;
        if (!querySize(target, [&] { free = DriveFreeKB(platform_.drives, target); }) ||
            !querySize(source, [&] { used = DriveUsedKB(platform_.drives, source); })) {
            return std::nullopt;
        }
        return free >= used;
    }

    template <class Query> bool querySize(const std::string& root, Query&& query) {
        if (auto failure = StepRunner::attempt(std::forward<Query>(query))) {
            failedDrives_.insert(root);
            run_.report(120, *failure);
            return false;
        }
        return true;
    }

    void copyTo(const std::string& source, const std::string& target) {
        const std::string folderText = plan_.subfolder.value_or("");
        if (leadsOutsideDrive(folderText, platform_.flavour)) {
            if (refusedTargets_.insert(target).second) {
                platform_.ui.showMessage(context_.applicationTitle,
                                         "The folder \"" + folderText + "\" would lead outside drive " + target +
                                             ", so nothing was copied there.",
                                         MessageIcon::Warning);
            }
            return;
        }
        const std::string destination = FixPath(target + folderText, platform_.flavour);
        // One creation attempt per target and run, missing parents included; a failure is reported once.
        if (plan_.subfolder && !platform_.files.folderExists(destination) && creationTried_.insert(target).second) {
            run_.step(128, [&] { platform_.files.createFolder(destination); });
        }
        if (!platform_.files.folderExists(destination)) {
            return;
        }
        CopyOutcome outcome;
        const bool copied = run_.step(138, [&] {
            platform_.ui.runWithProgress(source + " -> " + destination, [&](const CopyProgressCallback& progress) {
                outcome = CopyAllFolders(platform_.files, platform_.flavour, source, destination, true, progress);
            });
        });
        if (!copied) {
            return;
        }
        if (outcome.cancelled) {
            cancelled_ = true;
            return;
        }
        if (!outcome.failures.empty()) {
            platform_.ui.showMessage(context_.applicationTitle, failureReport(source, destination, outcome),
                                     MessageIcon::Warning);
            return;
        }
        run_.step(140, [&] {
            AddToHistory(platform_.files, context_.historyLogPath,
                         HistoryRecord(source, destination, platform_.clock.nowAsGeneralDate()));
        });
    }

    Platform& platform_;
    const JoinContext& context_;
    StepRunner run_;
    const JoinPlan& plan_;
    std::set<std::string> failedDrives_;
    std::set<std::string> creationTried_;
    std::set<std::string> refusedTargets_;
    bool cancelled_ = false;
};

} // namespace

void SaveAllFolder(Platform& platform, const JoinPlan& plan, const JoinContext& context) {
    JoinRun(platform, plan, context).execute();
}

} // namespace ossaline
