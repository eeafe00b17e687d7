#pragma once

// One item's copy, as a worker runs it: a file is written under a temporary name and waits in the batch until its
// data is on the device (read back first when verifying), a further name of a hard-linked file is linked to its
// first name's copy, a symbolic link is copied as a link. The file system calls run without a lock, which is taken
// once per file (and per piece of a large one) for the progress.

#include "platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ossaline {

class CopySupervisor;
class DurableBatch;
class LinkGroups;
class PathNotes;

class FileCopy {
public:
    FileCopy(CopySupervisor& copy, LinkGroups& links, DurableBatch& batch, PathNotes& notes)
        : copy_(copy)
        , links_(links)
        , batch_(batch)
        , notes_(notes) {}

    // existing: the kind of what has the item's name in folder already, if anything. below: the item's path below
    // the destination, told to the notes once it is in place (empty: not told).
    void copyItem(const SourceItem& source, const FolderEntry& item, const FolderHandle& folder,
                  std::optional<EntryKind> existing, const std::string& below) noexcept;

private:
    bool copyFileOrLink(const SourceItem& source, const FolderEntry& item, const FolderHandle& folder,
                        const ByteProgress& progress, const std::string& below);
    void placed(const std::string& below);
    bool readsBackTheSame(StagedCopy& staged, const std::string& destination);

    CopySupervisor& copy_;
    LinkGroups& links_;
    DurableBatch& batch_;
    PathNotes& notes_;
};

// Never read: opening a FIFO would wait for a writer, and a device has no end.
std::string SpecialFileText(const std::string& source);

} // namespace ossaline
