#include "join/quick_check.h"

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>

namespace ossaline {

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

std::int64_t nanoseconds(const FileTime& time) {
    return time.seconds * kSecond + time.nanoseconds;
}

// Rounded down (towards the past) to a multiple of unit.
std::int64_t cut(std::int64_t time, std::int64_t unit) {
    const std::int64_t rest = time % unit;
    return time - (rest < 0 ? rest + unit : rest);
}

} // namespace

bool SameFile(const FileStamp& source, const FileStamp& destination, TimeResolution destinationResolution) {
    if (source.size != destination.size) {
        return false;
    }
    const std::int64_t from = nanoseconds(source.modified);
    const std::int64_t to = nanoseconds(destination.modified);
    if (from == to) {
        return true;
    }
    if (destinationResolution == TimeResolution::TwoSeconds) {
        // FAT keeps local time in two-second steps, and writers round either way. Windows shows every FAT time
        // moved by exactly an hour after each change of daylight-saving time: the same file still. A change of
        // time zone moves times by other hours: those files are copied again, never guessed to be the same.
        const std::int64_t apart = from > to ? from - to : to - from;
        constexpr std::int64_t kHour = 3600 * kSecond;
        return apart < 2 * kSecond || (apart > kHour - 2 * kSecond && apart < kHour + 2 * kSecond);
    }
    // A file system keeping fewer digits (NTFS 100 ns, exFAT 10 ms, exFAT through FUSE whole seconds) keeps the
    // source's time cut to its unit.
    static constexpr std::array<std::int64_t, 5> kUnits = {100, 1'000, 1'000'000, 10'000'000, kSecond};
    return std::any_of(kUnits.begin(), kUnits.end(), [&](std::int64_t unit) { return to == cut(from, unit); });
}

void RoomNeeded::addReplacing(std::uint64_t size, std::uint64_t replacedSize) {
    size = taken(size);
    replacedSize = taken(replacedSize);
    grow_ += size > replacedSize ? size - replacedSize : 0;
    // Until the rename, the old file and the whole new one are both there.
    const std::uint64_t overlap = std::min(size, replacedSize);
    if (filesAtOnce_ == 0) {
        return;
    }
    if (largestOverlaps_.size() < filesAtOnce_) {
        largestOverlaps_.push_back(overlap);
        std::push_heap(largestOverlaps_.begin(), largestOverlaps_.end(), std::greater<>());
    } else if (overlap > largestOverlaps_.front()) {
        std::pop_heap(largestOverlaps_.begin(), largestOverlaps_.end(), std::greater<>());
        largestOverlaps_.back() = overlap;
        std::push_heap(largestOverlaps_.begin(), largestOverlaps_.end(), std::greater<>());
    }
}

void RoomNeeded::addFolder(bool made, std::uint64_t entryBytes, std::uint64_t filesWritten) {
    if (unit_ == 0) {
        return;
    }
    static const std::uint64_t temporary = EntryBytes(TemporaryName(0));
    entryBytes += std::min<std::uint64_t>(filesWritten, filesAtOnce_) * temporary;
    const std::uint64_t units = (entryBytes + unit_ - 1) / unit_;
    grow_ += std::max<std::uint64_t>(units, made ? 1 : 0) * unit_;
}

std::uint64_t RoomNeeded::EntryBytes(const std::string& name) {
    std::uint64_t characters = 0; // in UTF-16 units: a character beyond the first plane takes two
    for (const unsigned char c : name) {
        characters += (c & 0xC0) != 0x80 ? 1 : 0;
        characters += c >= 0xF0 ? 1 : 0;
    }
    return 32 * (2 + (characters + 14) / 15);
}

std::uint64_t RoomNeeded::bytes() const {
    return std::accumulate(largestOverlaps_.begin(), largestOverlaps_.end(), grow_);
}

} // namespace ossaline
