#include "join/file_copy.h"

#include "join/copy_supervisor.h"
#include "join/durable_batch.h"
#include "join/link_groups.h"
#include "join/path_notes.h"

#include <algorithm>
#include <stdexcept>

namespace ossaline {

std::string SpecialFileText(const std::string& source) {
    return "Special file skipped (FIFO, socket or device): " + Quoted(source);
}

void FileCopy::copyItem(const SourceItem& source, const FolderEntry& item, const FolderHandle& folder,
                        std::optional<EntryKind> existing, const std::string& below) noexcept {
    if (copy_.stop) {
        return;
    }
    std::uint64_t reported = 0; // bytes of this file already counted as done
    const auto progress = [&](std::uint64_t doneInFile) {
        if (doneInFile >= item.size) {
            return !copy_.stop.load(); // the last piece is counted with the file
        }
        const std::lock_guard lock(copy_.mutex);
        // A source read again (it changed while it was read) starts from nothing.
        copy_.bytesDone += doneInFile - std::min(reported, doneInFile);
        reported = std::max(reported, doneInFile);
        copy_.progress.currentFile = source.path;
        return copy_.tellIfDue();
    };
    {
        const std::lock_guard lock(copy_.mutex);
        copy_.progress.currentFile = source.path; // shown while it copies (a drive may keep it waiting)
        if (!copy_.tellIfDue()) {
            return;
        }
    }
    try {
        const std::string destination = copy_.join(folder->path(), item.name);
        if (item.kind == EntryKind::Special) {
            throw std::runtime_error(SpecialFileText(source.path));
        }
        if (existing && !copy_.options.overwrite) {
            throw std::runtime_error(Quoted(destination) + " already exists and was left unchanged");
        }
        if (existing == EntryKind::Folder) {
            throw std::runtime_error("Cannot copy " + Quoted(source.path) + ": a folder " + Quoted(destination) +
                                     " is in the way");
        }
        if (item.kind == EntryKind::Symlink) {
            copy_.files.copyLink(source, folder, item.name);
            copy_.filesCopied += 1;
            placed(below);
        } else if (!copyFileOrLink(source, item, folder, progress, below)) {
            return; // cancelled: nothing of this file is left behind
        }
    } catch (const std::exception& error) {
        copy_.failOrGone(source.path, error.what());
    } catch (...) {
        copy_.failOrGone(source.path, "Unknown failure copying " + Quoted(source.path));
    }
    // Counted without the lock; it is taken only when the progress is due.
    const std::uint64_t bytes = item.kind == EntryKind::File ? item.size : 0;
    copy_.bytesDone += bytes - std::min(reported, bytes);
    copy_.filesDone += 1;
    if (copy_.sinceLastAsked() >= copy_.options.progressEvery) {
        const std::lock_guard lock(copy_.mutex);
        copy_.tellIfDue();
    }
}

// Copies a file, or links it to the copy of another name of the same source file. Its copy takes its name with its
// batch. Returns false when cancelled; throws on a failure.
bool FileCopy::copyFileOrLink(const SourceItem& source, const FolderEntry& item, const FolderHandle& folder,
                              const ByteProgress& progress, const std::string& below) {
    LinkGroup* group = links_.groupOf(item);
    const bool first = group != nullptr && links_.claim(*group);
    // Jobs start in the order they were queued, so the first name is copying or done.
    if (group != nullptr && !first) {
        links_.waitForFirstName(*group, batch_);
        if (copy_.stop) {
            return false;
        }
        const bool linked = group->copied && copy_.files.linkFile(group->folder, group->name, folder, item.name);
        links_.linked(*group);
        if (linked) {
            copy_.filesCopied += 1;
            copy_.filesVerified += copy_.options.verify ? 1 : 0; // the very file whose copy was read back
            placed(below);
            return true;
        }
    }
    // How the copy ended: counted, listed, and its link group told.
    const auto settle = [this, path = source.path, bytes = item.size, group, first, folder,
                         name = item.name](bool inPlace, const std::string& failure) {
        if (inPlace) {
            copy_.filesCopied += 1;
            copy_.bytesCopied += bytes;
            copy_.filesVerified += copy_.options.verify ? 1 : 0; // it passed its read-back before it was placed
        } else if (!failure.empty()) {
            copy_.failOrGone(path, failure);
        }
        if (first) {
            links_.settle(*group, inPlace, folder, name);
        }
    };
    StagedFile staged;
    try {
        staged = copy_.options.verify ? copy_.files.stageHashedCopy(source, folder, item.name, progress)
                                      : copy_.files.stageCopy(source, folder, item.name, progress);
    } catch (...) {
        settle(false, "");
        throw;
    }
    if (!staged) {
        settle(false, "");
        return false;
    }
    batch_.add(
        std::move(staged), item.size,
        [this, settle, below](bool inPlace, const std::string& failure) {
            if (inPlace) {
                placed(below);
            }
            settle(inPlace, failure);
        },
        copy_.options.verify
            ? DurableBatch::Check([this, destination = copy_.join(folder->path(), item.name)](StagedCopy& staging) {
                  return readsBackTheSame(staging, destination);
              })
            : DurableBatch::Check());
    // Told only once the copy is in the batch: a further name flushing before that would find nothing to flush and
    // then wait for a batch nobody flushes.
    if (first) {
        links_.staged(*group);
    }
    return true;
}

void FileCopy::placed(const std::string& below) {
    if (!below.empty()) {
        notes_.placed(below);
    }
}

// Reads a durable copy back from the device and compares it with the source as it was read. False when stopped
// meanwhile; throws when it differs or cannot be read.
bool FileCopy::readsBackTheSame(StagedCopy& staged, const std::string& destination) {
    const std::optional<ContentHash> expected = staged.sourceHash();
    if (!expected) {
        throw std::runtime_error("The copy " + Quoted(destination) +
                                 " cannot be read back to be compared with its source; it was not put in place");
    }
    struct Reading {
        std::atomic<int>& count;
        explicit Reading(std::atomic<int>& active)
            : count(active) {
            ++count;
        }
        ~Reading() { --count; }
    } reading(copy_.readingBack);
    const std::optional<ContentHash> found = staged.readBack([this](std::uint64_t) {
        const std::lock_guard lock(copy_.mutex);
        return copy_.tellIfDue();
    });
    if (!found) {
        return false;
    }
    if (*found != *expected) {
        throw std::runtime_error(Quoted(destination) +
                                 " differs from the source when read back; the copy was not put in place");
    }
    return true;
}

} // namespace ossaline
