#include "join/folder_transfer.h"

#include "join/copy_supervisor.h"
#include "join/durable_batch.h"
#include "join/file_copy.h"
#include "join/work_queue.h"

#include <algorithm>
#include <stdexcept>

namespace ossaline {

namespace {

// Two copies at once keep a local disk busy; a source served by a driver in user space (FUSE) answers each small
// file slowly, and more of them at once hide that wait (measured with bench/copy on exFAT).
constexpr unsigned kCopyWorkers = 2;
constexpr unsigned kUserSpaceSourceWorkers = 4;
constexpr std::uint64_t kSmallFileBytes = 1u << 20;
constexpr std::size_t kQueuedCopies = 64;

} // namespace

unsigned WorkersFor(CopySupervisor& copy, const std::string& sourceRoot) {
    if (copy.options.workers > 0) {
        return copy.options.workers;
    }
    const std::lock_guard lock(copy.mutex);
    const CopyProgress& totals = copy.progress;
    const bool smallFiles = totals.filesTotal > 0 && totals.bytesTotal / totals.filesTotal < kSmallFileBytes;
    return smallFiles && copy.files.servedInUserSpace(sourceRoot) ? kUserSpaceSourceWorkers : kCopyWorkers;
}

FolderTransfer::FolderTransfer(CopySupervisor& copy, SourceTree& tree, LinkGroups& links)
    : copy_(copy)
    , files_(copy.files)
    , tree_(tree)
    , links_(links) {
    placed_.resize(tree_.folders.size());
    for (std::size_t index = 0; index < tree_.folders.size(); ++index) {
        placed_[index].assign(tree_.folders[index].items.size(), false);
    }
}

void FolderTransfer::copyAll(unsigned workers) {
    std::vector<std::size_t> tops = tree_.tops;
    ExistingNames existing;
    FirstByKey firstByKey;
    if (!copy_.stop && !tops.empty() && copy_.targetStillThere()) {
        try {
            existing = listExisting(copy_.destination);
            firstByKey = Survivors(files_, copy_.destination, NamesGoingInto(tree_, tops, nullptr, copy_.flavour));
        } catch (const std::exception& error) {
            copy_.failOrGone(copy_.destination->path(), error.what());
            tops.clear();
        }
    }
    DurableBatch batch(files_, copy_.destination,
                       [this](const std::string& reason) { copy_.failOrGone(copy_.destination->path(), reason); });
    FileCopy fileCopy(copy_, links_, batch);
    fileCopy_ = &fileCopy;
    WorkQueue queue(workers, kQueuedCopies);
    queue_ = &queue;
    copyChildren(tops, copy_.destination, existing, firstByKey, tree_.root);
    queue.finish();
    queue_ = nullptr;
    fileCopy_ = nullptr;
    if (copy_.stop) {
        batch.drop();
    } else {
        batch.flush();
    }
}

// Makes sure the destination of each scanned folder is a real folder inside parent, then copies into it.
// firstByKey: the survivors of everything going into parent. sourceParent: the open source folder the children
// lie in.
void FolderTransfer::copyChildren(const std::vector<std::size_t>& children, const FolderHandle& parent,
                                  const ExistingNames& parentExisting, FirstByKey& firstByKey,
                                  const FolderHandle& sourceParent) {
    for (std::size_t child : children) {
        if (copy_.stop) {
            return;
        }
        const ScannedFolder& folder = tree_.folders[child];
        const std::string key = files_.nameKey(parent, folder.name);
        if (firstByKey[key] != folder.name) {
            copy_.fail(folder.source, ClashText(folder.source, folder.name, firstByKey[key], parent));
            passOver(child);
            continue;
        }
        enterFolder(child, parent, parentExisting, key, sourceParent);
    }
}

// The scanned folder, opened again within its open source parent: still the folder that was scanned, never a link
// or another folder put in its place since. Null (listed) when it is not.
FolderHandle FolderTransfer::reopenSource(const ScannedFolder& folder, const FolderHandle& sourceParent) {
    try {
        FolderHandle handle = files_.openSubfolder(sourceParent, folder.name, false);
        if (folder.identity && files_.folderIdentity(handle) != folder.identity) {
            throw std::runtime_error("The folder " + Quoted(folder.source) +
                                     " was replaced by another while it was copied; it was not copied");
        }
        return handle;
    } catch (const std::exception& error) {
        copy_.fail(folder.source, error.what());
        return nullptr;
    }
}

void FolderTransfer::enterFolder(std::size_t index, const FolderHandle& parent, const ExistingNames& parentExisting,
                                 const std::string& key, const FolderHandle& sourceParent) {
    ScannedFolder& folder = tree_.folders[index];
    const FolderHandle source = reopenSource(folder, sourceParent);
    if (!source) {
        passOver(index);
        return;
    }
    const auto found = parentExisting.find(key);
    FolderHandle handle;
    try {
        if (found != parentExisting.end() && found->second != EntryKind::Folder) {
            throw std::runtime_error("Cannot copy the folder " + Quoted(folder.source) + ": " +
                                     Quoted(copy_.join(parent->path(), folder.name)) +
                                     (found->second == EntryKind::Symlink
                                          ? " is a symbolic link, which is never followed; nothing was copied there"
                                          : " is not a folder"));
        }
        handle = files_.openSubfolder(parent, folder.name, true);
    } catch (const std::exception& error) {
        copy_.failOrGone(folder.source, error.what());
        passOver(index);
        return;
    }
    // The source and the destination are the very same folder.
    if (folder.identity && files_.folderIdentity(handle) == folder.identity) {
        passOver(index);
        return;
    }
    if (!copy_.targetStillThere()) {
        passOver(index);
        return;
    }
    ExistingNames existing;
    FirstByKey firstByKey;
    try {
        existing = listExisting(handle);
        // Files and folders together: a file and a folder whose names the target does not tell apart would
        // otherwise race for one name.
        firstByKey = Survivors(files_, handle, NamesGoingInto(tree_, folder.children, &folder, copy_.flavour));
    } catch (const std::exception& error) {
        copy_.failOrGone(folder.source, error.what());
        passOver(index);
        return;
    }
    folder.entered = true;
    for (std::size_t i = 0; i < folder.items.size(); ++i) {
        if (copy_.stop) {
            return;
        }
        const FolderEntry& item = folder.items[i];
        const SourceItem from{source, item.name, copy_.join(folder.source, item.name), &item};
        const std::string itemKey = files_.nameKey(handle, item.name);
        if (firstByKey[itemKey] != item.name) {
            copy_.fail(from.path, ClashText(from.path, item.name, firstByKey[itemKey], handle));
            passOver(item);
            continue;
        }
        if (i < folder.unchanged.size() && folder.unchanged[i]) {
            // Already in place: counted here, no worker needed.
            placed_[index][i] = true;
            copy_.filesDone += 1;
            copy_.bytesDone += item.size;
            copy_.filesCopied += 1;
            copy_.filesUnchanged += 1;
            copy_.bytesUnchanged += item.size;
            continue;
        }
        const auto kind = existing.find(itemKey);
        const std::optional<EntryKind> existingKind =
            kind == existing.end() ? std::nullopt : std::optional<EntryKind>(kind->second);
        queue_->submit([fileCopy = fileCopy_, from, &item, handle, existingKind, &placed = placed_[index][i]] {
            fileCopy->copyItem(from, item, handle, existingKind, placed);
        });
    }
    copyChildren(folder.children, handle, existing, firstByKey, source);
}

// Names already in a destination folder. Temporary files of interrupted copies are removed on the way (unless a
// running copy is still writing them) and not listed.
ExistingNames FolderTransfer::listExisting(const FolderHandle& folder) {
    ExistingNames existing;
    for (const FolderEntry& entry : files_.listFolder(folder)) {
        if (IsTemporaryName(entry.name) && entry.kind != EntryKind::Folder) {
            try {
                files_.removeLeftover(folder, entry.name);
            } catch (const std::exception&) {
                // Left for a later run; it never stands in for a finished file.
            }
            continue;
        }
        existing.emplace(files_.nameKey(folder, entry.name), entry.kind);
    }
    return existing;
}

// Counts a folder that is not copied as done, so the progress still reaches its total. The counts are atomic and
// the tree is fixed once the scan is done: no lock needed.
void FolderTransfer::passOver(std::size_t index) {
    copy_.filesDone += tree_.folders[index].items.size();
    copy_.bytesDone += tree_.folders[index].bytes;
    for (std::size_t child : tree_.folders[index].children) {
        passOver(child);
    }
}

void FolderTransfer::passOver(const FolderEntry& item) {
    copy_.filesDone += 1;
    copy_.bytesDone += item.kind == EntryKind::File ? item.size : 0;
}

void FolderTransfer::keepFolderTimes() {
    keepFolderTimes(tree_.tops, copy_.destination, tree_.root);
}

void FolderTransfer::keepFolderTimes(const std::vector<std::size_t>& children, const FolderHandle& parent,
                                     const FolderHandle& sourceParent) {
    for (std::size_t index : children) {
        const ScannedFolder& folder = tree_.folders[index];
        if (!folder.entered || copy_.stop) {
            continue;
        }
        try {
            const FolderHandle handle = files_.openSubfolder(parent, folder.name, false);
            const FolderHandle source = files_.openSubfolder(sourceParent, folder.name, false);
            keepFolderTimes(folder.children, handle, source);
            files_.keepFolderTime(source, handle);
        } catch (const std::exception& error) {
            if (copy_.targetStillThere()) {
                const std::lock_guard lock(copy_.mutex);
                copy_.outcome.failures.push_back({folder.source, error.what(), true});
            }
        }
    }
}

void FolderTransfer::notePaths() {
    CopyOutcome paths;
    notePaths(tree_.tops, "", paths);
    for (std::vector<PathDigest>* digests : {&paths.written, &paths.placed}) {
        std::sort(digests->begin(), digests->end());
        digests->erase(std::unique(digests->begin(), digests->end()), digests->end());
    }
    const std::lock_guard lock(copy_.mutex);
    copy_.outcome.written = std::move(paths.written);
    copy_.outcome.placed = std::move(paths.placed);
    copy_.outcome.placedOverEarlier = std::move(paths.placedOverEarlier);
}

void FolderTransfer::notePaths(const std::vector<std::size_t>& children, const std::string& below,
                               CopyOutcome& paths) const {
    const RunPaths* earlier = copy_.options.earlier;
    for (std::size_t index : children) {
        const ScannedFolder& folder = tree_.folders[index];
        const std::string path = below + folder.name + "/";
        for (std::size_t i = 0; i < folder.items.size(); ++i) {
            if (folder.items[i].kind == EntryKind::Special) {
                continue;
            }
            const std::string file = path + folder.items[i].name;
            const PathDigest digest = DigestOfPath(file);
            if (i >= folder.unchanged.size() || !folder.unchanged[i]) {
                paths.written.push_back(digest);
            }
            if (placed_[index][i]) {
                paths.placed.push_back(digest);
                if (const std::uint32_t holder = earlier ? earlier->holder(file) : RunPaths::kNone;
                    holder != RunPaths::kNone) {
                    paths.placedOverEarlier.push_back({file, holder});
                }
            }
        }
        notePaths(folder.children, path, paths);
    }
}

} // namespace ossaline
