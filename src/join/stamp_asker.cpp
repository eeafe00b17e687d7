/*
 * Asks the file system about a folder's names on several threads. ask publishes a batch under the
 * mutex, and then the caller and each helper claim names through the atomic next_. ask returns
 * only after it has withdrawn the batch and no helper is working on it.
 */
#include "join/stamp_asker.h"

namespace ossaline {

StampAsker::StampAsker(FileSystem& files, unsigned helpers)
    : files_(files) {
    for (unsigned i = 0; i < helpers; ++i) {
        helpers_.emplace_back([this] { help(); });
    }
}

StampAsker::~StampAsker() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
        changed_.notify_all();
    }
    for (std::thread& helper : helpers_) {
        helper.join();
    }
}

std::vector<std::optional<FileStamp>> StampAsker::ask(const FolderHandle& folder,
                                                      const std::vector<std::string>& names) {
    std::vector<std::optional<FileStamp>> stamps(names.size());
    const Batch batch{&folder, &names, &stamps};
    {
        const std::lock_guard lock(mutex_);
        batch_ = batch;
        next_ = 0;
        ++batches_;
        changed_.notify_all();
    }
    askAll(batch);
    // No helper may still write into stamps, nor start on this batch once it is returned.
    std::unique_lock lock(mutex_);
    batch_ = {};
    changed_.wait(lock, [this] { return helping_ == 0; });
    return stamps;
}

void StampAsker::help() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // seen lets a helper join each batch at most once, and a null names means ask has already
        // withdrawn the batch.
        changed_.wait(lock, [&] { return quit_ || (batches_ != seen && batch_.names != nullptr); });
        if (quit_) {
            return;
        }
        seen = batches_;
        const Batch batch = batch_;
        ++helping_;
        lock.unlock();
        askAll(batch);
        lock.lock();
        --helping_;
        changed_.notify_all();
    }
}

void StampAsker::askAll(const Batch& batch) {
    // Each fetch-add gives one index to one thread, so every stamp is written once. An index past
    // the end, as a late helper gets, ends the loop at once.
    for (std::size_t i = next_++; i < batch.names->size(); i = next_++) {
        (*batch.stamps)[i] = files_.existingFile(*batch.folder, (*batch.names)[i]);
    }
}

} // namespace ossaline
