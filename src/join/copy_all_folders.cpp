#include "join/copy_all_folders.h"

#include "join/durable_batch.h"
#include "join/quick_check.h"
#include "join/work_queue.h"
#include "platform/main_helpers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace ossaline {

namespace {

using Clock = std::chrono::steady_clock;

// A name holding control characters is shown in the shell's form, which carries its own quotes.
std::string quoted(const std::string& path) {
    const std::string shown = QuoteControlCharacters(path);
    return shown != path ? shown : "\"" + path + "\"";
}

// Never read: opening a FIFO would wait for a writer, and a device has no end.
std::string specialFileText(const std::string& source) {
    return "Special file skipped (FIFO, socket or device): " + quoted(source);
}

// File-system housekeeping at a drive's root, not the user's folders: never copied.
bool isHousekeepingFolder(const std::string& name) {
    const auto sameLetters = [&](const std::string& upper) {
        return std::equal(name.begin(), name.end(), upper.begin(), upper.end(), [](char a, char b) {
            return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
        });
    };
    return name == "lost+found" || sameLetters("SYSTEM VOLUME INFORMATION") || sameLetters("$RECYCLE.BIN");
}

// Two copies at once keep a local disk busy; a source served by a driver in user space (FUSE) answers each
// small file slowly, and more of them at once hide that wait (measured with bench/copy on exFAT).
constexpr unsigned kCopyWorkers = 2;
constexpr unsigned kUserSpaceSourceWorkers = 4;
constexpr std::uint64_t kSmallFileBytes = 1u << 20;
constexpr std::size_t kQueuedCopies = 64;
// The user is asked at least this often, so a cancel is seen even while every copy waits on a drive.
constexpr auto kAskEvery = std::chrono::milliseconds(250);
// How long a cancelled copy may take to wind down before copies still waiting on a drive are left behind.
constexpr auto kWindDown = std::chrono::seconds(2);

// Copies a cancel left behind, still on their threads.
std::atomic<std::size_t> copiesLeftWaiting{0};

// Names already in a destination folder by the target's name key, with their kinds (links not followed).
using ExistingNames = std::map<std::string, EntryKind>;
// The name that stays of each group the target does not tell apart, by the target's name key.
using FirstByKey = std::map<std::string, std::string>;
// Names with their source paths.
using Named = std::vector<std::pair<std::string, std::string>>;

struct IdentityLess {
    bool operator()(const FolderIdentity& a, const FolderIdentity& b) const {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    }
};

// The names one file has within the source. The first name to be copied is copied; the others become
// further names of that copy, where the target can hold hard links.
struct LinkGroup {
    std::size_t names = 0;
    std::size_t remaining = 0;
    bool claimed = false;
    bool staged = false; // the first name's copy waits to be placed
    bool settled = false;
    bool copied = false;
    FolderHandle folder;
    std::string name;
};

struct ScannedFolder {
    std::string name;
    std::string source;
    std::optional<FolderIdentity> identity;
    std::vector<FolderEntry> items; // everything but folders
    std::vector<bool> unchanged;    // by item: already in place at the destination (the quick check)
    std::vector<std::size_t> children;
    std::uint64_t bytes = 0; // of the items directly in this folder
    bool entered = false;
};

class FolderCopier : public std::enable_shared_from_this<FolderCopier> {
public:
    FolderCopier(FileSystem& files, PathFlavour flavour, FolderHandle destination, const CopyOptions& options,
                 CopyProgressCallback progress)
        : files_(files)
        , separator_(separatorOf(flavour))
        , options_(options)
        , progress_(std::move(progress))
        , destination_(std::move(destination)) {}

    // Runs the copy on a thread of its own and watches it from the calling thread, so that a copy stuck
    // on a drive that does not answer cannot keep a cancel from ending the run.
    CopyOutcome supervise(const std::string& sourceRoot) {
        std::thread copier;
        try {
            copier = std::thread([self = shared_from_this(), sourceRoot] { self->run(sourceRoot); });
        } catch (const std::system_error& error) {
            fail(sourceRoot, std::string("Cannot start the copy: ") + error.what());
            return std::move(outcome_);
        }
        std::unique_lock lock(mutex_);
        std::optional<Clock::time_point> stoppedAt;
        while (!finished_) {
            changed_.wait_for(lock, std::chrono::milliseconds(100));
            if (finished_) {
                break;
            }
            if (sinceLastAsked() >= kAskEvery) {
                report();
            }
            if (stop_ && !stoppedAt) {
                stoppedAt = Clock::now();
            }
            if (stoppedAt && Clock::now() - *stoppedAt >= kWindDown) {
                abandoned_ = true;
                ++copiesLeftWaiting;
                CopyOutcome outcome = outcomeSoFar();
                outcome.cancelled = outcome.cancelled || cancelRequested_;
                const std::string waitingOn = state_.currentFile.empty() ? destination_->path() : state_.currentFile;
                outcome.leftWaiting = waitingOn;
                outcome.failures.push_back({waitingOn, "A drive did not answer, so the copy was stopped while " +
                                                           quoted(waitingOn) +
                                                           " was still waiting on it; that copy was left behind"});
                lock.unlock();
                copier.detach();
                sortFailures(outcome);
                return outcome;
            }
        }
        lock.unlock();
        copier.join();
        return outcomeSoFar();
    }

