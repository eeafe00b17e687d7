/*
 * Lists the source tree ahead of the plan. One opener thread walks the tree depth-first, each
 * folder before its children, and appends a slot to ahead_. Three lister threads each take the
 * earliest slot still Opened, list it without holding the lock and mark it Listed. next pops slots
 * from the front in order and drops any whose index is not the one asked for. All shared state is
 * under mutex_, with changed_ woken on every change, and the destructor sets quit_ and joins all
 * threads.
 */
#include "join/source_lookahead.h"

namespace ossaline {

namespace {

// The opener waits while this many slots have not yet been taken by next.
constexpr std::size_t kFoldersAhead = 8;
constexpr unsigned kListers = 3;

} // namespace

SourceLookahead::SourceLookahead(FileSystem& files, SourceTree& tree, const std::atomic<bool>& stop)
    : files_(files)
    , tree_(tree)
    , stop_(stop) {
    // opened_ tells the listers and next that no more slots will come.
    opener_ = std::thread([this] {
        open(tree_.tops, tree_.root);
        const std::lock_guard lock(mutex_);
        opened_ = true;
        changed_.notify_all();
    });
    for (unsigned lister = 0; lister < kListers; ++lister) {
        listers_.emplace_back([this] { listOpened(); });
    }
}

SourceLookahead::~SourceLookahead() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
        changed_.notify_all();
    }
    opener_.join();
    for (std::thread& lister : listers_) {
        lister.join();
    }
}

void SourceLookahead::open(const std::vector<std::size_t>& folders, const FolderHandle& parent) {
    for (std::size_t index : folders) {
        if (stop_) {
            return;
        }
        // A new slot starts as Opened, so that a lister will pick it up.
        Slot slot{index, State::Opened, {}, std::nullopt};
        try {
            ScannedFolder& folder = tree_.folders[index];
            // Takes the handle the scan kept open; otherwise it reopens the folder through its
            // parent, and this throws if the folder was replaced.
            slot.listed.folder = folder.opened ? std::move(folder.opened) : ReopenScanned(files_, folder, parent);
            slot.scanned = std::exchange(folder.listed, std::nullopt);
        } catch (...) {
            // The plan passes the folder over; the copy meets the same failure and says it.
            slot = {index, State::Listed, {nullptr, {}, true}, std::nullopt};
        }
        // Copied before the slot is moved into ahead_. A failed slot carries a null handle, so its
        // children are never opened.
        const FolderHandle folder = slot.listed.folder;
        {
            std::unique_lock lock(mutex_);
            // The wait happens before the push, so at most kFoldersAhead slots are queued. The
            // lock is released before the opener goes down into the children.
            changed_.wait(lock, [&] { return quit_ || ahead_.size() < kFoldersAhead; });
            if (quit_) {
                return;
            }
            ahead_.push_back(std::move(slot));
            changed_.notify_all();
        }
        if (folder) {
            open(tree_.folders[index].children, folder);
        }
    }
}

void SourceLookahead::listOpened() {
    std::unique_lock lock(mutex_);
    for (;;) {
        Slot* slot = nullptr;
        // Finds the earliest Opened slot, so folders are listed in the plan's order. A lister ends
        // only when quit_ or opened_ is set and no slot is left to list.
        changed_.wait(lock, [&] {
            for (Slot& candidate : ahead_) {
                if (candidate.state == State::Opened) {
                    slot = &candidate;
                    return true;
                }
            }
            return quit_ || opened_;
        });
        if (slot == nullptr) {
            return;
        }
        // Listing keeps the other listers off this slot. next pops only a Listed front slot, and
        // deque pushes keep references valid, so slot stays valid while the lock is free.
        slot->state = State::Listing;
        const FolderHandle folder = slot->listed.folder;
        std::optional<std::vector<FolderEntry>> scanned = std::exchange(slot->scanned, std::nullopt);
        lock.unlock();
        std::vector<FolderEntry> items;
        bool failed = false;
        try {
            items = scanned ? ListItems(files_, folder, std::move(*scanned)) : ListItems(files_, folder);
        } catch (...) {
            failed = true; // as above
        }
        lock.lock();
        slot->listed.items = std::move(items);
        slot->listed.failed = failed;
        slot->state = State::Listed;
        changed_.notify_all();
    }
}

SourceLookahead::Listed SourceLookahead::next(std::size_t index) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Wakes when the front slot is Listed or the opener is done.
        changed_.wait(lock, [&] { return (!ahead_.empty() && ahead_.front().state == State::Listed) || opened_; });
        if (ahead_.empty()) {
            return {nullptr, {}, true};
        }
        if (ahead_.front().state != State::Listed) {
            // The opener is done but the front slot is still being listed: waits for the lister.
            changed_.wait(lock, [&] { return ahead_.front().state == State::Listed; });
        }
        Slot slot = std::move(ahead_.front());
        ahead_.pop_front();
        changed_.notify_all();
        // A slot for a folder the plan passed over is dropped, and the loop goes on to the next
        // one.
        if (slot.index == index) {
            if (slot.listed.failed) {
                slot.listed.folder = nullptr;
            }
            return std::move(slot.listed);
        }
    }
}

} // namespace ossaline
