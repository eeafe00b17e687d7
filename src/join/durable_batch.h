#pragma once

// Copies wait under their temporary names until their data is on the device, then take their names together:
// a power cut never leaves a name without its data, and one flush of the volume serves many small files. The
// flush runs on a thread of its own, so the workers go on copying meanwhile; what they add during one flush
// waits for the next, so batches grow while the device is slow and the flushes stay few.

#include "platform/platform.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ossaline {

class DurableBatch {
public:
    // What became of one copy: placed, or not (failure says why; empty when it was dropped or the flush failed).
    using Settled = std::function<void(bool placed, const std::string& failure)>;
    // Told once for each flush that failed: the copies waiting on it are not placed.
    using FlushFailed = std::function<void(const std::string& reason)>;
    // Asked of a copy once its data is on the device, before it takes its name: false drops it unplaced (the
    // run is stopping), a throw drops it with the failure's text. The checks of a batch run a few at once.
    using Check = std::function<bool(StagedCopy& copy)>;

    DurableBatch(FileSystem& files, FolderHandle volume, FlushFailed flushFailed);
    ~DurableBatch();
    DurableBatch(const DurableBatch&) = delete;
    DurableBatch& operator=(const DurableBatch&) = delete;

    // Adds a copy of bytes, to be checked (when check is set) before it is placed, and settled on the flushing
    // thread. Waits while too many copies wait already. Safe from any thread.
    void add(StagedFile copy, std::uint64_t bytes, Settled settled, Check check = {});
    // Flushes and places what waits now, and returns once it is placed.
    void flush();
    // Drops what waits: the temporary files go, and each copy settles unplaced. A flush under way ends first.
    void drop();

private:
    struct Waiting {
        StagedFile copy;
        Settled settled;
        Check check;
    };
    // What a copy's check found: passed, or not (failure says why; empty when the run is stopping).
    struct Checked {
        bool passed = true;
        std::string failure;
    };
    void flushing();
    bool due() const;
    void flushAndPlace(std::vector<Waiting> waiting);
    static std::vector<Checked> checkAll(std::vector<Waiting>& waiting);

    FileSystem& files_;
    const FolderHandle volume_;
    const FlushFailed flushFailed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Waiting> waiting_;
    std::uint64_t bytes_ = 0;
    std::chrono::steady_clock::time_point firstAdded_;
    std::uint64_t taken_ = 0;    // batches the flushing thread has taken
    std::uint64_t placed_ = 0;   // of those, the ones flushed and placed
    std::uint64_t askedFor_ = 0; // flush() waits for this batch to be placed
    bool closing_ = false;
    std::thread flusher_;
};

} // namespace ossaline
