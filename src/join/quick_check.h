#pragma once

// The quick check, and the room a copy needs once it is known which files are already in place.

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ossaline {

// Same size, and the same modification time as far as the destination's file system keeps it: then the file
// at the destination is taken to be the source's, and is not copied again.
bool SameFile(const FileStamp& source, const FileStamp& destination, TimeResolution destinationResolution);

// The bytes a copy adds to its destination's volume at its fullest. Every file is written under a temporary
// name and renamed over the file it replaces, so a replaced file frees its room only once its replacement is
// complete. A volume hands out room in whole units (blocks, clusters): a file of 1 byte takes a unit, and so
// does a new folder; with unit 0 (not known) sizes count as they are and folders as nothing.
class RoomNeeded {
public:
    explicit RoomNeeded(std::size_t filesAtOnce, std::uint64_t unit = 0)
        : filesAtOnce_(filesAtOnce)
        , unit_(unit) {}
    void addNew(std::uint64_t size) { grow_ += taken(size); }
    void addReplacing(std::uint64_t size, std::uint64_t replacedSize);
    // A folder the copy writes into: one it makes takes a unit at least, and any folder takes more units as
    // the names going into it need them (entryBytes: EntryBytes of each name new there), with the temporary
    // names of the files being written there at once (filesWritten: how many files it writes there).
    void addFolder(bool made = true, std::uint64_t entryBytes = 0, std::uint64_t filesWritten = 0);
    // The most room one name takes in a folder: an exFAT entry set of 32 bytes for the file, 32 for its
    // stream and 32 per 15 characters of the name; FAT's long names and ext4's records take no more.
    static std::uint64_t EntryBytes(const std::string& name);
    // What the files add, plus room for the temporary copies of the largest replacements under way at once.
    std::uint64_t bytes() const;
    // What the volume holds more once every file is in place.
    std::uint64_t growth() const { return grow_; }
    // The same in KiB, rounded up: the room test's figure.
    std::int64_t neededKB() const { return kilobytes(bytes()); }
    std::int64_t growthKB() const { return kilobytes(grow_); }

private:
    static std::int64_t kilobytes(std::uint64_t bytes) { return static_cast<std::int64_t>((bytes + 1023) / 1024); }
    // The room a file of size takes on the volume.
    std::uint64_t taken(std::uint64_t size) const { return unit_ > 0 ? (size + unit_ - 1) / unit_ * unit_ : size; }

    std::size_t filesAtOnce_;
    std::uint64_t unit_;
    std::uint64_t grow_ = 0;
    std::vector<std::uint64_t> largestOverlaps_; // the largest, at most filesAtOnce_
};

// The room test's figures in KiB: what a copy needs against the target's free space. Counted from what the
// copy will really write: files not already in place, what the files they replace free, room for the
// temporary copies.
struct Room {
    std::int64_t neededKB = 0;
    std::int64_t freeKB = 0;
    bool enough() const { return freeKB >= neededKB; }
};

} // namespace ossaline
