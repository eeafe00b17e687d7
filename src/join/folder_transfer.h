#pragma once

// The transfer: folders are made in tree order, each only once it is sure to be a real folder inside its
// parent (never a link leading elsewhere); each source folder is listed again as it is come to (or taken from the
// plan's look, where it kept one and the files it found in place are still as it listed them), and the files in
// it go to a few workers and take their names in batches, once their data is on the device. Only the folder being
// copied has its files in memory, besides the plan's looks it kept within its bound. The folders' times are kept last,
// since each file written into a folder changes its time.

#include "join/copy_all_folders.h"
#include "join/copy_names.h"
#include "join/path_notes.h"
#include "join/source_scan.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ossaline {

class CopySupervisor;
class FileCopy;
class LinkGroups;
class WorkQueue;

// Copies at once suited to the sizes of the source's files.
unsigned WorkersFor(CopySupervisor& copy);
// What WorkersFor may answer before the sizes are known.
std::vector<unsigned> WorkerChoices(CopySupervisor& copy);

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
                      const ExistingNames& parentExisting, FirstByKey& firstByKey, const FolderHandle& sourceParent,
                      const std::string& below);
    void enterFolder(std::size_t index, const FolderHandle& parent, const ExistingNames& parentExisting,
                     const std::string& key, const FolderHandle& sourceParent, const std::string& below);
    void copyItems(std::vector<FolderEntry>& items, const ScannedFolder& folder, const FolderHandle& source,
                   const FolderHandle& handle, const ExistingNames& existing, FirstByKey& firstByKey,
                   const std::string& path, const std::vector<FoundFile>* found);
    bool stillAsLooked(const FolderHandle& source, const FolderLook& look);
    std::optional<FileStamp> fileThere(const FolderHandle& folder, const std::string& name,
                                       const std::vector<FoundFile>* found);
    ExistingNames listExisting(const FolderHandle& folder);
    void passOver(std::size_t index);
    void leaveInPlace(std::size_t index);
    void passOver(const FolderEntry& item);
    void keepFolderTimes(const std::vector<std::size_t>& children, const FolderHandle& parent,
                         const FolderHandle& sourceParent);

    CopySupervisor& copy_;
    FileSystem& files_;
    SourceTree& tree_;
    LinkGroups& links_;
    WorkQueue* queue_ = nullptr;
    FileCopy* fileCopy_ = nullptr;
    PathNotes notes_;
    // The first folders entered, source and destination as opened then, for keeping their times without opening
    // them again.
    std::map<std::size_t, std::pair<FolderHandle, FolderHandle>> held_;
};

} // namespace ossaline