    // The scan and the look at the destination, as the copy makes them, and nothing more.
    CopyPlan plan(const std::string& sourceRoot, const PlannedFiles& earlier, const FolderHandle& parent) {
        CopyPlan plan;
        earlier_ = &earlier;
        leaves_ = &plan.leaves;
        decisions_ = &plan.files;
        parent_ = parent;
        const std::vector<std::size_t> tops = scan(sourceRoot);
        workers_ = workersFor(sourceRoot);
        const RoomNeeded room = lookAtDestination(tops);
        plan.neededKB = room.neededKB();
        plan.growthKB = room.growthKB();
        const std::lock_guard lock(mutex_);
        for (const ScannedFolder& folder : folders_) {
            for (const FolderEntry& item : folder.items) {
                if (item.kind == EntryKind::Special) {
                    const std::string source = join(folder.source, item.name);
                    outcome_.failures.push_back({source, specialFileText(source)});
                }
            }
        }
        sortFailures(outcome_);
        plan.failures = outcome_.failures;
        return plan;
    }

private:
    void run(const std::string& sourceRoot) {
        try {
            copyEverything(sourceRoot);
        } catch (const std::exception& error) {
            fail(sourceRoot, error.what());
        }
        const std::lock_guard lock(mutex_);
        finished_ = true;
        if (abandoned_) {
            --copiesLeftWaiting;
        }
        changed_.notify_all();
    }

    void copyEverything(const std::string& sourceRoot) {
        std::vector<std::size_t> tops = scan(sourceRoot);
        workers_ = workersFor(sourceRoot);
        if (!stop_ && !fits(lookAtDestination(tops))) {
            return;
        }
        if (options_.verify) {
            const std::lock_guard lock(mutex_);
            state_.filesToVerify = filesToWrite_;
        }
        ExistingNames existing;
        FirstByKey firstByKey;
        if (!stop_ && !tops.empty() && targetStillThere()) {
            try {
                existing = listExisting(destination_);
                firstByKey = survivors(destination_, namesGoingInto(tops, nullptr));
            } catch (const std::exception& error) {
                failOrGone(destination_->path(), error.what());
                tops.clear();
            }
        }
        {
            // Folders are made here in tree order; the files in them are copied by the workers and take their
            // names in batches, once their data is on the device.
            DurableBatch batch(files_, destination_,
                               [this](const std::string& reason) { failOrGone(destination_->path(), reason); });
            batch_ = &batch;
            WorkQueue workers(workers_, kQueuedCopies);
            queue_ = &workers;
            copyChildren(tops, destination_, existing, firstByKey, sourceRoot_);
            workers.finish();
            queue_ = nullptr;
            if (stop_) {
                batch.drop();
            } else {
                batch.flush();
            }
            batch_ = nullptr;
        }
        notePaths(tops);
        if (!stop_) {
            keepFolderTimes(tops, destination_, sourceRoot_);
        }
        {
            const std::lock_guard lock(mutex_);
            state_.currentFile.clear();
            state_.flushing = !gone_; // the flush below may take a while: the user is told it is going on
            report();
            outcome_.cancelled = cancelRequested_;
        }

        // Complete means on the device, names and folder times too: one flush of the whole target volume.
        if (!gone_) {
            try {
                files_.flushVolume(destination_);
            } catch (const std::exception& error) {
                failOrGone(destination_->path(), error.what());
            }
        }
        // Written to a volume that is no longer the target's (unmounted under the copy): not complete.
        targetStillThere();
        const std::lock_guard lock(mutex_);
        sortFailures(outcome_);
    }

    // What the copy wrote or set out to write, and what is in place at its end, for the later copies onto the
    // destination and the join report. Once the workers are done.
    void notePaths(const std::vector<std::size_t>& tops) {
        CopyOutcome paths;
        notePaths(tops, "", paths);
        for (std::vector<PathDigest>* digests : {&paths.written, &paths.placed}) {
            std::sort(digests->begin(), digests->end());
            digests->erase(std::unique(digests->begin(), digests->end()), digests->end());
        }
        const std::lock_guard lock(mutex_);
        outcome_.written = std::move(paths.written);
        outcome_.placed = std::move(paths.placed);
        outcome_.placedOverEarlier = std::move(paths.placedOverEarlier);
    }

    void notePaths(const std::vector<std::size_t>& children, const std::string& below, CopyOutcome& paths) const {
        for (std::size_t index : children) {
            const ScannedFolder& folder = folders_[index];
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
                if (index < placed_.size() && i < placed_[index].size() && placed_[index][i]) {
                    paths.placed.push_back(digest);
                    if (const std::uint32_t earlier =
                            options_.earlier ? options_.earlier->holder(file) : RunPaths::kNone;
                        earlier != RunPaths::kNone) {
                        paths.placedOverEarlier.push_back({file, earlier});
                    }
                }
            }
            notePaths(folder.children, path, paths);
        }
    }

