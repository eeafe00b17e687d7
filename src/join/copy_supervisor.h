#pragma once

// The watch over one copy. The copy runs on a thread of its own while the calling thread asks the user often
// enough for a cancel to be seen, and leaves a copy stuck on a drive that does not answer behind once a short
// wind-down has passed. It also holds what the parts of the copy share: the outcome so far, the counts the
// workers keep without a lock, and the gate that tells the progress a few times a second.

#include "base/paths.h"
#include "base/text.h"
#include "join/copy_all_folders.h"
#include "platform/platform.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace ossaline {

class CopySupervisor {
public:
    using Clock = std::chrono::steady_clock;

    CopySupervisor(FileSystem& files, PathFlavour flavour, FolderHandle destination, const CopyOptions& options,
                   CopyProgressCallback progress);

    // Runs copy on a thread of its own and watches it from the calling thread. copy must hold whatever it works
    // on (this supervisor included): a copy left waiting on a drive outlives the call.
    CopyOutcome supervise(const std::string& sourceRoot, std::function<void()> copy);

    std::string join(const std::string& folder, const std::string& name) const {
        return JoinPath(folder, name, flavour);
    }

    // Lists a failure, unless the target is already gone (said once).
    void fail(const std::string& path, const std::string& reason);
    // A failure on the destination side: either the target went away (said once) or this item failed.
    void failOrGone(const std::string& path, const std::string& reason);
    // The destination is still what its path leads to; once it is not, the copy onto it stops.
    bool targetStillThere();
    // targetStillThere, answered from the last check while that is recent: for the checks made as folders are
    // entered, which a failure does not wait on (a failure always asks afresh).
    bool targetSeenLately();

    // With mutex held, so the callback is never called from two threads at once. Once it answered false it is
    // not asked again, nor after the run was given up.
    bool report();
    // With mutex held: reports when the last report is long enough ago; false once stopped.
    bool tellIfDue();
    Clock::duration sinceLastAsked() const { return Clock::now().time_since_epoch() - Clock::duration(lastAsked_); }
    // With mutex held: the outcome with the counts the workers keep without it.
    CopyOutcome outcomeSoFar() const;
    // With mutex held: the user asked to stop.
    bool cancelRequested() const { return cancelRequested_; }

    // Workers finish in any order: list what failed in path order, the same every time.
    static void SortFailures(CopyOutcome& outcome);

    FileSystem& files;
    const PathFlavour flavour;
    const CopyOptions options;
    const FolderHandle destination;
    std::mutex mutex; // guards outcome and progress, and serialises the progress callback
    CopyOutcome outcome;
    CopyProgress progress;
    std::atomic<bool> stop = false;
    std::atomic<bool> gone = false;
    // Kept without the lock, so a file costs at most one lock.
    std::atomic<std::uint64_t> filesDone = 0;
    std::atomic<std::uint64_t> bytesDone = 0;
    std::atomic<std::uint64_t> filesCopied = 0;
    std::atomic<std::uint64_t> bytesCopied = 0;
    std::atomic<std::uint64_t> filesUnchanged = 0;
    std::atomic<std::uint64_t> bytesUnchanged = 0;
    std::atomic<std::uint64_t> filesVerified = 0;
    std::atomic<int> readingBack = 0; // copies being read back now

private:
    void run(const std::string& sourceRoot, const std::function<void()>& copy);

    const CopyProgressCallback tell_;
    std::condition_variable changed_;
    bool cancelRequested_ = false;
    bool finished_ = false;
    bool abandoned_ = false;
    std::atomic<Clock::rep> lastAsked_ = 0; // when the progress was last told (Clock's count)
    std::atomic<Clock::rep> lastSeen_ = 0;  // when the target was last found in place (Clock's count)
};

} // namespace ossaline
