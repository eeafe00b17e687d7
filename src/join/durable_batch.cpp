#include "join/durable_batch.h"

#include <exception>
#include <utility>

namespace ossaline {

namespace {

// A batch is flushed once it holds this many files or bytes, or its first copy has waited this long: few
// flushes for many small files, a bounded number of folders held open, names in place soon on a slow drive.
constexpr std::size_t kBatchFiles = 256;
constexpr std::uint64_t kBatchBytes = 64u << 20;
constexpr auto kBatchAge = std::chrono::seconds(1);

} // namespace

DurableBatch::DurableBatch(FileSystem& files, FolderHandle volume, FlushFailed flushFailed)
    : files_(files)
    , volume_(std::move(volume))
    , flushFailed_(std::move(flushFailed)) {}

DurableBatch::~DurableBatch() {
    drop();
}

void DurableBatch::add(StagedFile copy, std::uint64_t bytes, Settled settled, Check check) {
    std::vector<Waiting> full;
    {
        const std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
            firstAdded_ = std::chrono::steady_clock::now();
        }
        waiting_.push_back({std::move(copy), std::move(settled), std::move(check)});
        bytes_ += bytes;
        if (waiting_.size() < kBatchFiles && bytes_ < kBatchBytes &&
            std::chrono::steady_clock::now() - firstAdded_ < kBatchAge) {
            return;
        }
        full = std::exchange(waiting_, {});
        bytes_ = 0;
    }
    flushAndPlace(std::move(full));
}

void DurableBatch::flush() {
    flushAndPlace(take());
}

void DurableBatch::drop() {
    for (Waiting& waiting : take()) {
        waiting.copy.reset();
        waiting.settled(false, "");
    }
}

std::vector<DurableBatch::Waiting> DurableBatch::take() {
    const std::lock_guard lock(mutex_);
    bytes_ = 0;
    return std::exchange(waiting_, {});
}

void DurableBatch::flushAndPlace(std::vector<Waiting> waiting) {
    if (waiting.empty()) {
        return;
    }
    try {
        files_.makeDurable(volume_);
    } catch (const std::exception& error) {
        flushFailed_(error.what());
        for (Waiting& copy : waiting) {
            copy.copy.reset();
            copy.settled(false, "");
        }
        return;
    }
    for (Waiting& copy : waiting) {
        try {
            if (copy.check && !copy.check(*copy.copy)) {
                copy.copy.reset();
                copy.settled(false, "");
                continue;
            }
            copy.copy->place();
            copy.settled(true, "");
        } catch (const std::exception& error) {
            copy.copy.reset();
            copy.settled(false, error.what());
        }
    }
}

} // namespace ossaline