    // Scan first: the totals for progress, and a fixed picture of the source, so folders this copy creates
    // inside the source (when the destination lies in it) are never copied again. Counting runs on this
    // thread alone, before any worker starts. Answers the folders directly in the source root.
    std::vector<std::size_t> scan(const std::string& sourceRoot) {
        if (destination_) {
            destinationIdentity_ = files_.folderIdentity(destination_);
        }
        std::vector<std::size_t> tops;
        {
            const std::lock_guard lock(mutex_);
            state_.counting = true;
        }
        try {
            sourceRoot_ = files_.openFolder(sourceRoot);
            const std::vector<FolderEntry> entries = files_.listSource(sourceRoot_);
            std::vector<FolderIdentity> ancestors;
            if (auto rootIdentity = files_.folderIdentity(sourceRoot_)) {
                ancestors.push_back(*rootIdentity);
            }
            for (const FolderEntry& entry : entries) {
                if (stop_) {
                    break;
                }
                if (entry.kind == EntryKind::Folder && !isHousekeepingFolder(entry.name)) {
                    if (auto index = scanFolder(sourceRoot_, sourceRoot, entry.name, ancestors)) {
                        tops.push_back(*index);
                    }
                }
            }
        } catch (const std::exception& error) {
            fail(sourceRoot, error.what());
        }
        const std::lock_guard lock(mutex_);
        state_.counting = false;
        report();
        return tops;
    }

    // Workers finish in any order: list what failed in path order, the same every time.
    static void sortFailures(CopyOutcome& outcome) {
        std::stable_sort(outcome.failures.begin(), outcome.failures.end(),
                         [](const CopyFailure& a, const CopyFailure& b) { return a.path < b.path; });
    }

    std::string join(const std::string& folder, const std::string& name) const {
        if (!folder.empty() && folder.back() == separator_) {
            return folder + name;
        }
        return folder + separator_ + name;
    }

    void fail(const std::string& path, const std::string& reason) {
        const std::lock_guard lock(mutex_);
        // Once the target is gone, what fails after it is that, already said once.
        if (!outcome_.targetGone) {
            outcome_.failures.push_back({path, reason});
        }
    }

    // A failure on the destination side: either the target went away (said once) or this item failed.
    void failOrGone(const std::string& path, const std::string& reason) {
        if (targetStillThere()) {
            fail(path, reason);
        }
    }

    // The destination is still what its path leads to; once it is not, the copy onto it stops.
    bool targetStillThere() {
        if (gone_) {
            return false;
        }
        if (files_.isStillInPlace(destination_)) {
            return true;
        }
        const std::lock_guard lock(mutex_);
        if (!gone_.exchange(true)) {
            outcome_.targetGone = true;
            outcome_.failures.push_back(
                {destination_->path(), "The drive holding " + quoted(destination_->path()) +
                                           " went away or was replaced during the copy, so the copy onto it "
                                           "stopped; nothing was written anywhere else"});
        }
        stop_ = true;
        return false;
    }

    // With mutex_ held, so the callback is never called from two threads at once. Once it answered
    // false it is not asked again, nor after the run was given up.
    bool report() {
        if (stop_ || abandoned_) {
            return false;
        }
        lastAsked_ = Clock::now().time_since_epoch().count();
        state_.filesDone = filesDone_;
        state_.bytesDone = bytesDone_;
        state_.filesVerified = filesVerified_;
        state_.verifying = readingBack_ > 0;
        if (progress_ && !progress_(state_)) {
            cancelRequested_ = true;
            stop_ = true;
            changed_.notify_all();
        }
        return !stop_;
    }

    Clock::duration sinceLastAsked() const { return Clock::now().time_since_epoch() - Clock::duration(lastAsked_); }

    // With mutex_ held: reports when the last report is long enough ago; false once stopped.
    bool tellIfDue() {
        if (stop_ || abandoned_) {
            return false;
        }
        return sinceLastAsked() < options_.progressEvery || report();
    }

    // With mutex_ held: the outcome with the counts the workers keep without it.
    CopyOutcome outcomeSoFar() const {
        CopyOutcome outcome = outcome_;
        outcome.filesCopied = filesCopied_;
        outcome.bytesCopied = bytesCopied_;
        outcome.filesUnchanged = filesUnchanged_;
        outcome.bytesUnchanged = bytesUnchanged_;
        outcome.filesVerified = filesVerified_;
        return outcome;
    }

    // Small files from a volume served in user space copy faster with more of them at once.
    unsigned workersFor(const std::string& sourceRoot) {
        if (options_.workers > 0) {
            return options_.workers;
        }
        const std::lock_guard lock(mutex_);
        const bool smallFiles = state_.filesTotal > 0 && state_.bytesTotal / state_.filesTotal < kSmallFileBytes;
        return smallFiles && files_.servedInUserSpace(sourceRoot) ? kUserSpaceSourceWorkers : kCopyWorkers;
    }

    // Looks at what is already at the destination (only folders that exist are opened; nothing is written)
    // and marks the files the quick check finds in place: what is left is what the copy writes.
    RoomNeeded lookAtDestination(const std::vector<std::size_t>& tops) {
        RoomNeeded room(workers_, options_.allocationUnit);
        placed_.resize(folders_.size());
        // A destination not made yet tells names apart as the folder it is made in does.
        const FolderHandle& keys = destination_ ? destination_ : parent_;
        keepsHoles_ = keys && files_.keepsHoles(keys);
        noteClashes(keys, namesGoingInto(tops, nullptr));
        std::uint64_t entries = 0;
        for (std::size_t index : tops) {
            entries += lookAt(index, destination_, keys, "", room) ? RoomNeeded::EntryBytes(folders_[index].name) : 0;
        }
        // The destination itself: there, or made by the join before the copy.
        room.addFolder(!destination_, entries);
        return room;
    }

    // The room test: false (noRoom set) when what the copy writes does not fit.
    bool fits(const RoomNeeded& room) {
        if (stop_ || !options_.freeKB) {
            return true;
        }
        const Room test{room.neededKB(), *options_.freeKB};
        if (test.enough()) {
            return true;
        }
        const std::lock_guard lock(mutex_);
        outcome_.noRoom = test;
        return false;
    }

