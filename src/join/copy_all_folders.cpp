#include "join/copy_all_folders.h"

#include "join/copy_supervisor.h"
#include "join/file_copy.h"
#include "join/folder_transfer.h"
#include "join/item_plan.h"
#include "join/link_groups.h"
#include "join/source_scan.h"

#include <memory>

namespace ossaline {

namespace {

// One copy, start to end, in the order that keeps its promises: the scan and the look at the destination write
// nothing, so the room test refuses before anything is written; the folders' times come once every file is in
// place; one flush of the volume makes all of it durable before the copy counts as complete.
struct Copy {
    Copy(FileSystem& files, PathFlavour flavour, const FolderHandle& destination, const CopyOptions& options,
         const CopyProgressCallback& progress)
        : supervisor(files, flavour, destination, options, progress)
        , links(supervisor.stop) {}

    void run(const std::string& sourceRoot) {
        tree = ScanSource(supervisor, links, sourceRoot);
        const unsigned workers = WorkersFor(supervisor, sourceRoot);
        ItemPlan plan(supervisor, tree);
        if (!supervisor.stop && !plan.fits(plan.lookAtDestination(workers))) {
            return;
        }
        if (supervisor.options.verify) {
            const std::lock_guard lock(supervisor.mutex);
            supervisor.progress.filesToVerify = plan.filesToWrite();
        }
        FolderTransfer transfer(supervisor, tree, links);
        transfer.copyAll(workers);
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
    CopyPlan plan(const std::string& sourceRoot, const PlannedFiles& earlier, const FolderHandle& parent) {
        CopyPlan planned;
        tree = ScanSource(supervisor, links, sourceRoot);
        ItemPlan plan(supervisor, tree);
        plan.foresee(earlier, planned, parent);
        const RoomNeeded room = plan.lookAtDestination(WorkersFor(supervisor, sourceRoot));
        planned.neededKB = room.neededKB();
        planned.growthKB = room.growthKB();
        const std::lock_guard lock(supervisor.mutex);
        CopySupervisor::SortFailures(supervisor.outcome);
        planned.failures = supervisor.outcome.failures;
        return planned;
    }

    CopySupervisor supervisor;
    LinkGroups links;
    SourceTree tree;
};

} // namespace

CopyOutcome CopyAllFolders(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                           const FolderHandle& destination, const CopyOptions& options,
                           const CopyProgressCallback& progress) {
    auto copy = std::make_shared<Copy>(files, flavour, destination, options, progress);
    // The thread holds the copy too: one left waiting on a drive outlives this call.
    return copy->supervisor.supervise(sourceRoot, [copy, sourceRoot] { copy->run(sourceRoot); });
}

CopyPlan PlanCopy(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                  const FolderHandle& destination, const CopyOptions& options, const PlannedFiles& earlier,
                  const FolderHandle& parent) {
    return Copy(files, flavour, destination, options, CopyProgressCallback()).plan(sourceRoot, earlier, parent);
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
