#include "join/copy_all_folders.h"

#include "join/copy_supervisor.h"
#include "join/file_copy.h"
#include "join/folder_transfer.h"
#include "join/item_plan.h"
#include "join/link_groups.h"
#include "join/source_scan.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace ossaline {

namespace {

// What the copy takes from its plan: how many copy at once, the room the copy needs, the files it writes.
struct PlanFigures {
    unsigned workers = 0;
    std::int64_t neededKB = 0;
    std::uint64_t filesToWrite = 0;
};

} // namespace

// The scan and the look at the destination of a copy, as its plan made them, kept for the copy made right after:
// the tree with the folders found in place, the names of hard-linked files, what the scan listed, the totals and
// the room test's figure.
struct PreparedCopy {
    FolderHandle destination; // as looked at; null: not made yet
    SourceTree tree;
    std::atomic<bool> never = false; // the counts' own stop: nothing is copied with them
    LinkGroups links{never};
    std::vector<CopyFailure> scanFailures;
    std::uint64_t filesTotal = 0;
    std::uint64_t bytesTotal = 0;
    PlanFigures figures;
};

namespace {

// One copy, start to end, in the order that keeps its promises: the scan and the look at the destination write
// nothing, so the room test refuses before anything is written; the folders' times come once every file is in
// place; one flush of the volume makes all of it durable before the copy counts as complete.
struct Copy {
    Copy(FileSystem& files, PathFlavour flavour, const FolderHandle& destination, const CopyOptions& options,
         const CopyProgressCallback& progress)
        : supervisor(files, flavour, destination, options, progress)
        , links(supervisor.stop) {}

    void run(const std::string& sourceRoot, const std::shared_ptr<PreparedCopy>& prepared) {
        const PlanFigures figures = prepared ? take(*prepared) : look(sourceRoot);
        if (!supervisor.stop && !fits(figures.neededKB)) {
            return;
        }
        if (supervisor.options.verify) {
            const std::lock_guard lock(supervisor.mutex);
            supervisor.progress.filesToVerify = figures.filesToWrite;
        }
        FolderTransfer transfer(supervisor, tree, links);
        transfer.copyAll(figures.workers);
        transfer.notePaths();
        if (!supervisor.stop) {
            transfer.keepFolderTimes();
        }
        {
            const std::lock_guard lock(supervisor.mutex);
            supervisor.progress.currentFile.clear();
            supervisor.progress.flushing = !supervisor.gone; // the flush may take a while: the user is told
            supervisor.report();
            supervisor.outcome.cancelled = supervisor.cancelRequested();
        }
        // Complete means on the device, names and folder times too: one flush of the whole target volume.
        if (!supervisor.gone) {
            try {
                supervisor.files.flushVolume(supervisor.destination);
            } catch (const std::exception& error) {
                supervisor.failOrGone(supervisor.destination->path(), error.what());
            }
        }
        // Written to a volume that is no longer the target's (unmounted under the copy): not complete.
        supervisor.targetStillThere();
        const std::lock_guard lock(supervisor.mutex);
        CopySupervisor::SortFailures(supervisor.outcome);
    }

    // The scan and the look at the destination, as the copy makes them, and nothing more.
    CopyPlan plan(const std::string& sourceRoot, const PlannedFiles& earlier, const FolderHandle& parent,
                  bool prepare) {
        CopyPlan planned;
        tree = ScanSource(supervisor, sourceRoot);
        std::vector<CopyFailure> scanFailures;
        if (prepare) {
            const std::lock_guard lock(supervisor.mutex);
            scanFailures = supervisor.outcome.failures;
        }
        ItemPlan plan(supervisor, tree, links);
        plan.foresee(earlier, planned, parent);
        const auto [workers, room] = lookAtDestination(plan);
        planned.neededKB = room.neededKB();
        planned.growthKB = room.growthKB();
        const std::lock_guard lock(supervisor.mutex);
        CopySupervisor::SortFailures(supervisor.outcome);
        planned.failures = supervisor.outcome.failures;
        planned.stopped = supervisor.stop;
        if (prepare && !supervisor.stop) {
            auto kept = std::make_shared<PreparedCopy>();
            kept->destination = supervisor.destination;
            kept->tree = std::move(tree);
            kept->links.takeCounts(links);
            kept->scanFailures = std::move(scanFailures);
            kept->filesTotal = supervisor.progress.filesTotal;
            kept->bytesTotal = supervisor.progress.bytesTotal;
            kept->figures = {workers, planned.neededKB, plan.filesToWrite()};
            planned.prepared = std::move(kept);
        }
        return planned;
    }

