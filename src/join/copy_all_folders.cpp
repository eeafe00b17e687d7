#include "join/copy_all_folders.h"

#include "join/work_queue.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace ossaline {

namespace {

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

constexpr unsigned kCopyWorkers = 2;
constexpr std::size_t kQueuedCopies = 64;

using ExistingNames = std::map<std::string, EntryKind>;

struct ScannedFolder {
    std::string name;
    std::string source;
    std::string destination;
    std::optional<FolderIdentity> identity;
    std::vector<FolderEntry> items; // everything but folders
    std::vector<std::size_t> children;
    std::uint64_t files = 0; // items directly in this folder
    std::uint64_t bytes = 0;
};

class FolderCopier {
public:
    FolderCopier(FileSystem& files, PathFlavour flavour, bool overwrite, const CopyProgressCallback& progress)
        : files_(files)
        , separator_(separatorOf(flavour))
        , overwrite_(overwrite)
        , progress_(progress) {}

    CopyOutcome run(const std::string& sourceRoot, const std::string& destination) {
        if (!files_.folderExists(destination)) {
            fail(destination, "The destination folder " + quoted(destination) + " does not exist");
            return std::move(outcome_);
        }
        destinationIdentity_ = files_.folderIdentity(destination);

        // Scan first: the totals for progress, and a fixed picture of the source, so folders this copy
        // creates inside the source (when the destination lies in it) are never copied again.
        // Counting runs on this thread alone, before any worker starts.
        std::vector<std::size_t> tops;
        state_.counting = true;
        try {
            const std::vector<FolderEntry> entries = files_.listFolder(sourceRoot);
            std::vector<FolderIdentity> ancestors;
            if (auto rootIdentity = files_.folderIdentity(sourceRoot)) {
                ancestors.push_back(*rootIdentity);
            }
            for (const FolderEntry& entry : entries) {
                if (stop_) {
                    break;
                }
                if (entry.kind == EntryKind::Folder) {
                    if (auto index = scanFolder(sourceRoot, destination, entry.name, ancestors)) {
                        tops.push_back(*index);
                    }
                }
            }
        } catch (const std::exception& error) {
            fail(sourceRoot, error.what());
        }

        state_.counting = false;
        report();

        ExistingNames existing;
        if (!stop_ && !tops.empty()) {
            try {
                existing = listExisting(destination);
            } catch (const std::exception& error) {
                fail(destination, error.what());
                tops.clear();
            }
        }
        {
            // Folders are made here in tree order; the files in them are copied by the workers.
            WorkQueue workers(kCopyWorkers, kQueuedCopies);
            queue_ = &workers;
            for (std::size_t index : tops) {
                if (stop_) {
                    break;
                }
                enterFolder(index, existing);
            }
            workers.finish();
            queue_ = nullptr;
        }
        if (!stop_) {
            keepFolderTimes();
        }
        {
            const std::lock_guard lock(mutex_);
            state_.currentFile.clear();
            report();
            outcome_.cancelled = stop_;
        }

        // Complete means on the device: one flush of the whole target volume, not one per file.
        try {
            files_.flushVolume(destination);
        } catch (const std::exception& error) {
            fail(destination, error.what());
        }
        // Workers finish in any order: list what failed in path order, the same every time.
        std::stable_sort(outcome_.failures.begin(), outcome_.failures.end(),
                         [](const CopyFailure& a, const CopyFailure& b) { return a.path < b.path; });
        return std::move(outcome_);
    }

private:
    std::string join(const std::string& folder, const std::string& name) const {
        if (!folder.empty() && folder.back() == separator_) {
            return folder + name;
        }
        return folder + separator_ + name;
    }

    void fail(const std::string& path, const std::string& reason) {
        const std::lock_guard lock(mutex_);
        outcome_.failures.push_back({path, reason});
    }

