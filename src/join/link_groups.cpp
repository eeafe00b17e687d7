/*
 * Lets one name of a hard-linked source file be copied and its other names be linked to that copy.
 * The scan counts names per device and inode. Workers then claim a group, mark its first copy as
 * staged and then settled, and further names wait on a condition variable until it settles. A wait
 * on a staged copy flushes the batch, so it does not wait for the batch to fill.
 */
#include "join/link_groups.h"

#include "join/durable_batch.h"

namespace ossaline {

void LinkGroups::count(const FolderEntry& item) {
    if (item.kind == EntryKind::File && item.sharedFile) {
        ++groups_[*item.sharedFile].names;
    }
}

LinkGroup* LinkGroups::groupOf(const FolderEntry& item) {
    if (item.kind != EntryKind::File || !item.sharedFile) {
        return nullptr;
    }
    const auto found = groups_.find(*item.sharedFile);
    // A file counted under one name only gets no group and is copied as a plain file.
    return found != groups_.end() && found->second.names > 1 ? &found->second : nullptr;
}

bool LinkGroups::claim(LinkGroup& group) {
    const std::lock_guard lock(mutex_);
    const bool first = !group.claimed;
    group.claimed = true;
    return first;
}

void LinkGroups::staged(LinkGroup& group) {
    const std::lock_guard lock(mutex_);
    group.staged = true;
    settled_.notify_all();
}

void LinkGroups::settle(LinkGroup& group, bool placed, const FolderHandle& folder, const std::string& name) {
    const std::lock_guard lock(mutex_);
    group.settled = true;
    group.copied = placed;
    group.folder = placed ? folder : nullptr;
    group.name = name;
    // remaining counts the further names still to link; linked clears folder when it reaches zero.
    group.remaining = group.names - 1;
    settled_.notify_all();
}

void LinkGroups::waitForFirstName(LinkGroup& group, DurableBatch& batch) {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return group.settled || group.staged || stop_; });
    if (!group.settled && group.staged && !stop_) {
        lock.unlock();
        batch.flush();
        lock.lock();
        settled_.wait(lock, [&] { return group.settled || stop_; });
    }
}

void LinkGroups::linked(LinkGroup& group) {
    const std::lock_guard lock(mutex_);
    if (group.remaining > 0 && --group.remaining == 0) {
        group.folder = nullptr; // the last further name: the folder need not stay open
    }
}

} // namespace ossaline
