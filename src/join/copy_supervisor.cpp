/*
 * Runs one copy on a thread of its own and watches it from the caller, which polls every 100 ms
 * and asks the progress callback at least every 250 ms. Once stop is set by a cancel or a vanished
 * target, the copy gets two seconds before it is detached and a snapshot is returned. Workers
 * share this object through fail, failOrGone, targetStillThere and tellIfDue. The mutex guards
 * outcome and progress, while the counts stay atomic until outcomeSoFar merges them.
 */
#include "join/copy_supervisor.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

namespace ossaline {

namespace {

// The user is asked at least this often, so a cancel is seen even while every copy waits on a drive.
constexpr auto kAskEvery = std::chrono::milliseconds(250);
// How long a cancelled copy may take to wind down before copies still waiting on a drive are left behind.
constexpr auto kWindDown = std::chrono::seconds(2);

// How long a check that found the target in place answers for the checks as folders are entered: each check
// reaches the drive, which a stick served in user space answers slowly.
constexpr auto kSeenLately = std::chrono::milliseconds(100);
// Copies a cancel left behind, still on their threads.
std::atomic<std::size_t> copiesLeftWaiting{0};

} // namespace

std::size_t CopiesLeftWaiting() {
    return copiesLeftWaiting.load();
}

CopySupervisor::CopySupervisor(FileSystem& fileSystem, PathFlavour pathFlavour, FolderHandle destinationFolder,
                               const CopyOptions& copyOptions, CopyProgressCallback tell)
    : files(fileSystem)
    , flavour(pathFlavour)
    , options(copyOptions)
    , destination(std::move(destinationFolder))
    , tell_(std::move(tell)) {}

CopyOutcome CopySupervisor::supervise(const std::string& sourceRoot, std::function<void()> copy) {
    std::thread copier;
    try {
        copier = std::thread([this, sourceRoot, copy = std::move(copy)] { run(sourceRoot, copy); });
    } catch (const std::system_error& error) {
        // The copy never ran: the outcome holds just this failure.
        fail(sourceRoot, std::string("Cannot start the copy: ") + error.what());
        return std::move(outcome);
    }
    std::unique_lock lock(mutex);
    std::optional<Clock::time_point> stoppedAt;
    while (!finished_) {
        // A timed wait, so the loop still asks the user and measures the wind-down when no worker
        // notifies.
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        if (finished_) {
            break;
        }
        if (sinceLastAsked() >= kAskEvery) {
            report();
        }
        // Stamped once, at the first sight of stop, whatever set it.
        if (stop && !stoppedAt) {
            stoppedAt = Clock::now();
        }
        if (stoppedAt && Clock::now() - *stoppedAt >= kWindDown) {
            abandoned_ = true;
            // abandoned_ and the count change under the mutex that run takes, so run decrements
            // the count only if it ends after this abandonment.
            ++copiesLeftWaiting;
            CopyOutcome left = outcomeSoFar();
            left.cancelled = left.cancelled || cancelRequested_;
            // With no file under way, the destination itself is named as what waits.
            const std::string waitingOn = progress.currentFile.empty() ? destination->path() : progress.currentFile;
            left.leftWaiting = waitingOn;
            left.failures.push_back({waitingOn, "A drive did not answer, so the copy was stopped while " +
                                                    Quoted(waitingOn) +
                                                    " was still waiting on it; that copy was left behind"});
            lock.unlock();
            copier.detach();
            SortFailures(left);
            return left;
        }
    }
    lock.unlock();
    copier.join();
    return outcomeSoFar();
}

// An exception out of copy becomes a failure at sourceRoot; finished_ is then set and announced
// under the mutex, so supervise either joins or has already left.
void CopySupervisor::run(const std::string& sourceRoot, const std::function<void()>& copy) {
    try {
        copy();
    } catch (const std::exception& error) {
        fail(sourceRoot, error.what());
    }
    const std::lock_guard lock(mutex);
    finished_ = true;
    if (abandoned_) {
        --copiesLeftWaiting;
    }
    changed_.notify_all();
}

void CopySupervisor::fail(const std::string& path, const std::string& reason) {
    const std::lock_guard lock(mutex);
    // Once the target is gone, what fails after it is that, already said once.
    if (!outcome.targetGone) {
        outcome.failures.push_back({path, reason});
    }
}

void CopySupervisor::failOrGone(const std::string& path, const std::string& reason) {
    if (targetStillThere()) {
        fail(path, reason);
    }
}

bool CopySupervisor::targetStillThere() {
    // Once gone, the drive is not reached again.
    if (gone) {
        return false;
    }
    if (files.isStillInPlace(destination)) {
        lastSeen_ = Clock::now().time_since_epoch().count();
        return true;
    }
    const std::lock_guard lock(mutex);
    // exchange lets only the first thread to find the target missing list it, even when several
    // workers check at once.
    if (!gone.exchange(true)) {
        outcome.targetGone = true;
        outcome.failures.push_back({destination->path(), "The drive holding " + Quoted(destination->path()) +
                                                             " went away or was replaced during the copy, so the copy "
                                                             "onto it stopped; nothing was written anywhere else"});
    }
    // Set for every caller, so all workers and supervise wind down.
    stop = true;
    return false;
}

bool CopySupervisor::targetSeenLately() {
    // lastSeen_ starts at zero, so the first call always checks. After a check at time t, a call
    // at t+60 ms answers true at once; at t+150 ms the drive is asked again.
    const auto sinceSeen = Clock::now().time_since_epoch() - Clock::duration(lastSeen_);
    return (!gone && sinceSeen < kSeenLately) || targetStillThere();
}

bool CopySupervisor::report() {
    if (stop || abandoned_) {
        return false;
    }
    // Stamped before the callback, so tellIfDue's gate counts from when the call began.
    lastAsked_ = Clock::now().time_since_epoch().count();
    progress.filesDone = filesDone;
    progress.bytesDone = bytesDone;
    progress.filesVerified = filesVerified;
    progress.verifying = readingBack > 0;
    if (tell_ && !tell_(progress)) {
        // Also wakes supervise, which starts the wind-down clock.
        cancelRequested_ = true;
        stop = true;
        changed_.notify_all();
    }
    return !stop;
}

bool CopySupervisor::tellIfDue() {
    if (stop || abandoned_) {
        return false;
    }
    // With progressEvery at 200 ms, a call 120 ms after the last report returns true without
    // reporting; with zero, every call reports.
    return sinceLastAsked() < options.progressEvery || report();
}

CopyOutcome CopySupervisor::outcomeSoFar() const {
    CopyOutcome so = outcome;
    so.filesCopied = filesCopied;
    so.bytesCopied = bytesCopied;
    so.filesUnchanged = filesUnchanged;
    so.bytesUnchanged = bytesUnchanged;
    so.filesVerified = filesVerified;
    return so;
}

void CopySupervisor::SortFailures(CopyOutcome& sorted) {
    // stable_sort keeps failures of the same path in the order they were listed.
    std::stable_sort(sorted.failures.begin(), sorted.failures.end(),
                     [](const CopyFailure& a, const CopyFailure& b) { return a.path < b.path; });
}

} // namespace ossaline