    // With mutex_ held, so the callback is never called from two threads at once. Once it answered
    // false it is not asked again.
    bool report() {
        if (stop_) {
            return false;
        }
        if (progress_ && !progress_(state_)) {
            stop_ = true;
        }
        return !stop_;
    }

    std::optional<std::size_t> scanFolder(const std::string& parentSource, const std::string& parentDestination,
                                          const std::string& name, std::vector<FolderIdentity>& ancestors) {
        const std::string source = join(parentSource, name);
        const std::optional<FolderIdentity> identity = files_.folderIdentity(source);
        // A source drive that is also the target: the destination folder is not copied into itself.
        if (identity && destinationIdentity_ && *identity == *destinationIdentity_) {
            return std::nullopt;
        }
        if (identity && std::find(ancestors.begin(), ancestors.end(), *identity) != ancestors.end()) {
            fail(source, "Folder " + quoted(source) + " contains itself (through a mount) and was skipped");
            return std::nullopt;
        }
        std::vector<FolderEntry> entries;
        try {
            entries = files_.listFolder(source);
        } catch (const std::exception& error) {
            fail(source, error.what());
            return std::nullopt;
        }

        const std::size_t index = folders_.size();
        folders_.push_back({name, source, join(parentDestination, name), identity, {}, {}, 0, 0});
        std::vector<std::string> subfolders;
        for (FolderEntry& entry : entries) {
            if (entry.kind == EntryKind::Folder) {
                subfolders.push_back(entry.name);
                continue;
            }
            folders_[index].files += 1;
            folders_[index].bytes += entry.kind == EntryKind::File ? entry.size : 0;
            folders_[index].items.push_back(std::move(entry));
        }
        state_.filesTotal += folders_[index].files;
        state_.bytesTotal += folders_[index].bytes;
        // A large tree takes a while to count: show it growing, and let a cancel stop the count.
        if (!report()) {
            return index;
        }

        if (identity) {
            ancestors.push_back(*identity);
        }
        for (const std::string& subfolder : subfolders) {
            if (stop_) {
                break;
            }
            const std::string destination = folders_[index].destination;
            if (auto child = scanFolder(source, destination, subfolder, ancestors)) {
                folders_[index].children.push_back(*child);
            }
        }
        if (identity) {
            ancestors.pop_back();
        }
        return index;
    }

    // Names already in a destination folder, with their kinds (links not followed).
    ExistingNames listExisting(const std::string& folder) {
        ExistingNames existing;
        for (const FolderEntry& entry : files_.listFolder(folder)) {
            existing.emplace(entry.name, entry.kind);
        }
        return existing;
    }

    // Counts a folder that is not copied as done, so the progress still reaches its total.
    void passOver(std::size_t index) {
        const std::lock_guard lock(mutex_);
        passOverLocked(index);
    }

    void passOverLocked(std::size_t index) {
        state_.filesDone += folders_[index].files;
        state_.bytesDone += folders_[index].bytes;
        for (std::size_t child : folders_[index].children) {
            passOverLocked(child);
        }
    }

    // Makes sure the destination of a scanned folder is a real folder (never a link leading elsewhere),
    // then copies into it.
    void enterFolder(std::size_t index, const ExistingNames& parentExisting) {
        const ScannedFolder& folder = folders_[index];
        const auto found = parentExisting.find(folder.name);
        try {
            if (found == parentExisting.end()) {
                files_.createFolder(folder.destination);
            } else if (found->second != EntryKind::Folder) {
                throw std::runtime_error("Cannot copy the folder " + quoted(folder.source) + ": " +
                                         quoted(folder.destination) + " is not a folder");
            }
        } catch (const std::exception& error) {
            fail(folder.source, error.what());
            passOver(index);
            return;
        }
        copyFolder(index);
    }