    // parent: where the folder goes, or null where that does not exist yet (everything below it is new).
    // below: the folder's path under the destination, as PlannedFiles writes it.
    // keys: the nearest folder of the destination that exists, on the volume that tells the names apart.
    // Answers whether the copy makes the folder.
    bool lookAt(std::size_t index, const FolderHandle& parent, const FolderHandle& keys, const std::string& below,
                RoomNeeded& room) {
        if (stop_) {
            return false;
        }
        ScannedFolder& folder = folders_[index];
        const std::string path = below + folder.name + "/";
        FolderHandle here;
        if (parent) {
            try {
                here = files_.openSubfolder(parent, folder.name, false);
            } catch (const std::exception&) {
                // Missing, or not a folder: the copy makes it or says why it cannot.
            }
        }
        const bool made = !here && !madeEarlier(path);
        std::uint64_t entries = 0; // of the names new in the folder
        std::uint64_t written = 0; // files written into it
        const FolderHandle& keysHere = here ? here : keys;
        if (leaves_) {
            noteClashes(keysHere, namesGoingInto(folder.children, &folder));
        }
        const TimeResolution resolution = here ? files_.timeResolution(here) : TimeResolution::Fine;
        folder.unchanged.assign(folder.items.size(), false);
        placed_[index].assign(folder.items.size(), false);
        for (std::size_t i = 0; i < folder.items.size(); ++i) {
            const FolderEntry& item = folder.items[i];
            if (item.kind != EntryKind::File) {
                entries += here ? 0 : RoomNeeded::EntryBytes(item.name);
                continue;
            }
            const std::string file = path + item.name;
            // What an earlier source of this run wrote is replaced: the quick check compares only with what
            // was there before the run.
            const bool replacesEarlier = writtenEarlier(file);
            const std::optional<FileStamp> existing = existingAt(here, file, item.name);
            // A sparse file keeps its holes where the volume can hold them: only its data takes room.
            const std::uint64_t takes = keepsHoles_ && item.allocated ? *item.allocated : item.size;
            Decision decision = Decision::Copy;
            if (!existing) {
                room.addNew(takes);
                // Written under a temporary name, then renamed: a volume may keep the longer name's entries.
                entries += std::max(RoomNeeded::EntryBytes(item.name), RoomNeeded::EntryBytes(TemporaryName(0)));
            } else if (!options_.overwrite) {
                continue; // left as it is
            } else if (options_.quickCheck && !replacesEarlier &&
                       SameFile({item.size, item.modified}, *existing, resolution)) {
                folder.unchanged[i] = true;
                decision = Decision::Unchanged;
            } else {
                room.addReplacing(takes, existing->size);
                decision = replacesEarlier ? Decision::ReplacesEarlier : Decision::Copy;
            }
            count(join(folder.source, item.name), decision);
            written += decision == Decision::Unchanged ? 0 : 1;
            filesToWrite_ += decision == Decision::Unchanged ? 0 : 1;
            if (leaves_) {
                (*leaves_)[file] = {{item.size, item.modified}, !folder.unchanged[i]};
            }
        }
        for (std::size_t child : folder.children) {
            entries += lookAt(child, here, keysHere, path, room) ? RoomNeeded::EntryBytes(folders_[child].name) : 0;
        }
        room.addFolder(made, entries, written);
        return made;
    }

    // What one destination folder receives: the folders in children and the files of the folder they lie in
    // (none at the source root, whose files are not copied). A file and a folder share the names there too.
    Named namesGoingInto(const std::vector<std::size_t>& children, const ScannedFolder* folder) const {
        Named named;
        if (folder) {
            for (const FolderEntry& item : folder->items) {
                named.emplace_back(item.name, join(folder->source, item.name));
            }
        }
        for (std::size_t index : children) {
            named.emplace_back(folders_[index].name, folders_[index].source);
        }
        return named;
    }

    // While planning: the names the copy would list because the target does not tell them apart from another
    // (see copyChildren and enterFolder) or does not accept them at all. Unknown without a folder of the
    // target to ask.
    void noteClashes(const FolderHandle& keys, const Named& named) {
        if (!leaves_ || !keys) {
            return;
        }
        try {
            FirstByKey firstByKey = survivors(keys, named);
            // A volume that folds case is of the FAT family (or NTFS): it refuses these in any name.
            const bool fatNames = files_.nameKey(keys, "a") == files_.nameKey(keys, "A");
            for (const auto& [name, source] : named) {
                if (fatNames && name.find_first_of("\\:*?\"<>|") != std::string::npos) {
                    fail(source, "The target's file system does not accept the name " + quoted(name) +
                                     " (FAT and exFAT drives refuse \\ : * ? \" < > |); " + quoted(source) +
                                     " was not copied");
                    clashing_.insert(source);
                    if (decisions_) {
                        ++decisions_->refusedName;
                    }
                } else if (const std::string& kept = firstByKey[files_.nameKey(keys, name)]; kept != name) {
                    failClash(source, name, kept, keys);
                    clashing_.insert(source);
                    if (decisions_) {
                        ++decisions_->clash;
                    }
                }
            }
        } catch (const std::exception&) {
            // The copy meets the same failure and says it.
        }
    }

    enum class Decision { Copy, Unchanged, ReplacesEarlier };

