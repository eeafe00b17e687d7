#pragma once

// What a copy wrote and put in place, by path below its destination: the later copies of the run onto the same
// destination replace what it wrote whatever the quick check says, and the join report names the files it put
// where an earlier copy had put one. Kept only where one of them needs it: a copy of a million files that no
// later copy follows keeps no path of them. Safe from any thread.

#include "join/copy_all_folders.h"
#include "join/run_paths.h"

#include <mutex>
#include <string>
#include <vector>

namespace ossaline {

class PathNotes {
public:
    PathNotes(bool keep, const RunPaths* earlier)
        : keep_(keep)
        , earlier_(earlier != nullptr && earlier->size() > 0 ? earlier : nullptr) {}

    // Whether paths are to be told at all.
    bool wanted() const { return keep_ || earlier_ != nullptr; }
    // The copy writes the file at path, or sets out to.
    void written(const std::string& path);
    // The file at path is in place at the copy's end, written or found unchanged.
    void placed(const std::string& path);
    // Into the outcome, sorted.
    void into(CopyOutcome& outcome);

private:
    const bool keep_;
    const RunPaths* const earlier_;
    std::mutex mutex_;
    std::vector<PathDigest> written_;
    std::vector<PathDigest> placed_;
    std::vector<PlacedOverEarlier> placedOverEarlier_;
};

} // namespace ossaline