    void copyFolder(std::size_t index) {
        const ScannedFolder& folder = folders_[index];
        if (folder.identity && files_.folderIdentity(folder.destination) == folder.identity) {
            passOver(index); // the source and the destination are the very same folder
            return;
        }
        auto existing = std::make_shared<ExistingNames>();
        try {
            *existing = listExisting(folder.destination);
        } catch (const std::exception& error) {
            fail(folder.source, error.what());
            passOver(index);
            return;
        }
        entered_.push_back(index);
        for (const FolderEntry& item : folder.items) {
            if (stop_) {
                return;
            }
            queue_->submit([this, &folder, &item, existing] { copyItem(folder, item, *existing); });
        }
        for (std::size_t child : folder.children) {
            if (stop_) {
                return;
            }
            enterFolder(child, *existing);
        }
    }

    // Only once every file is in place: each file written into a folder changes the folder's time.
    void keepFolderTimes() {
        for (auto index = entered_.rbegin(); index != entered_.rend(); ++index) {
            const ScannedFolder& folder = folders_[*index];
            try {
                files_.copyFolderTime(folder.source, folder.destination);
            } catch (const std::exception& error) {
                const std::lock_guard lock(mutex_);
                outcome_.failures.push_back({folder.source, error.what(), true});
            }
        }
    }

    // Runs on a worker; the file system calls run without the lock.
    void copyItem(const ScannedFolder& folder, const FolderEntry& item, const ExistingNames& existing) noexcept {
        const std::string source = join(folder.source, item.name);
        const std::string destination = join(folder.destination, item.name);
        std::uint64_t reported = 0; // bytes of this file already counted as done
        const auto progress = [&](std::uint64_t doneInFile) {
            const std::lock_guard lock(mutex_);
            doneInFile = std::min(doneInFile, item.size);
            state_.bytesDone += doneInFile - reported;
            reported = doneInFile;
            state_.currentFile = source;
            return report();
        };
        const auto finish = [&] {
            const std::lock_guard lock(mutex_);
            state_.filesDone += 1;
            state_.bytesDone += item.size - reported;
        };
        if (!progress(0)) {
            return;
        }
        const auto found = existing.find(item.name);
        try {
            if (item.kind == EntryKind::Special) {
                throw std::runtime_error("Special file skipped (FIFO, socket or device): " + quoted(source));
            }
            if (found != existing.end() && !overwrite_) {
                throw std::runtime_error(quoted(destination) + " already exists and was left unchanged");
            }
            if (found != existing.end() && found->second == EntryKind::Folder) {
                throw std::runtime_error("Cannot copy " + quoted(source) + ": a folder " + quoted(destination) +
                                         " is in the way");
            }
            if (item.kind == EntryKind::Symlink) {
                files_.copySymlink(source, destination);
            } else if (!files_.copyFile(source, destination, progress)) {
                return; // cancelled: nothing of this file is left behind
            }
            const std::lock_guard lock(mutex_);
            outcome_.filesCopied += 1;
            outcome_.bytesCopied += item.kind == EntryKind::File ? item.size : 0;
        } catch (const std::exception& error) {
            fail(source, error.what());
        } catch (...) {
            fail(source, "Unknown failure copying " + quoted(source));
        }
        finish();
    }

    FileSystem& files_;
    char separator_;
    bool overwrite_;
    const CopyProgressCallback& progress_;
    std::mutex mutex_; // guards outcome_ and state_, and serialises the progress callback
    std::atomic<bool> stop_ = false;
    WorkQueue* queue_ = nullptr;
    CopyOutcome outcome_;
    CopyProgress state_;
    std::optional<FolderIdentity> destinationIdentity_;
    std::vector<ScannedFolder> folders_;
    std::vector<std::size_t> entered_; // folders copied into, in the order they were entered
};

} // namespace

CopyOutcome CopyAllFolders(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                           const std::string& destination, bool overwrite, const CopyProgressCallback& progress) {
    return FolderCopier(files, flavour, overwrite, progress).run(sourceRoot, destination);
}

} // namespace ossaline
