#pragma once

// Copies wait under their temporary names until their data is on the device, then take their names together:
// a power cut never leaves a name without its data, and one flush of the volume serves many small files.

#include "platform/platform.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ossaline {

class DurableBatch {
public:
    // What became of one copy: placed, or not (failure says why; empty when it was dropped or the flush failed).
    using Settled = std::function<void(bool placed, const std::string& failure)>;
    // Told once for each flush that failed: the copies waiting on it are not placed.
    using FlushFailed = std::function<void(const std::string& reason)>;
    // Asked of a copy once its data is on the device, before it takes its name: false drops it unplaced (the
    // run is stopping), a throw drops it with the failure's text.
    using Check = std::function<bool(StagedCopy& copy)>;

    DurableBatch(FileSystem& files, FolderHandle volume, FlushFailed flushFailed);
    ~DurableBatch();
    DurableBatch(const DurableBatch&) = delete;
    DurableBatch& operator=(const DurableBatch&) = delete;

    // Adds a copy of bytes, to be checked (when check is set) before it is placed; a full batch is flushed and
    // placed on the calling thread. Safe from any thread.
    void add(StagedFile copy, std::uint64_t bytes, Settled settled, Check check = {});
    // Flushes and places what waits now.
    void flush();
    // Drops what waits: the temporary files go, and each copy settles unplaced.
    void drop();

private:
    struct Waiting {
        StagedFile copy;
        Settled settled;
        Check check;
    };
    std::vector<Waiting> take();
    void flushAndPlace(std::vector<Waiting> waiting);

    FileSystem& files_;
    const FolderHandle volume_;
    const FlushFailed flushFailed_;
    std::mutex mutex_;
    std::vector<Waiting> waiting_;
    std::uint64_t bytes_ = 0;
    std::chrono::steady_clock::time_point firstAdded_;
};

} // namespace ossaline
