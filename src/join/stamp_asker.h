#pragma once

// The files of a destination folder asked about by a few threads at once: a volume served by a driver in user space
// answers each name slowly, and several questions at once overlap those waits (measured on exFAT through FUSE).

#include "platform/platform.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ossaline {

class StampAsker {
public:
    // helpers: threads asking beside the caller's own.
    StampAsker(FileSystem& files, unsigned helpers);
    ~StampAsker();
    StampAsker(const StampAsker&) = delete;
    StampAsker& operator=(const StampAsker&) = delete;

    // existingFile of each name in folder, in the names' order.
    std::vector<std::optional<FileStamp>> ask(const FolderHandle& folder, const std::vector<std::string>& names);

private:
    struct Batch {
        const FolderHandle* folder = nullptr;
        const std::vector<std::string>* names = nullptr;
        std::vector<std::optional<FileStamp>>* stamps = nullptr;
    };
    void help();
    void askAll(const Batch& batch);

    FileSystem& files_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Batch batch_;               // the folder being asked about; empty between folders
    std::uint64_t batches_ = 0; // batches begun, so a helper joins each once
    std::size_t helping_ = 0;   // helpers at work on the batch
    std::atomic<std::size_t> next_{0};
    bool quit_ = false;
    std::vector<std::thread> helpers_;
};

} // namespace ossaline
