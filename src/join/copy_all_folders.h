#pragma once

// The copy engine: every folder lying directly in a source root, with everything beneath it, merged
// into a destination folder. Reaches the system only through FileSystem.

#include "platform/platform.h"

#include <cstdint>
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
    std::uint64_t filesCopied = 0; // files and symbolic links
    std::uint64_t bytesCopied = 0;
    // Everything arrived on the device: no failure, not cancelled.
    bool complete() const { return failures.empty() && !cancelled; }
};

// Copies every folder directly in sourceRoot into the existing destination folder, creating subfolders
// as needed; files directly in sourceRoot are not copied. Goes on past items it cannot copy and lists
// them. Symbolic links are copied as links, special files are listed and never read, a destination
// inside the source is skipped. With overwrite false, existing entries are left and listed. Scans for
// totals first, then reports progress; a false answer stops promptly (cancelled, no partial file).
// Ends with one flush of the destination's volume. progress may be empty.
CopyOutcome CopyAllFolders(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                           const std::string& destination, bool overwrite, const CopyProgressCallback& progress);

} // namespace ossaline
