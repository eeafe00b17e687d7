/*
 * Works out what a join run would do with each source and target pair, with nothing written.
 * PreviewJoin settles the nothing-to-do cases, reads each ready target once into a TargetState,
 * then judges every ready source against every planned target. A copy that would go ahead takes
 * its growth off the target's free space and adds the files it would leave, so later copies onto
 * that target are judged as if it were made.
 */
#include "join/join_preview.h"

#include "drives/drives.h"
#include "join/copy_all_folders.h"
#include "join/join_rules.h"
#include "join/open_destination.h"

#include <algorithm>
#include <map>

namespace ossaline {

namespace {

// A target as the run meets it, copy after copy.
struct TargetState {
    bool ready = false;
    bool readOnly = false;
    FreeSpace space;     // what is left once the copies before are done
    std::string failure; // why the free space could not be read
    // The destination folder's path; nullopt where the folder text is refused.
    std::optional<std::string> destination;
    std::optional<FolderIdentity> identity; // of the destination, where it exists
    // The destination as the run would open it, nothing made (null: the run would make it), or why the run
    // could not open it.
    FolderHandle folder;
    std::optional<std::string> blocked;
    PlannedFiles leftThere; // by the copies before, below the destination
};

// Where the copies onto target go, found once: the run opens its destination once too.
void findDestination(Platform& platform, const std::string& root, const std::optional<std::string>& subfolder,
                     TargetState& target) {
    // A refused folder text leaves the destination empty and the rest unset, which PreviewJoin
    // turns into FolderRefused.
    target.destination = JoinDestination(root, subfolder, platform.flavour);
    if (!target.destination) {
        return;
    }
    target.identity = platform.files.folderIdentity(*target.destination);
    // A failure to open is kept as text for DestinationBlocked instead of ending the preview; an
    // empty subfolder means the target root.
    try {
        target.folder = FindDestination(platform.files, platform.flavour, root, subfolder.value_or(""));
    } catch (const std::exception& error) {
        target.blocked = error.what();
    }
}

} // namespace

bool JoinPreview::allWouldComplete() const {
    return nothingToDo == NothingToDo::No && std::all_of(copies.begin(), copies.end(), [](const PlannedCopy& copy) {
               return copy.verdict == CopyVerdict::WouldCopy || copy.verdict == CopyVerdict::AlreadyThere;
           });
}

JoinPreview PreviewJoin(Platform& platform, const JoinPlan& plan) {
    JoinPreview preview;
    if (plan.sources.empty() || plan.targets.empty()) {
        preview.nothingToDo = plan.sources.empty() ? NothingToDo::NoSourceTicked : NothingToDo::NoTargetSelected;
        return preview;
    }
    std::vector<std::string> sources;
    // Sources that are not ready are dropped and get no copy at all, while targets that are not
    // ready still get a TargetNotReady copy.
    std::copy_if(plan.sources.begin(), plan.sources.end(), std::back_inserter(sources),
                 [&](const std::string& source) { return IsDriveReady(platform.drives, source); });
    // Keyed by root, so a root named twice in the plan shares one state.
    std::map<std::string, TargetState> targets;
    for (const std::string& target : plan.targets) {
        targets[target].ready = IsDriveReady(platform.drives, target);
    }
    if (sources.empty()) {
        preview.nothingToDo = NothingToDo::NoSourceReady;
        return preview;
    }
    if (std::none_of(targets.begin(), targets.end(), [](const auto& entry) { return entry.second.ready; })) {
        preview.nothingToDo = NothingToDo::NoTargetReady;
        return preview;
    }
    for (auto& [root, target] : targets) {
        if (!target.ready) {
            continue;
        }
        target.readOnly = platform.files.isReadOnly(root);
        try {
            target.space = DriveFreeSpace(platform.drives, root);
        } catch (const std::exception& failure) {
            target.failure = failure.what();
        }
        findDestination(platform, root, plan.subfolder, target);
    }
    // Sources outer, targets inner in plan order: with sources A, B and targets X, Y the copies
    // run A-X, A-Y, B-X, B-Y.
    for (const std::string& source : sources) {
        const auto identity = platform.files.folderIdentity(source);
        for (const std::string& root : plan.targets) {
            TargetState& target = targets[root];
            PlannedCopy copy;
            copy.source = source;
            copy.target = root;
            // The first check that holds decides; a refused copy leaves the target's space and
            // files as they were for later copies.
            if (!target.ready) {
                copy.verdict = CopyVerdict::TargetNotReady;
            } else if (target.readOnly) {
                copy.verdict = CopyVerdict::TargetReadOnly;
            } else if (!target.failure.empty()) {
                copy.verdict = CopyVerdict::SizeUnknown;
                copy.failure = target.failure;
            } else if (!target.destination) {
                copy.verdict = CopyVerdict::FolderRefused;
            } else if (identity && identity == target.identity) {
                copy.destination = *target.destination;
                copy.verdict = CopyVerdict::AlreadyThere;
            } else if (target.blocked) {
                copy.destination = *target.destination;
                copy.verdict = CopyVerdict::DestinationBlocked;
                copy.failure = *target.blocked;
            } else {
                copy.destination = *target.destination;
                CopyPlan planned = PlanCopy(platform.files, platform.flavour, source, target.folder,
                                            JoinCopyOptions(plan, target.space), target.leftThere);
                // Room is weighed against what earlier copies would leave free, not against the
                // drive's free space now.
                copy.room = Room{planned.neededKB, target.space.freeKB};
                if (!copy.room->enough()) {
                    copy.verdict = CopyVerdict::NoRoom;
                } else {
                    copy.verdict = planned.failures.empty() ? CopyVerdict::WouldCopy : CopyVerdict::WouldCopyInPart;
                    copy.failure = planned.failures.empty() ? "" : planned.failures.front().reason;
                    // Only the growth is taken off: free 1000 KB and a copy growing the drive by
                    // 200 KB leave 800 KB for the next copy.
                    target.space.freeKB -= planned.growthKB;
                    // The files this copy would leave join those left before, so the next copy
                    // onto this target plans against both.
                    planned.leaves.merge(target.leftThere);
                    target.leftThere = std::move(planned.leaves);
                }
            }
            preview.copies.push_back(std::move(copy));
        }
    }
    return preview;
}

} // namespace ossaline
