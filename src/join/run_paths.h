#pragma once

// What the copies of one run put into one destination folder so far, file by file, by path below it
// ("DCIM/IMG_0001.JPG"). The quick check compares a file only with what was there before the run: a file an
// earlier copy of the run wrote is always replaced by the later source. A copy tells the join report which
// of its files an earlier copy had put there.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ossaline {

// Paths are kept as 64-bit digests, so 100,000 files take about 1.6 MiB. Two paths sharing a digest (about
// one chance in 10^9 for a million files) cost at most one more copy of a file.
using PathDigest = std::uint64_t;

PathDigest DigestOfPath(std::string_view path);

class RunPaths {
public:
    static constexpr std::uint32_t kNone = 0xffffffffu;

    struct Entry {
        PathDigest digest = 0;
        std::uint32_t holder = kNone; // the copy whose file is there now; kNone: none of this run's
        bool written = false;         // a copy of this run wrote it, or set out to
    };

    // An earlier copy of this run wrote the file, or set out to: the quick check does not apply to it.
    bool written(std::string_view path) const;
    // The earlier copy of this run that put the file there or found it in place last; kNone: none.
    std::uint32_t holder(std::string_view path) const;

    // After copy number copy onto this destination: the files it wrote or set out to write, and those in
    // place at its end (written or found unchanged), both sorted.
    void add(std::uint32_t copy, const std::vector<PathDigest>& written, const std::vector<PathDigest>& placed);

    std::size_t size() const { return entries_.size(); }

private:
    Entry* find(PathDigest digest);
    const Entry* find(PathDigest digest) const;

    std::vector<Entry> entries_; // by digest
};

} // namespace ossaline
