#include "join/folder_transfer.h"

#include "join/copy_supervisor.h"
#include "join/durable_batch.h"
#include "join/file_copy.h"
#include "join/item_plan.h"
#include "join/work_queue.h"

#include <algorithm>
#include <stdexcept>

namespace ossaline {

namespace {

// Two copies at once keep a disk busy with large files. Each small file waits for its own read from a cold source
// (a stick, a disk, a driver in user space), and more of them at once keep the device's queue full: 8 took 0.75 of
// the time of 2 on a disk and 0.87 on an exFAT stick through FUSE (measured with bench/copy).
constexpr unsigned kCopyWorkers = 2;
constexpr unsigned kSmallFileWorkers = 8;
constexpr std::uint64_t kSmallFileBytes = 1u << 20;
constexpr std::size_t kQueuedCopies = 64;
// Folders entered whose source and destination stay open for keeping their times: a few hundred descriptors at most.
constexpr std::size_t kHeldFolders = 128;

const FoundFile* foundIn(const std::vector<FoundFile>& found, const std::string& name) {
    const auto at = std::lower_bound(found.begin(), found.end(), name,
                                     [](const FoundFile& file, const std::string& key) { return file.name < key; });
    return at != found.end() && at->name == name ? &*at : nullptr;
}

} // namespace

unsigned WorkersFor(CopySupervisor& copy) {
    if (copy.options.workers > 0) {
        return copy.options.workers;
    }
    const std::lock_guard lock(copy.mutex);
    const CopyProgress& totals = copy.progress;
    const bool smallFiles = totals.filesTotal > 0 && totals.bytesTotal / totals.filesTotal < kSmallFileBytes;
    return smallFiles ? kSmallFileWorkers : kCopyWorkers;
}

std::vector<unsigned> WorkerChoices(CopySupervisor& copy) {
    if (copy.options.workers > 0) {
        return {copy.options.workers};
    }
    return {kCopyWorkers, kSmallFileWorkers};
}

FolderTransfer::FolderTransfer(CopySupervisor& copy, SourceTree& tree, LinkGroups& links)
    : copy_(copy)
    , files_(copy.files)
    , tree_(tree)
    , links_(links)
    , notes_(copy.options.notePaths, copy.options.earlier) {}

void FolderTransfer::copyAll(unsigned workers) {
    std::vector<std::size_t> tops = tree_.tops;
    ExistingNames existing;
    FirstByKey firstByKey;
    if (!copy_.stop && !tops.empty() && copy_.targetStillThere()) {
        try {
            existing = listExisting(copy_.destination);
            firstByKey = Survivors(files_, copy_.destination, NamesGoingInto(tree_, tops, {}, "", copy_.flavour));
        } catch (const std::exception& error) {
            copy_.failOrGone(copy_.destination->path(), error.what());
            tops.clear();
        }
    }
    DurableBatch batch(files_, copy_.destination,
                       [this](const std::string& reason) { copy_.failOrGone(copy_.destination->path(), reason); });
    FileCopy fileCopy(copy_, links_, batch, notes_);
    fileCopy_ = &fileCopy;
    WorkQueue queue(workers, kQueuedCopies);
    queue_ = &queue;
    copyChildren(tops, copy_.destination, existing, firstByKey, tree_.root, "");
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
// lie in. below: parent's path below the destination.
void FolderTransfer::copyChildren(const std::vector<std::size_t>& children, const FolderHandle& parent,
                                  const ExistingNames& parentExisting, FirstByKey& firstByKey,
                                  const FolderHandle& sourceParent, const std::string& below) {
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
        // Found wholly in place by the plan a moment ago: nothing to list or write, no path to note.
        if (folder.inPlace && !notes_.wanted()) {
            leaveInPlace(child);
            continue;
        }
        enterFolder(child, parent, parentExisting, key, sourceParent, below);
    }
}

void FolderTransfer::enterFolder(std::size_t index, const FolderHandle& parent, const ExistingNames& parentExisting,
                                 const std::string& key, const FolderHandle& sourceParent, const std::string& below) {
    ScannedFolder& folder = tree_.folders[index];
    // The plan's look, where it kept one, is taken and no longer kept once the folder is done.
    const std::unique_ptr<FolderLook> look = std::move(folder.look);
    FolderHandle source;
    std::vector<FolderEntry> items;
    try {
        source = look && look->source ? look->source : ReopenScanned(files_, folder, sourceParent);
        items = look && stillAsLooked(source, *look) ? std::move(look->items) : ListItems(files_, source);
    } catch (const std::exception& error) {
        copy_.fail(folder.source, error.what());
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
        handle = look && look->destination ? look->destination : files_.openSubfolder(parent, folder.name, true);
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
    if (!copy_.targetSeenLately()) {
        passOver(index);
        return;
    }
    ExistingNames existing;
    FirstByKey firstByKey;
    try {
        existing = listExisting(handle);
        // Files and folders together: a file and a folder whose names the target does not tell apart would
        // otherwise race for one name.
        firstByKey =
            Survivors(files_, handle, NamesGoingInto(tree_, folder.children, items, folder.source, copy_.flavour));
    } catch (const std::exception& error) {
        copy_.failOrGone(folder.source, error.what());
        passOver(index);
        return;
    }
    folder.entered = true;
    if (held_.size() < kHeldFolders) {
        held_.emplace(index, std::make_pair(source, handle));
    }
    const std::string path = below + folder.name + "/";
    copyItems(items, folder, source, handle, existing, firstByKey, path, look ? &look->found : nullptr);
    if (copy_.stop) {
        return;
    }
    items = {}; // the folder's files are with the workers now
    copyChildren(folder.children, handle, existing, firstByKey, source, path);
}

// Hands each item of the folder to a worker, but those already in place (the quick check) and those whose names
// the target does not tell apart from another's. path: the folder's path below the destination.
void FolderTransfer::copyItems(std::vector<FolderEntry>& items, const ScannedFolder& folder, const FolderHandle& source,
                               const FolderHandle& handle, const ExistingNames& existing, FirstByKey& firstByKey,
                               const std::string& path, const std::vector<FoundFile>* found) {
    const CopyOptions& options = copy_.options;
    std::optional<TimeResolution> resolution;
    for (FolderEntry& item : items) {
        if (copy_.stop) {
            return;
        }
        SourceItem from{source, item.name, copy_.join(folder.source, item.name)};
        const std::string itemKey = files_.nameKey(handle, item.name);
        const std::string file = notes_.wanted() && item.kind != EntryKind::Special ? path + item.name : "";
        const auto kind = existing.find(itemKey);
        const std::optional<EntryKind> existingKind =
            kind == existing.end() ? std::nullopt : std::optional<EntryKind>(kind->second);
        bool unchanged = false;
        if (existingKind && item.kind == EntryKind::File && options.overwrite && options.quickCheck) {
            // What an earlier source of this run wrote is replaced: the quick check compares only with what was
            // there before the run.
            const bool replacesEarlier = options.earlier && options.earlier->written(path + item.name);
            if (const std::optional<FileStamp> there = fileThere(handle, item.name, found); there) {
                if (!resolution) {
                    resolution = files_.timeResolution(handle);
                }
                unchanged = LeftInPlace(options, item, *there, *resolution, replacesEarlier);
            }
        }
        if (!file.empty() && !unchanged) {
            notes_.written(file);
        }
        if (firstByKey[itemKey] != item.name) {
            copy_.fail(from.path, ClashText(from.path, item.name, firstByKey[itemKey], handle));
            passOver(item);
            continue;
        }
        if (unchanged) {
            // Already in place: counted here, no worker needed.
            if (!file.empty()) {
                notes_.placed(file);
            }
            copy_.filesDone += 1;
            copy_.bytesDone += item.size;
            copy_.filesCopied += 1;
            copy_.filesUnchanged += 1;
            copy_.bytesUnchanged += item.size;
            continue;
        }
        // The job holds the listed entry: the source's listing names it until the file is copied.
        queue_->submit([fileCopy = fileCopy_, from = std::move(from), item = std::move(item), handle, existingKind,
                        file]() mutable {
            from.listed = &item;
            fileCopy->copyItem(from, item, handle, existingKind, file);
        });
    }
}

// Every file of the source the quick check may leave in place is as the plan's look listed it: one changed since
// is copied, so the folder is listed again.
bool FolderTransfer::stillAsLooked(const FolderHandle& source, const FolderLook& look) {
    for (const FolderEntry& item : look.items) {
        if (item.kind != EntryKind::File || !foundIn(look.found, item.name)) {
            continue;
        }
        const std::optional<FileStamp> now = files_.existingFile(source, item.name);
        if (!now || now->size != item.size || now->modified.seconds != item.modified.seconds ||
            now->modified.nanoseconds != item.modified.nanoseconds) {
            return false;
        }
    }
    return true;
}

// The regular file name in the destination folder: as the plan found it, where it kept what it found there and
// found one; asked again otherwise (the plan found none, yet the folder lists the name now).
std::optional<FileStamp> FolderTransfer::fileThere(const FolderHandle& folder, const std::string& name,
                                                   const std::vector<FoundFile>* found) {
    if (const FoundFile* there = found ? foundIn(*found, name) : nullptr) {
        return there->stamp;
    }
    return files_.existingFile(folder, name);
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
    copy_.filesDone += tree_.folders[index].items;
    copy_.bytesDone += tree_.folders[index].bytes;
    for (std::size_t child : tree_.folders[index].children) {
        passOver(child);
    }
}

// Counts a folder left as it is, and everything below it, as in place: every item in it is an unchanged file.
void FolderTransfer::leaveInPlace(std::size_t index) {
    const ScannedFolder& folder = tree_.folders[index];
    copy_.filesDone += folder.items;
    copy_.bytesDone += folder.bytes;
    copy_.filesCopied += folder.items;
    copy_.filesUnchanged += folder.items;
    copy_.bytesUnchanged += folder.bytes;
    for (std::size_t child : folder.children) {
        leaveInPlace(child);
    }
}

void FolderTransfer::passOver(const FolderEntry& item) {
    copy_.filesDone += 1;
    copy_.bytesDone += item.kind == EntryKind::File ? item.size : 0;
}

void FolderTransfer::keepFolderTimes() {
    keepFolderTimes(tree_.tops, copy_.destination, tree_.root);
    held_.clear();
}

void FolderTransfer::keepFolderTimes(const std::vector<std::size_t>& children, const FolderHandle& parent,
                                     const FolderHandle& sourceParent) {
    for (std::size_t index : children) {
        const ScannedFolder& folder = tree_.folders[index];
        if (!folder.entered || copy_.stop) {
            continue;
        }
        try {
            const auto held = held_.find(index);
            const FolderHandle handle =
                held != held_.end() ? held->second.second : files_.openSubfolder(parent, folder.name, false);
            const FolderHandle source =
                held != held_.end() ? held->second.first : files_.openSubfolder(sourceParent, folder.name, false);
            keepFolderTimes(folder.children, handle, source);
            if (!FolderTimeKept(files_, source, handle, files_.timeResolution(handle))) {
                files_.keepFolderTime(source, handle);
            }
        } catch (const std::exception& error) {
            if (copy_.targetStillThere()) {
                const std::lock_guard lock(copy_.mutex);
                copy_.outcome.failures.push_back({folder.source, error.what(), true});
            }
        }
    }
}

void FolderTransfer::notePaths() {
    const std::lock_guard lock(copy_.mutex);
    notes_.into(copy_.outcome);
}

} // namespace ossaline
