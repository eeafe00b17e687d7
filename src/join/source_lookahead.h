#pragma once

// The source folders the plan looks at, listed ahead on a thread of their own in the order the plan comes to them,
// so that reading the source and looking at the destination overlap: each waits on its own drive (a stick served
// in user space answers each name slowly). A few folders ahead at most, so memory stays flat.

#include "join/source_scan.h"
#include "platform/platform.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ossaline {

class SourceLookahead {
public:
    struct Listed {
        FolderHandle folder;
        std::vector<FolderEntry> items; // as ListItems gives them
        bool failed = false;            // not reopened or not listed: nothing below it is listed either
    };

    // Lists every scanned folder from the tops down, each before its children, until stop.
    SourceLookahead(FileSystem& files, const SourceTree& tree, const std::atomic<bool>& stop);
    ~SourceLookahead();
    SourceLookahead(const SourceLookahead&) = delete;
    SourceLookahead& operator=(const SourceLookahead&) = delete;

    // The folder at index, which must be the next in that order; failed once the listing stopped.
    Listed next(std::size_t index);

private:
    void list(const std::vector<std::size_t>& folders, const FolderHandle& parent);

    FileSystem& files_;
    const SourceTree& tree_;
    const std::atomic<bool>& stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::size_t, Listed>> ready_;
    bool quit_ = false;
    bool done_ = false;
    std::thread lister_;
};

} // namespace ossaline
