#pragma once

// Where a copy stands, as the run reports it and both user interfaces show it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ossaline {

// Where one copy stands in its join run.
struct RunPosition {
    std::size_t copyNumber = 0;        // 1-based; 0 when the copy is not part of a run
    std::size_t copyCount = 0;         // the copies the run planned
    std::uint64_t bytesDoneBefore = 0; // copied by the run's earlier copies
    std::uint64_t filesDoneBefore = 0;
    std::string target = {}; // the root of the drive this copy goes to; empty outside a run
};

struct CopyProgress {
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
    std::uint64_t filesDone = 0;
    std::uint64_t filesTotal = 0;
    std::string currentFile;
    bool counting = false; // still finding what there is to copy: the totals are growing
    // Everything is written; the target's drive is still taking in what the system held back, which on a
    // slow stick can take a while.
    bool flushing = false;
    // Reading back what was copied to compare it with the source: filesVerified of filesToVerify so far.
    bool verifying = false;
    std::uint64_t filesVerified = 0;
    std::uint64_t filesToVerify = 0;
    RunPosition run = {};

    // This copy's share done, 0 to 1.
    double fraction() const {
        if (counting) {
            return 0;
        }
        return bytesTotal == 0 ? (filesTotal == 0 ? 1.0 : static_cast<double>(filesDone) / filesTotal)
                               : static_cast<double>(bytesDone) / static_cast<double>(bytesTotal);
    }
    // The whole run's share done, 0 to 1: the earlier copies count whole (the run cannot know the sizes
    // of sources it has not reached yet), the current one by its share.
    double runFraction() const {
        if (run.copyCount == 0) {
            return fraction();
        }
        return (static_cast<double>(run.copyNumber - 1) + fraction()) / static_cast<double>(run.copyCount);
    }
    std::uint64_t runBytesDone() const { return run.bytesDoneBefore + bytesDone; }
    std::uint64_t runFilesDone() const { return run.filesDoneBefore + filesDone; }
};

// A copy's speed and time left, as both user interfaces show them.
struct CopyRate {
    double bytesPerSecond = 0;
    double secondsLeft = 0;
};

// From the figures and the seconds since the counting ended; nothing before the first byte, nor in the first
// half second, too early for a speed that means anything.
inline std::optional<CopyRate> RateOf(const CopyProgress& progress, double secondsCopying) {
    if (progress.counting || secondsCopying < 0.5 || progress.bytesDone == 0) {
        return std::nullopt;
    }
    const double speed = static_cast<double>(progress.bytesDone) / secondsCopying;
    const double left = static_cast<double>(progress.bytesTotal - std::min(progress.bytesDone, progress.bytesTotal));
    return CopyRate{speed, left / speed};
}

// Answers false once the user asked to cancel.
using CopyProgressCallback = std::function<bool(const CopyProgress&)>;

} // namespace ossaline
