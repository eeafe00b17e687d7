#pragma once

// The copy engine: every folder lying directly in a source root, with everything beneath it, merged
// into a destination folder. Reaches the system only through FileSystem.

#include "join/quick_check.h"
#include "join/run_paths.h"
#include "platform/platform.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ossaline {

struct CopyFailure {
    std::string path;            // the source item (or the destination folder) that was not copied
    std::string reason;          // what the user reads: names the path and the cause
    bool folderTimeOnly = false; // the content arrived; only the folder's modification time was not kept
};

// A file a copy put in place (wrote or found unchanged) where an earlier copy of the same run had put one.
struct PlacedOverEarlier {
    std::string path;          // below the destination, "/" between names
    std::uint32_t earlier = 0; // that copy's number (RunPaths::holder)
    bool operator==(const PlacedOverEarlier&) const = default;
};

struct CopyOptions {
    // With false, existing entries are left and listed as failures.
    bool overwrite = true;
    // A file whose destination is a regular file of the same size and modification time (as finely as the
    // destination keeps times) is left as it is; it counts as copied.
    bool quickCheck = true;
    // Free KiB on the destination's volume: a copy that would not fit is refused before anything is written
    // (noRoom). nullopt: not tested.
    std::optional<std::int64_t> freeKB;
    // The unit the destination's volume hands out room in, in bytes: the room test counts each file rounded up
    // to whole units, and a unit for each folder it makes. 0: not known, files count by their size.
    std::uint64_t allocationUnit = 0;
    // Every file written is read back once its data is on the device, past the system's cache, and compared
    // with the source as it was read; one that differs is not put in place and is listed.
    bool verify = false;
    // Files copied at once; 0: suited to the source.
    unsigned workers = 0;
    // Progress is told at most this often (a few times a second, not once per file); zero: at every file and
    // every piece of a large one.
    std::chrono::milliseconds progressEvery{200};
    // Keeps what later copies onto the same destination need: the plan's leaves, the outcome's written and placed.
    // false where no later copy of the run goes there, so a copy of a million files keeps no path of them.
    bool notePaths = true;
    // What the earlier copies of this run put into the same destination: a file one of them wrote is
    // replaced by this source whatever the quick check says (the later source wins). Null: none.
    const RunPaths* earlier = nullptr;
};

struct CopyOutcome {
    std::vector<CopyFailure> failures;
    bool cancelled = false;
    // Refused by the room test: nothing was written.
    std::optional<Room> noRoom;
    // The destination's drive went away or was replaced during the copy; the copy onto it stopped there
    // (listed once among the failures).
    bool targetGone = false;
    // Stopped while a drive did not answer: the item whose copy was left behind, still waiting on it (listed
    // among the failures too).
    std::optional<std::string> leftWaiting;
    std::uint64_t filesCopied = 0;    // files and symbolic links in place, the unchanged ones included
    std::uint64_t bytesCopied = 0;    // bytes written as new data (a hard link writes none)
    std::uint64_t filesUnchanged = 0; // left as they were by the quick check
    std::uint64_t bytesUnchanged = 0;
    // Files read back and found the same as the source (further names of such a file, linked to it, too).
    std::uint64_t filesVerified = 0;
    // Files and links by their path below the destination, for the later copies onto it and the join
    // report; all empty when the copy was left waiting on a drive.
    std::vector<PathDigest> written;                  // the ones it wrote or set out to write, sorted
    std::vector<PathDigest> placed;                   // the ones in place at its end, written or unchanged, sorted
    std::vector<PlacedOverEarlier> placedOverEarlier; // among placed, those an earlier copy of the run put there
    // Everything arrived on the device: no failure, not cancelled, nothing left behind.
    bool complete() const {
        return failures.empty() && !cancelled && !noRoom && !targetGone && !leftWaiting.has_value();
    }
};

struct PreparedCopy;

// Copies every folder directly in sourceRoot into the open destination folder, creating subfolders as
// needed; files directly in sourceRoot are not copied. Everything is written relative to the destination
// (no symbolic link followed on the way, nothing made above it), and the copy stops where the destination's
// drive goes away. Goes on past items it cannot copy and lists them. Symbolic links are copied as links,
// hard links within the source as hard links where the target can hold them, special files are listed and
// never read, a destination inside the source is skipped, names the target does not tell apart (case) are
// listed. Scans for totals and what is already in place first (nothing is written before the room test), then reports
// progress, at least every few hundred milliseconds; a false answer stops promptly (cancelled, no partial
// file), even while a drive does not answer. Ends with one flush of the destination's volume. progress may
// be empty. prepared: the scan and the look at the destination a plan made of this very copy a moment ago
// (CopyPlan::prepared), taken instead of making them again; its room test is kept.
CopyOutcome CopyAllFolders(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                           const FolderHandle& destination, const CopyOptions& options,
                           const CopyProgressCallback& progress, std::shared_ptr<PreparedCopy> prepared = nullptr);

// The same onto an existing folder given by its path (opened, never created).
CopyOutcome CopyAllFolders(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                           const std::string& destination, const CopyOptions& options,
                           const CopyProgressCallback& progress);

// How many copies a cancel left waiting on a drive that did not answer are still waiting: their files stay
// open until the drive answers, so a process ending now must not wait for them to close.
std::size_t CopiesLeftWaiting();

// A file that copies onto a destination leave there. written: one of them writes it (it was not found in
// place), so a later source replaces it whatever the quick check says.
struct PlannedFile {
    FileStamp stamp;
    bool written = false;
};
// Files that copies onto a destination leave there, by their path below it ("/" after each folder).
using PlannedFiles = std::map<std::string, PlannedFile>;

// What a copy decides for each file of the source.
struct FileDecisions {
    std::uint64_t copy = 0;            // new at the destination, or replacing a file that was there before
    std::uint64_t unchanged = 0;       // already in place (the quick check)
    std::uint64_t replacesEarlier = 0; // replacing a file an earlier copy onto the same destination left
    std::uint64_t clash = 0;           // a name the destination does not tell apart from another: not copied
    std::uint64_t refusedName = 0;     // a name the destination's file system does not accept: not copied
};

// What a copy would write, found by the copy's own scan of the source and look at the destination (only
// folders that exist are opened; nothing is written anywhere).
struct CopyPlan {
    std::int64_t neededKB = 0;         // the room test's figure: free space the copy needs on the volume
    std::int64_t growthKB = 0;         // what the volume holds more once the copy is done
    std::vector<CopyFailure> failures; // what the copy would list: unreadable items, names that clash
    PlannedFiles leaves;               // the files at the destination once the copy is done
    FileDecisions files;
    // Where asked for: the scan and the look at the destination, for the copy made right after.
    std::shared_ptr<PreparedCopy> prepared;
    bool stopped = false; // the progress asked to stop before the plan was whole
};

// The plan of CopyAllFolders onto destination; a null destination is a folder not made yet (every file is
// new), to be made in parent (asked which names the target tells apart). earlier: what copies made before
// this one would leave there; it is found as the copy would find it. prepare: the plan keeps what the copy
// needs of it, for a copy made at once with these options onto destination (or onto the folder made for it).
// progress: told as the plan counts the source's items and bytes; a false answer stops it.
CopyPlan PlanCopy(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                  const FolderHandle& destination, const CopyOptions& options, const PlannedFiles& earlier,
                  const FolderHandle& parent = nullptr, bool prepare = false,
                  const CopyProgressCallback& progress = {});

} // namespace ossaline