    CopySupervisor supervisor;
    LinkGroups links;
    SourceTree tree;

private:
    // The copy's own scan and look at the destination.
    PlanFigures look(const std::string& sourceRoot) {
        tree = ScanSource(supervisor, sourceRoot);
        ItemPlan plan(supervisor, tree, links);
        const auto [workers, room] = lookAtDestination(plan);
        const std::lock_guard lock(supervisor.mutex);
        supervisor.progress.counting = false;
        supervisor.report();
        return {workers, room.neededKB(), plan.filesToWrite()};
    }

    // The look at the destination, which reads the sizes the copies at once depend on, and the room they need.
    std::pair<unsigned, RoomNeeded> lookAtDestination(ItemPlan& plan) {
        const std::vector<unsigned> choices = WorkerChoices(supervisor);
        const std::vector<RoomNeeded> rooms = plan.lookAtDestination(choices);
        const unsigned workers = WorkersFor(supervisor);
        const auto chosen = std::find(choices.begin(), choices.end(), workers);
        return {workers, rooms[chosen != choices.end() ? static_cast<std::size_t>(chosen - choices.begin()) : 0]};
    }

    // Those of the plan made a moment ago, as if the copy had made them.
    PlanFigures take(PreparedCopy& prepared) {
        tree = std::move(prepared.tree);
        links.takeCounts(prepared.links);
        const std::lock_guard lock(supervisor.mutex);
        supervisor.outcome.failures = std::move(prepared.scanFailures);
        supervisor.progress.filesTotal = prepared.filesTotal;
        supervisor.progress.bytesTotal = prepared.bytesTotal;
        // Told as the copy's own count would tell them: counted, then copied.
        supervisor.progress.counting = true;
        supervisor.report();
        supervisor.progress.counting = false;
        supervisor.report();
        return prepared.figures;
    }

    // The room test: false (the outcome's noRoom set) when what the copy writes does not fit.
    bool fits(std::int64_t neededKB) {
        if (!supervisor.options.freeKB) {
            return true;
        }
        const Room test{neededKB, *supervisor.options.freeKB};
        if (test.enough()) {
            return true;
        }
        const std::lock_guard lock(supervisor.mutex);
        supervisor.outcome.noRoom = test;
        return false;
    }
};

} // namespace

CopyOutcome CopyAllFolders(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                           const FolderHandle& destination, const CopyOptions& options,
                           const CopyProgressCallback& progress, std::shared_ptr<PreparedCopy> prepared) {
    // Only the plan of this copy onto this destination (or onto the folder made for it since) stands in for its own.
    if (prepared && prepared->destination && prepared->destination != destination) {
        prepared = nullptr;
    }
    auto copy = std::make_shared<Copy>(files, flavour, destination, options, progress);
    // The thread holds the copy too: one left waiting on a drive outlives this call.
    return copy->supervisor.supervise(
        sourceRoot, [copy, sourceRoot, prepared = std::move(prepared)] { copy->run(sourceRoot, prepared); });
}

CopyPlan PlanCopy(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                  const FolderHandle& destination, const CopyOptions& options, const PlannedFiles& earlier,
                  const FolderHandle& parent, bool prepare, const CopyProgressCallback& progress) {
    return Copy(files, flavour, destination, options, progress).plan(sourceRoot, earlier, parent, prepare);
}

CopyOutcome CopyAllFolders(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                           const std::string& destination, const CopyOptions& options,
                           const CopyProgressCallback& progress) {
    FolderHandle folder;
    try {
        folder = files.openFolder(destination);
    } catch (const std::exception& error) {
        CopyOutcome outcome;
        outcome.failures.push_back({destination, "The destination folder " + Quoted(destination) +
                                                     " does not exist or cannot be opened (" + error.what() + ")"});
        return outcome;
    }
    return CopyAllFolders(files, flavour, sourceRoot, folder, options, progress);
}

} // namespace ossaline
