#pragma once

// The transfer: folders are made in tree order, each only once it is sure to be a real folder inside its
// parent (never a link leading elsewhere); the files in them go to a few workers and take their names in batches,
// once their data is on the device; the folders' times are kept last, since each file written into a folder
// changes its time.

#include "join/copy_all_folders.h"
#include "join/copy_names.h"
#include "join/source_scan.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ossaline {

class CopySupervisor;
class FileCopy;
class LinkGroups;
class WorkQueue;

// Copies at once suited to the source and what the scan found in it.
unsigned WorkersFor(CopySupervisor& copy, const std::string& sourceRoot);

class FolderTransfer {
public:
    FolderTransfer(CopySupervisor& copy, SourceTree& tree, LinkGroups& links);

    // Copies every scanned folder into the destination with workers at once.
    void copyAll(unsigned workers);
    // Once every file is in place.
    void keepFolderTimes();
    // What the copy wrote or set out to write, and what is in place at its end, into the outcome: for the later
    // copies onto the destination and the join report. Once the workers are done.
    void notePaths();

private:
    void copyChildren(const std::vector<std::size_t>& children, const FolderHandle& parent,
                      const ExistingNames& parentExisting, FirstByKey& firstByKey, const FolderHandle& sourceParent);
    FolderHandle reopenSource(const ScannedFolder& folder, const FolderHandle& sourceParent);
    void enterFolder(std::size_t index, const FolderHandle& parent, const ExistingNames& parentExisting,
                     const std::string& key, const FolderHandle& sourceParent);
    ExistingNames listExisting(const FolderHandle& folder);
    void passOver(std::size_t index);
    void passOver(const FolderEntry& item);
    void keepFolderTimes(const std::vector<std::size_t>& children, const FolderHandle& parent,
                         const FolderHandle& sourceParent);
    void notePaths(const std::vector<std::size_t>& children, const std::string& below, CopyOutcome& paths) const;

    CopySupervisor& copy_;
    FileSystem& files_;
    SourceTree& tree_;
    LinkGroups& links_;
    WorkQueue* queue_ = nullptr;
    FileCopy* fileCopy_ = nullptr;
    // By folder and item: in place at the end, found unchanged or written (each by the worker that wrote it).
    std::vector<std::vector<char>> placed_;
};

} // namespace ossaline
