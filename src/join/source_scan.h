#pragma once

// The scan of a source: the number of items for progress, and a fixed picture of its folders, so
// folders a copy creates inside the source (when the destination lies in it) are never copied again. It keeps the
// names it listed for the first few thousand files only (a million files would take their names' room): the plan
// asks just the facts of those, lists each other folder again when it comes to it, and keeps its look for the
// transfer only for a bounded number of files. It runs on one thread alone, before any worker starts.

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ossaline {

class CopySupervisor;

// A regular file the plan's look found at the destination, under the name of the source's file.
struct FoundFile {
    std::string name;
    FileStamp stamp;
};

// What the plan's look read of a folder it did not find in place, for the transfer to take instead of asking again.
struct FolderLook {
    std::vector<FolderEntry> items; // the source's, as ListItems gave them
    std::vector<FoundFile> found;   // at the destination, sorted by name
    // The source folder and the destination folder as the look opened them, for the first few looks kept; null
    // for the others (opened again).
    FolderHandle source;
    FolderHandle destination;
};

struct ScannedFolder {
    std::string name;
    std::string source;
    std::optional<FolderIdentity> identity;
    std::vector<std::size_t> children;
    std::uint64_t items = 0; // directly in this folder, everything but folders
    std::uint64_t bytes = 0; // of the files directly in this folder, once the plan counted them
    bool entered = false;
    // Found by the plan with everything below it at the destination as in the source, its time too, with no name
    // the target does not tell apart: nothing to write there.
    bool inPlace = false;
    // Kept by the plan's look for a folder it did not find in place, while the copy's budget lasts; the transfer
    // takes it as it enters the folder. Null: the transfer lists the folder and asks for each file itself.
    std::unique_ptr<FolderLook> look;
    // The first folders scanned stay open for the plan's look, which takes them rather than opening them again.
    FolderHandle opened;
    // The items the scan listed, for the first folders scanned: the plan's look takes them and asks only their
    // facts, rather than reading the folder again (a stick served in user space answers each read slowly).
    std::optional<std::vector<FolderEntry>> listed;
};

struct SourceTree {
    FolderHandle root;
    std::vector<ScannedFolder> folders;
    std::vector<std::size_t> tops; // the folders directly in the source root
};

// Scans every folder directly in sourceRoot (never its files, nor the file system's housekeeping), counting the
// items of each folder into the copy's progress; the files are not looked at one by one (the plan's look at the
// destination reads them, counts their bytes and the names of hard-linked ones, and ends the count). What cannot
// be read is listed.
SourceTree ScanSource(CopySupervisor& copy, const std::string& sourceRoot);

// The scanned folder opened again within its open source parent: still the folder that was scanned, never a link
// or another folder put in its place since. Throws when it is not.
FolderHandle ReopenScanned(FileSystem& files, const ScannedFolder& folder, const FolderHandle& sourceParent);

// What an open source folder holds now but folders (the tree has those) and the temporary files of interrupted
// copies (the scan listed them). Throws as listSource does.
std::vector<FolderEntry> ListItems(FileSystem& files, const FolderHandle& folder);
// ListItems for the items the scan listed of the folder: their facts as they are now, those gone since dropped.
std::vector<FolderEntry> ListItems(FileSystem& files, const FolderHandle& folder, std::vector<FolderEntry> listed);

} // namespace ossaline