    // While planning: what the copy does with the file at source (a name that clashes or is refused is counted
    // as such).
    void count(const std::string& source, Decision decision) {
        if (!decisions_ || clashing_.count(source)) {
            return;
        }
        switch (decision) {
        case Decision::Copy:
            ++decisions_->copy;
            break;
        case Decision::Unchanged:
            ++decisions_->unchanged;
            break;
        case Decision::ReplacesEarlier:
            ++decisions_->replacesEarlier;
            break;
        }
    }

    // A folder an earlier planned copy makes: one it leaves files in.
    bool madeEarlier(const std::string& path) const {
        if (!earlier_) {
            return false;
        }
        const auto after = earlier_->lower_bound(path);
        return after != earlier_->end() && after->first.compare(0, path.size(), path) == 0;
    }

    // An earlier copy of this run writes the file (planned), or wrote it or set out to.
    bool writtenEarlier(const std::string& file) const {
        if (const PlannedFile* planned = plannedEarlier(file); planned && planned->written) {
            return true;
        }
        return options_.earlier && options_.earlier->written(file);
    }

    const PlannedFile* plannedEarlier(const std::string& file) const {
        if (!earlier_) {
            return nullptr;
        }
        const auto found = earlier_->find(file);
        return found != earlier_->end() ? &found->second : nullptr;
    }

    // The file a copy would find at the destination: the one an earlier planned copy writes there, else the one
    // there (which an earlier copy wrote or found in place, if any did).
    std::optional<FileStamp> existingAt(const FolderHandle& here, const std::string& file, const std::string& name) {
        if (const PlannedFile* planned = plannedEarlier(file); planned && planned->written) {
            return planned->stamp;
        }
        return here ? files_.existingFile(here, name) : std::nullopt;
    }

    // parent: the open source folder the folder lies in, parentSource its path.
    std::optional<std::size_t> scanFolder(const FolderHandle& parent, const std::string& parentSource,
                                          const std::string& name, std::vector<FolderIdentity>& ancestors) {
        const std::string source = join(parentSource, name);
        FolderHandle here;
        try {
            here = files_.openSubfolder(parent, name, false);
        } catch (const std::exception& error) {
            fail(source, error.what());
            return std::nullopt;
        }
        const std::optional<FolderIdentity> identity = files_.folderIdentity(here);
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
            entries = files_.listSource(here);
        } catch (const std::exception& error) {
            fail(source, error.what());
            return std::nullopt;
        }

        const std::size_t index = folders_.size();
        folders_.push_back({name, source, identity, {}, {}, {}, 0, false});
        std::vector<std::string> subfolders;
        for (FolderEntry& entry : entries) {
            if (entry.kind == EntryKind::Folder) {
                subfolders.push_back(entry.name);
                continue;
            }
            // A temporary file of an interrupted copy onto this drive: never a finished file, so not copied.
            if (IsTemporaryName(entry.name) && entry.kind != EntryKind::Special) {
                const std::string path = join(source, entry.name);
                fail(path, quoted(path) + " is a temporary file left by an interrupted copy onto this drive; it "
                                          "was not copied");
                continue;
            }
            if (entry.kind == EntryKind::File && entry.sharedFile) {
                ++linkGroups_[*entry.sharedFile].names;
            }
            folders_[index].bytes += entry.kind == EntryKind::File ? entry.size : 0;
            folders_[index].items.push_back(std::move(entry));
        }
        {
            const std::lock_guard lock(mutex_);
            state_.filesTotal += folders_[index].items.size();
            state_.bytesTotal += folders_[index].bytes;
            // A large tree takes a while to count: show it growing, and let a cancel stop the count.
            if (!tellIfDue()) {
                return index;
            }
        }

