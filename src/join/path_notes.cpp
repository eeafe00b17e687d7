/*
 * Gathers, under one mutex, digests of the paths a copy wrote and placed, and the paths it placed
 * over an earlier copy's file, then moves them into the CopyOutcome once. Digests are kept only
 * with keep_, and earlier holders are looked up only with earlier_. into sorts and dedupes the
 * digests and sorts the overlaps by path.
 */
#include "join/path_notes.h"

#include <algorithm>

namespace ossaline {

void PathNotes::written(const std::string& path) {
    if (!keep_) {
        return;
    }
    const PathDigest digest = DigestOfPath(path);
    const std::lock_guard lock(mutex_);
    written_.push_back(digest);
}

void PathNotes::placed(const std::string& path) {
    // The lookup and the hashing happen before the lock is taken, so workers do them in parallel.
    const std::uint32_t earlier = earlier_ ? earlier_->holder(path) : RunPaths::kNone;
    const PathDigest digest = keep_ ? DigestOfPath(path) : 0;
    const std::lock_guard lock(mutex_);
    if (keep_) {
        placed_.push_back(digest);
    }
    if (earlier != RunPaths::kNone) {
        placedOverEarlier_.push_back({path, earlier});
    }
}

void PathNotes::into(CopyOutcome& outcome) {
    const std::lock_guard lock(mutex_);
    for (std::vector<PathDigest>* digests : {&written_, &placed_}) {
        std::sort(digests->begin(), digests->end());
        digests->erase(std::unique(digests->begin(), digests->end()), digests->end());
    }
    // Workers place files in any order: in path order, the same every time.
    std::sort(placedOverEarlier_.begin(), placedOverEarlier_.end(),
              [](const PlacedOverEarlier& a, const PlacedOverEarlier& b) { return a.path < b.path; });
    outcome.written = std::move(written_);
    outcome.placed = std::move(placed_);
    outcome.placedOverEarlier = std::move(placedOverEarlier_);
}

} // namespace ossaline
