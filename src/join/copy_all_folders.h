#pragma once

// The copy engine: every folder lying directly in a source root, with everything beneath it, merged
// into a destination folder. Reaches the system only through FileSystem.

#include "platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ossaline {

struct CopyFailure {
    std::string path;            // the source item (or the destination folder) that was not copied
    std::string reason;          // what the user reads: names the path and the cause
    bool folderTimeOnly = false; // the content arrived; only the folder's modification time was not kept
};

struct CopyOutcome {
    std::vector<CopyFailure> failures;
    bool cancelled = false;
    // The destination's drive went away or was replaced during the copy; the copy onto it stopped there
    // (listed once among the failures).
    bool targetGone = false;
    // Stopped while a drive did not answer: the item whose copy was left behind, still waiting on it (listed
    // among the failures too).
    std::optional<std::string> leftWaiting;
    std::uint64_t filesCopied = 0; // files and symbolic links
    std::uint64_t bytesCopied = 0; // bytes written as new data (a hard link writes none)
    // Everything arrived on the device: no failure, not cancelled, nothing left behind.
    bool complete() const { return failures.empty() && !cancelled && !targetGone && !leftWaiting.has_value(); }
};

// Copies every folder directly in sourceRoot into the open destination folder, creating subfolders as
// needed; files directly in sourceRoot are not copied. Everything is written relative to the destination
// (no symbolic link followed on the way, nothing made above it), and the copy stops where the destination's
// drive goes away. Goes on past items it cannot copy and lists them. Symbolic links are copied as links,
// hard links within the source as hard links where the target can hold them, special files are listed and
// never read, a destination inside the source is skipped, names the target does not tell apart (case) are
// listed. With overwrite false, existing entries are left and listed. Scans for totals first, then reports
// progress, at least every few hundred milliseconds; a false answer stops promptly (cancelled, no partial
// file), even while a drive does not answer. Ends with one flush of the destination's volume. progress may
// be empty.
CopyOutcome CopyAllFolders(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                           const FolderHandle& destination, bool overwrite, const CopyProgressCallback& progress);

// The same onto an existing folder given by its path (opened, never created).
CopyOutcome CopyAllFolders(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                           const std::string& destination, bool overwrite, const CopyProgressCallback& progress);

} // namespace ossaline