        if (identity) {
            ancestors.push_back(*identity);
        }
        for (const std::string& subfolder : subfolders) {
            if (stop_) {
                break;
            }
            if (auto child = scanFolder(here, source, subfolder, ancestors)) {
                folders_[index].children.push_back(*child);
            }
        }
        if (identity) {
            ancestors.pop_back();
        }
        return index;
    }

    // Names already in a destination folder. Temporary files of interrupted copies are removed on the way
    // (unless a running copy is still writing them) and not listed.
    ExistingNames listExisting(const FolderHandle& folder) {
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

    // Counts a folder that is not copied as done, so the progress still reaches its total. The counts are
    // atomic and folders_ is fixed once the scan is done: no lock needed.
    void passOver(std::size_t index) {
        filesDone_ += folders_[index].items.size();
        bytesDone_ += folders_[index].bytes;
        for (std::size_t child : folders_[index].children) {
            passOver(child);
        }
    }

    void passOver(const FolderEntry& item) {
        filesDone_ += 1;
        bytesDone_ += item.kind == EntryKind::File ? item.size : 0;
    }

    // The name that stays of each group the target cannot tell apart: the first in byte order, the same
    // every time. Names whose key another name already claimed are listed as failures.
    FirstByKey survivors(const FolderHandle& folder, const Named& named) {
        std::vector<std::string> sorted;
        for (const auto& [name, source] : named) {
            sorted.push_back(name);
        }
        std::sort(sorted.begin(), sorted.end());
        FirstByKey firstByKey;
        for (const std::string& name : sorted) {
            firstByKey.emplace(files_.nameKey(folder, name), name);
        }
        return firstByKey;
    }

    void failClash(const std::string& source, const std::string& name, const std::string& kept,
                   const FolderHandle& folder) {
        fail(source, quoted(name) + " and " + quoted(kept) + " differ only in case, which the file system of " +
                         quoted(folder->path()) + " does not tell apart; " + quoted(source) + " was not copied");
    }

    // Makes sure the destination of each scanned folder is a real folder inside parent (never a link
    // leading elsewhere), then copies into it. firstByKey: the survivors of everything going into parent.
    // sourceParent: the open source folder the children lie in.
    void copyChildren(const std::vector<std::size_t>& children, const FolderHandle& parent,
                      const ExistingNames& parentExisting, FirstByKey& firstByKey, const FolderHandle& sourceParent) {
        for (std::size_t child : children) {
            if (stop_) {
                return;
            }
            const ScannedFolder& folder = folders_[child];
            const std::string key = files_.nameKey(parent, folder.name);
            if (firstByKey[key] != folder.name) {
                failClash(folder.source, folder.name, firstByKey[key], parent);
                passOver(child);
                continue;
            }
            enterFolder(child, parent, parentExisting, key, sourceParent);
        }
    }

    // The scanned folder, opened again within its open source parent: still the folder that was scanned,
    // never a link or another folder put in its place since. Null (listed) when it is not.
    FolderHandle reopenSource(const ScannedFolder& folder, const FolderHandle& sourceParent) {
        try {
            FolderHandle handle = files_.openSubfolder(sourceParent, folder.name, false);
            if (folder.identity && files_.folderIdentity(handle) != folder.identity) {
                throw std::runtime_error("The folder " + quoted(folder.source) +
                                         " was replaced by another while it was copied; it was not copied");
            }
            return handle;
        } catch (const std::exception& error) {
            fail(folder.source, error.what());
            return nullptr;
        }
    }

    void enterFolder(std::size_t index, const FolderHandle& parent, const ExistingNames& parentExisting,
                     const std::string& key, const FolderHandle& sourceParent) {
        ScannedFolder& folder = folders_[index];
        const FolderHandle source = reopenSource(folder, sourceParent);
        if (!source) {
            passOver(index);
            return;
        }
        const auto found = parentExisting.find(key);
        FolderHandle handle;
        try {
            if (found != parentExisting.end() && found->second != EntryKind::Folder) {
                throw std::runtime_error("Cannot copy the folder " + quoted(folder.source) + ": " +
                                         quoted(join(parent->path(), folder.name)) +
                                         (found->second == EntryKind::Symlink
                                              ? " is a symbolic link, which is never followed; nothing was copied there"
                                              : " is not a folder"));
            }
            handle = files_.openSubfolder(parent, folder.name, true);
        } catch (const std::exception& error) {
            failOrGone(folder.source, error.what());
            passOver(index);
            return;
        }
        // The source and the destination are the very same folder.
        if (folder.identity && files_.folderIdentity(handle) == folder.identity) {
            passOver(index);
            return;
        }
        if (!targetStillThere()) {
            passOver(index);
            return;
        }
        ExistingNames existing;
        FirstByKey firstByKey;
        try {
            existing = listExisting(handle);
            // Files and folders together: a file and a folder whose names the target does not tell apart
            // would otherwise race for one name.
            firstByKey = survivors(handle, namesGoingInto(folder.children, &folder));
        } catch (const std::exception& error) {
            failOrGone(folder.source, error.what());
            passOver(index);
            return;
        }
        folder.entered = true;
        for (std::size_t i = 0; i < folder.items.size(); ++i) {
            if (stop_) {
                return;
            }
            const FolderEntry& item = folder.items[i];
            const SourceItem from{source, item.name, join(folder.source, item.name)};
            const std::string itemKey = files_.nameKey(handle, item.name);
            if (firstByKey[itemKey] != item.name) {
                failClash(from.path, item.name, firstByKey[itemKey], handle);
                passOver(item);
                continue;
            }
            if (i < folder.unchanged.size() && folder.unchanged[i]) {
                // Already in place: counted here, no worker needed.
                placed_[index][i] = true;
                filesDone_ += 1;
                bytesDone_ += item.size;
                filesCopied_ += 1;
                filesUnchanged_ += 1;
                bytesUnchanged_ += item.size;
                continue;
            }
            const auto kind = existing.find(itemKey);
            const std::optional<EntryKind> existingKind =
                kind == existing.end() ? std::nullopt : std::optional<EntryKind>(kind->second);
            queue_->submit([this, from, &item, handle, existingKind, &placed = placed_[index][i]] {
                copyItem(from, item, handle, existingKind, placed);
            });
        }
        copyChildren(folder.children, handle, existing, firstByKey, source);
    }

    // Only once every file is in place: each file written into a folder changes the folder's time.
    void keepFolderTimes(const std::vector<std::size_t>& children, const FolderHandle& parent,
                         const FolderHandle& sourceParent) {
        for (std::size_t index : children) {
            const ScannedFolder& folder = folders_[index];
            if (!folder.entered || stop_) {
                continue;
            }
            try {
                const FolderHandle handle = files_.openSubfolder(parent, folder.name, false);
                const FolderHandle source = files_.openSubfolder(sourceParent, folder.name, false);
                keepFolderTimes(folder.children, handle, source);
                files_.keepFolderTime(source, handle);
            } catch (const std::exception& error) {
                if (targetStillThere()) {
                    const std::lock_guard lock(mutex_);
                    outcome_.failures.push_back({folder.source, error.what(), true});
                }
            }
        }
    }

    // The hard-link group of a file with more than one name in the source, if any.
    LinkGroup* groupOf(const FolderEntry& item) {
        if (item.kind != EntryKind::File || !item.sharedFile) {
            return nullptr;
        }
        const auto found = linkGroups_.find(*item.sharedFile);
        return found != linkGroups_.end() && found->second.names > 1 ? &found->second : nullptr;
    }

    // How a file's copy ended: counted, listed, and its link group told.
    void settleFile(const std::string& source, std::uint64_t bytes, LinkGroup* group, bool first,
                    const FolderHandle& folder, const std::string& name, bool placed, const std::string& failure) {
        if (placed) {
            filesCopied_ += 1;
            bytesCopied_ += bytes;
            filesVerified_ += options_.verify ? 1 : 0; // it passed its read-back before it was placed
        } else if (!failure.empty()) {
            failOrGone(source, failure);
        }
        if (group != nullptr && first) {
            const std::lock_guard lock(mutex_);
            group->settled = true;
            group->copied = placed;
            group->folder = placed ? folder : nullptr;
            group->name = name;
            group->remaining = group->names - 1;
            linkSettled_.notify_all();
        }
    }

    // A further name of a hard link waits for the first name's copy to be in place, to link to it: a first
    // copy still waiting in the batch is placed now rather than later.
    void waitForFirstName(LinkGroup& group) {
        std::unique_lock lock(mutex_);
        linkSettled_.wait(lock, [&] { return group.settled || group.staged || stop_; });
        if (!group.settled && group.staged && !stop_) {
            lock.unlock();
            batch_->flush();
            lock.lock();
            linkSettled_.wait(lock, [&] { return group.settled || stop_; });
        }
    }

    // Copies a file, or links it to the copy of another name of the same source file. Its copy takes its
    // name with its batch. Returns false when cancelled; throws on a failure.
    bool copyFileOrLink(const SourceItem& source, const FolderEntry& item, const FolderHandle& folder,
                        const ByteProgress& progress, char& placed) {
        LinkGroup* group = groupOf(item);
        bool first = false;
        if (group != nullptr) {
            {
                const std::lock_guard lock(mutex_);
                first = !group->claimed;
                group->claimed = true;
            }
            // Jobs start in the order they were queued, so the first name is copying or done.
            if (!first) {
                waitForFirstName(*group);
                if (stop_) {
                    return false;
                }
                bool linked = false;
                if (group->copied) {
                    linked = files_.linkFile(group->folder, group->name, folder, item.name);
                }
                const std::lock_guard lock(mutex_);
                if (group->remaining > 0 && --group->remaining == 0) {
                    group->folder = nullptr; // the last further name: the folder need not stay open
                }
                if (linked) {
                    filesCopied_ += 1;
                    filesVerified_ += options_.verify ? 1 : 0; // the very file whose copy was read back
                    placed = true;
                    return true;
                }
            }
        }
        StagedFile staged;
        try {
            staged = options_.verify ? files_.stageHashedCopy(source, folder, item.name, progress)
                                     : files_.stageCopy(source, folder, item.name, progress);
        } catch (...) {
            if (first) {
                settleFile(source.path, 0, group, first, folder, item.name, false, "");
            }
            throw;
        }
        if (!staged) {
            if (first) {
                settleFile(source.path, 0, group, first, folder, item.name, false, "");
            }
            return false;
        }
        batch_->add(
            std::move(staged), item.size,
            [this, path = source.path, bytes = item.size, group, first, folder, name = item.name,
             &placed](bool inPlace, const std::string& failure) {
                placed = inPlace;
                settleFile(path, bytes, group, first, folder, name, inPlace, failure);
            },
            options_.verify ? DurableBatch::Check([this, destination = join(folder->path(), item.name)](
                                                      StagedCopy& copy) { return readsBackTheSame(copy, destination); })
                            : DurableBatch::Check());
        // Told only once the copy is in the batch: a further name flushing before that would find nothing
        // to flush and then wait for a batch nobody flushes.
        if (first) {
            const std::lock_guard lock(mutex_);
            group->staged = true;
            linkSettled_.notify_all();
        }
        return true;
    }

    // Reads a durable copy back from the device and compares it with the source as it was read. False when
    // stopped meanwhile; throws when it differs or cannot be read.
    bool readsBackTheSame(StagedCopy& copy, const std::string& destination) {
        const std::optional<ContentHash> expected = copy.sourceHash();
        if (!expected) {
            throw std::runtime_error("The copy " + quoted(destination) +
                                     " cannot be read back to be compared with its source; it was not put in place");
        }
        struct Reading {
            std::atomic<int>& count;
            explicit Reading(std::atomic<int>& active)
                : count(active) {
                ++count;
            }
            ~Reading() { --count; }
        } reading(readingBack_);
        const std::optional<ContentHash> found = copy.readBack([this](std::uint64_t) {
            const std::lock_guard lock(mutex_);
            return tellIfDue();
        });
        if (!found) {
            return false;
        }
        if (*found != *expected) {
            throw std::runtime_error(quoted(destination) +
                                     " differs from the source when read back; the copy was not put in place");
        }
        return true;
    }

    // Runs on a worker; the file system calls run without the lock, which is taken once per file (and per
    // piece of a large one). placed is set once the item is in place.
    void copyItem(const SourceItem& source, const FolderEntry& item, const FolderHandle& folder,
                  std::optional<EntryKind> existing, char& placed) noexcept {
        if (stop_) {
            return;
        }
        std::uint64_t reported = 0; // bytes of this file already counted as done
        const auto progress = [&](std::uint64_t doneInFile) {
            if (doneInFile >= item.size) {
                return !stop_.load(); // the last piece is counted with the file
            }
            const std::lock_guard lock(mutex_);
            // A source read again (it changed while it was read) starts from nothing.
            bytesDone_ += doneInFile - std::min(reported, doneInFile);
            reported = std::max(reported, doneInFile);
            state_.currentFile = source.path;
            return tellIfDue();
        };
        {
            const std::lock_guard lock(mutex_);
            state_.currentFile = source.path; // shown while it copies (a drive may keep it waiting)
            if (!tellIfDue()) {
                return;
            }
        }
        try {
            const std::string destination = join(folder->path(), item.name);
            if (item.kind == EntryKind::Special) {
                throw std::runtime_error(specialFileText(source.path));
            }
            if (existing && !options_.overwrite) {
                throw std::runtime_error(quoted(destination) + " already exists and was left unchanged");
            }
            if (existing == EntryKind::Folder) {
                throw std::runtime_error("Cannot copy " + quoted(source.path) + ": a folder " + quoted(destination) +
                                         " is in the way");
            }
            if (item.kind == EntryKind::Symlink) {
                files_.copyLink(source, folder, item.name);
                filesCopied_ += 1;
                placed = true;
            } else if (!copyFileOrLink(source, item, folder, progress, placed)) {
                return; // cancelled: nothing of this file is left behind
            }
        } catch (const std::exception& error) {
            failOrGone(source.path, error.what());
        } catch (...) {
            failOrGone(source.path, "Unknown failure copying " + quoted(source.path));
        }
        // Counted without the lock; it is taken only when the progress is due.
        const std::uint64_t bytes = item.kind == EntryKind::File ? item.size : 0;
        bytesDone_ += bytes - std::min(reported, bytes);
        filesDone_ += 1;
        if (sinceLastAsked() >= options_.progressEvery) {
            const std::lock_guard lock(mutex_);
            tellIfDue();
        }
    }

    FileSystem& files_;
    char separator_;
    const CopyOptions options_;
    unsigned workers_ = kCopyWorkers;
    const CopyProgressCallback progress_;
    const FolderHandle destination_;
    std::mutex mutex_; // guards outcome_, state_ and the link groups, and serialises the progress callback
    std::condition_variable changed_;
    std::condition_variable linkSettled_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> gone_ = false;
    bool cancelRequested_ = false;
    bool finished_ = false;
    bool abandoned_ = false;
    std::atomic<Clock::rep> lastAsked_ = 0; // when the progress was last told (Clock's count)
    // Kept without the lock, so a file costs at most one lock.
    std::atomic<std::uint64_t> filesDone_ = 0;
    std::atomic<std::uint64_t> bytesDone_ = 0;
    std::atomic<std::uint64_t> filesCopied_ = 0;
    std::atomic<std::uint64_t> bytesCopied_ = 0;
    std::atomic<std::uint64_t> filesUnchanged_ = 0;
    std::atomic<std::uint64_t> bytesUnchanged_ = 0;
    std::atomic<std::uint64_t> filesVerified_ = 0;
    std::atomic<int> readingBack_ = 0; // copies being read back now
    std::uint64_t filesToWrite_ = 0;   // found by the look at the destination
    WorkQueue* queue_ = nullptr;
    DurableBatch* batch_ = nullptr;
    bool keepsHoles_ = false;
    FolderHandle sourceRoot_;
    CopyOutcome outcome_;
    CopyProgress state_;
    std::optional<FolderIdentity> destinationIdentity_;
    // Only while planning: what earlier copies leave at the destination, and what this one would.
    const PlannedFiles* earlier_ = nullptr;
    PlannedFiles* leaves_ = nullptr;
    // By folder and item: in place at the end, found unchanged or written (each by the worker that wrote it).
    std::vector<std::vector<char>> placed_;
    FileDecisions* decisions_ = nullptr;
    FolderHandle parent_;            // where a destination not made yet would be made
    std::set<std::string> clashing_; // source paths of the names that clash or are refused
    std::vector<ScannedFolder> folders_;
    std::map<FolderIdentity, LinkGroup, IdentityLess> linkGroups_;
};

} // namespace

