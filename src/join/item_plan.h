#pragma once

// The plan of each item: what is already at the destination (only folders that exist are opened; nothing is
// written), which files the quick check finds in place, which names the target cannot hold, and the room the
// rest needs. The copy makes it before writing anything; the judge makes it alone (PlanCopy), with what the
// copies before would leave there.

#include "join/copy_all_folders.h"
#include "join/copy_names.h"
#include "join/quick_check.h"
#include "join/source_scan.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace ossaline {

class CopySupervisor;
class LinkGroups;
class SourceLookahead;
class StampAsker;

// The quick check's verdict on a file the destination holds already: it is the source's, left as it is. A file an
// earlier copy of the run wrote (replacesEarlier) is always replaced.
bool LeftInPlace(const CopyOptions& options, const FolderEntry& item, const FileStamp& existing,
                 TimeResolution resolution, bool replacesEarlier);

// The destination folder has the source folder's modification time, as finely as its volume keeps times.
bool FolderTimeKept(FileSystem& files, const FolderHandle& source, const FolderHandle& folder,
                    TimeResolution resolution);

class ItemPlan {
public:
    ItemPlan(CopySupervisor& copy, SourceTree& tree, LinkGroups& links)
        : copy_(copy)
        , tree_(tree)
        , links_(links) {}

    // Only for the judge: what earlier copies leave at the destination, and where a destination not made yet
    // would be made (asked which names the target tells apart). The plan fills leaves, decisions and failures.
    void foresee(const PlannedFiles& earlier, CopyPlan& plan, const FolderHandle& parent);

    // Looks at the destination and marks the files the quick check finds in place, and the folders wholly in
    // place: what is left is what the copy writes, and what it found in the folders the copy enters is kept for it.
    // Reads each file of the source once, counting its bytes and the names of hard-linked ones (the count ends with
    // the copy that follows). The room for each number of files the copy may write at once (workers): that number
    // depends on the sizes.
    std::vector<RoomNeeded> lookAtDestination(const std::vector<unsigned>& workers);
    // Files the copy writes, found by the look at the destination.
    std::uint64_t filesToWrite() const { return filesToWrite_; }

private:
    enum class Decision { Copy, Unchanged, ReplacesEarlier };

    bool lookAt(std::size_t index, const FolderHandle& parent, const FolderHandle& keys, const std::string& below,
                std::vector<RoomNeeded>& rooms);
    void countSizes(std::size_t index, const std::vector<FolderEntry>& items);
    bool namesApart(const FolderHandle& here, const ScannedFolder& folder, const std::vector<FolderEntry>& items);
    void noteClashes(const FolderHandle& keys, const Named& named);
    void count(const std::string& source, Decision decision);
    bool madeEarlier(const std::string& path) const;
    bool writtenEarlier(const std::string& file) const;
    const PlannedFile* plannedEarlier(const std::string& file) const;
    std::optional<FileStamp> existingAt(const FolderHandle& here, const std::string& file, const std::string& name,
                                        std::vector<FoundFile>& found, const std::optional<FileStamp>* asked);
    void keepLook(std::size_t index, FolderLook look);

    CopySupervisor& copy_;
    SourceTree& tree_;
    LinkGroups& links_;
    SourceLookahead* ahead_ = nullptr; // while looking: the source's folders, listed ahead
    StampAsker* asker_ = nullptr;      // while looking, where the destination is served in user space
    bool keepsHoles_ = false;
    std::uint64_t filesToWrite_ = 0;
    std::size_t kept_ = 0;     // entries kept for the transfer
    std::size_t keptOpen_ = 0; // looks kept with their folders open
    // Only while foreseeing: what earlier copies leave at the destination, and what this one would.
    const PlannedFiles* earlier_ = nullptr;
    CopyPlan* plan_ = nullptr;
    FolderHandle parent_;            // where a destination not made yet would be made
    std::set<std::string> clashing_; // source paths of the names that clash or are refused
};

} // namespace ossaline
