#pragma once

// The source folders the plan looks at, listed ahead in the order the plan comes to them, so that reading the source
// and looking at the destination overlap: each waits on its own drive (a stick served in user space answers each
// name slowly). One thread opens the folders in that order; a few list them at once, since a cold disk answers
// several reads of file facts at once about as fast as one. A few folders ahead at most, so memory stays flat.

#include "join/source_scan.h"
#include "platform/platform.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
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

    // Lists every scanned folder from the tops down, each before its children, until stop; takes those the scan
    // kept open.
    SourceLookahead(FileSystem& files, SourceTree& tree, const std::atomic<bool>& stop);
    ~SourceLookahead();
    SourceLookahead(const SourceLookahead&) = delete;
    SourceLookahead& operator=(const SourceLookahead&) = delete;

    // The folder at index, which must come later in that order than the one asked before; folders passed over
    // (those below a folder that could not be listed) are dropped. Failed once the listing stopped.
    Listed next(std::size_t index);

private:
    enum class State { Opened, Listing, Listed };
    struct Slot {
        std::size_t index;
        State state;
        Listed listed;
        std::optional<std::vector<FolderEntry>> scanned; // the scan's listing, where it kept one
    };

    void open(const std::vector<std::size_t>& folders, const FolderHandle& parent);
    void listOpened();

    FileSystem& files_;
    SourceTree& tree_;
    const std::atomic<bool>& stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Slot> ahead_; // in the plan's order; a slot's place stays put while a lister fills it
    bool quit_ = false;
    bool opened_ = false; // every folder is in ahead_ or was taken
    std::thread opener_;
    std::vector<std::thread> listers_;
};

} // namespace ossaline