std::size_t CopiesLeftWaiting() {
    return copiesLeftWaiting.load();
}

CopyOutcome CopyAllFolders(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                           const FolderHandle& destination, const CopyOptions& options,
                           const CopyProgressCallback& progress) {
    return std::make_shared<FolderCopier>(files, flavour, destination, options, progress)->supervise(sourceRoot);
}

CopyPlan PlanCopy(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                  const FolderHandle& destination, const CopyOptions& options, const PlannedFiles& earlier,
                  const FolderHandle& parent) {
    return std::make_shared<FolderCopier>(files, flavour, destination, options, CopyProgressCallback())
        ->plan(sourceRoot, earlier, parent);
}

CopyOutcome CopyAllFolders(FileSystem& files, PathFlavour flavour, const std::string& sourceRoot,
                           const std::string& destination, const CopyOptions& options,
                           const CopyProgressCallback& progress) {
    FolderHandle folder;
    try {
        folder = files.openFolder(destination);
    } catch (const std::exception& error) {
        CopyOutcome outcome;
        outcome.failures.push_back({destination, "The destination folder " + quoted(destination) +
                                                     " does not exist or cannot be opened (" + error.what() + ")"});
        return outcome;
    }
    return CopyAllFolders(files, flavour, sourceRoot, folder, options, progress);
}

} // namespace ossaline
