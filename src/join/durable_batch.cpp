#include "join/durable_batch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

namespace ossaline {

namespace {

// A batch is flushed once it holds this many files or bytes, or its first copy has waited this long: few
// flushes for many small files, names in place soon on a slow drive. While a flush is under way the next batch
// grows, up to kMostWaiting copies: each keeps its folder open and a little memory.
constexpr std::size_t kBatchFiles = 1024;
constexpr std::uint64_t kBatchBytes = 64u << 20;
constexpr auto kBatchAge = std::chrono::seconds(1);
constexpr std::size_t kMostWaiting = 2048;
// A batch's copies are read back this many at a time: one after another, the read-backs fell behind the copies.
constexpr std::size_t kReadersBack = 4;

} // namespace

DurableBatch::DurableBatch(FileSystem& files, FolderHandle volume, FlushFailed flushFailed)
    : files_(files)
    , volume_(std::move(volume))
    , flushFailed_(std::move(flushFailed))
    , flusher_([this] { flushing(); }) {}

DurableBatch::~DurableBatch() {
    drop();
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    flusher_.join();
}

void DurableBatch::add(StagedFile copy, std::uint64_t bytes, Settled settled, Check check) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
    if (waiting_.empty()) {
        firstAdded_ = std::chrono::steady_clock::now();
    }
    waiting_.push_back({std::move(copy), std::move(settled), std::move(check)});
    bytes_ += bytes;
    if (due()) {
        changed_.notify_all();
    }
}

void DurableBatch::flush() {
    std::unique_lock lock(mutex_);
    // What waits now goes with the next batch taken; with nothing waiting, the flush under way is enough.
    const std::uint64_t target = waiting_.empty() ? taken_ : taken_ + 1;
    askedFor_ = std::max(askedFor_, target);
    changed_.notify_all();
    changed_.wait(lock, [&] { return placed_ >= target; });
}

void DurableBatch::drop() {
    std::vector<Waiting> dropped;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return placed_ == taken_; });
        dropped = std::exchange(waiting_, {});
        bytes_ = 0;
        if (dropped.empty()) {
            return;
        }
        ++taken_; // counted as a batch, so a flush() waiting for it returns
    }
    for (Waiting& waiting : dropped) {
        waiting.copy.reset();
        waiting.settled(false, "");
    }
    {
        const std::lock_guard lock(mutex_);
        ++placed_;
    }
    changed_.notify_all();
}

bool DurableBatch::due() const {
    return waiting_.size() >= kBatchFiles || bytes_ >= kBatchBytes || askedFor_ > taken_ ||
           std::chrono::steady_clock::now() - firstAdded_ >= kBatchAge;
}

// The flushing thread: takes what waits once it is due, flushes the volume and places it.
void DurableBatch::flushing() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Woken by the age too: a slow drive's first copies are not kept waiting for more.
        changed_.wait_for(lock, kBatchAge, [this] { return closing_ || (!waiting_.empty() && due()); });
        if (waiting_.empty()) {
            if (closing_) {
                return;
            }
            continue;
        }
        if (!due() && !closing_) {
            continue;
        }
        std::vector<Waiting> batch = std::exchange(waiting_, {});
        bytes_ = 0;
        ++taken_;
        changed_.notify_all(); // room for the workers
        lock.unlock();
        flushAndPlace(std::move(batch));
        lock.lock();
        ++placed_;
        changed_.notify_all();
    }
}

void DurableBatch::flushAndPlace(std::vector<Waiting> waiting) {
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
    const std::vector<Checked> checked = checkAll(waiting);
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        Waiting& copy = waiting[i];
        if (!checked[i].passed) {
            copy.copy.reset();
            copy.settled(false, checked[i].failure);
            continue;
        }
        try {
            copy.copy->place();
            copy.settled(true, "");
        } catch (const std::exception& error) {
            copy.copy.reset();
            copy.settled(false, error.what());
        }
    }
}

// Checks the batch's copies that ask for it, a few at once.
std::vector<DurableBatch::Checked> DurableBatch::checkAll(std::vector<Waiting>& waiting) {
    std::vector<Checked> checked(waiting.size());
    std::atomic<std::size_t> next = 0;
    const auto checking = [&] {
        for (std::size_t i = next++; i < waiting.size(); i = next++) {
            Waiting& copy = waiting[i];
            try {
                checked[i].passed = !copy.check || copy.check(*copy.copy);
            } catch (const std::exception& error) {
                checked[i] = {false, error.what()};
            }
        }
    };
    const bool anyChecks = std::any_of(waiting.begin(), waiting.end(), [](const Waiting& copy) { return copy.check; });
    std::vector<std::thread> readers;
    for (std::size_t i = 1; anyChecks && i < std::min(kReadersBack, waiting.size()); ++i) {
        readers.emplace_back(checking);
    }
    checking();
    for (std::thread& reader : readers) {
        reader.join();
    }
    return checked;
}

} // namespace ossaline
