#pragma once

// Hard links within a source. The names one file has are counted by the scan; the first name to be copied is
// copied, and the others become further names of that copy where the target can hold hard links. A further
// name waits for the first name's copy to be in place.

#include "platform/platform.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

namespace ossaline {

class DurableBatch;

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

class LinkGroups {
public:
    explicit LinkGroups(const std::atomic<bool>& stop)
        : stop_(stop) {}

    // The scan found a name of item (a file with more than one name).
    void count(const FolderEntry& item);
    // Takes the names another scan counted, before any is copied.
    void takeCounts(LinkGroups& scanned) { groups_ = std::move(scanned.groups_); }
    // The group of a file with more than one name in the source, if any.
    LinkGroup* groupOf(const FolderEntry& item);

    // True for the first name of the group to be copied.
    bool claim(LinkGroup& group);
    // The first name's copy waits in the batch to be placed.
    void staged(LinkGroup& group);
    // How the first name's copy ended: placed in folder under name, or not.
    void settle(LinkGroup& group, bool placed, const FolderHandle& folder, const std::string& name);
    // A further name waits for the first name's copy to be in place, to link to it: a first copy still waiting
    // in the batch is placed now rather than later.
    void waitForFirstName(LinkGroup& group, DurableBatch& batch);
    // A further name is done with the first name's copy.
    void linked(LinkGroup& group);

private:
    struct IdentityLess {
        bool operator()(const FolderIdentity& a, const FolderIdentity& b) const {
            return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
        }
    };

    const std::atomic<bool>& stop_;
    std::mutex mutex_;
    std::condition_variable settled_;
    std::map<FolderIdentity, LinkGroup, IdentityLess> groups_;
};

} // namespace ossaline
