#include "join/source_lookahead.h"

namespace ossaline {

namespace {

constexpr std::size_t kFoldersAhead = 8;

} // namespace

SourceLookahead::SourceLookahead(FileSystem& files, const SourceTree& tree, const std::atomic<bool>& stop)
    : files_(files)
    , tree_(tree)
    , stop_(stop) {
    lister_ = std::thread([this] {
        list(tree_.tops, tree_.root);
        const std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    });
}

SourceLookahead::~SourceLookahead() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
        changed_.notify_all();
    }
    lister_.join();
}

void SourceLookahead::list(const std::vector<std::size_t>& folders, const FolderHandle& parent) {
    for (std::size_t index : folders) {
        if (stop_) {
            return;
        }
        Listed listed;
        try {
            listed.folder = ReopenScanned(files_, tree_.folders[index], parent);
            listed.items = ListItems(files_, listed.folder);
        } catch (...) {
            // The plan passes the folder over; the copy meets the same failure and says it.
            listed = {nullptr, {}, true};
        }
        const FolderHandle folder = listed.folder;
        const bool failed = listed.failed;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return quit_ || ready_.size() < kFoldersAhead; });
            if (quit_) {
                return;
            }
            ready_.emplace_back(index, std::move(listed));
            changed_.notify_all();
        }
        if (!failed) {
            list(tree_.folders[index].children, folder);
        }
    }
}

SourceLookahead::Listed SourceLookahead::next(std::size_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || done_; });
    if (ready_.empty() || ready_.front().first != index) {
        return {nullptr, {}, true};
    }
    Listed listed = std::move(ready_.front().second);
    ready_.pop_front();
    changed_.notify_all();
    return listed;
}

} // namespace ossaline
