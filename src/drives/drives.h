#pragma once

// The Drives module: which drives the two lists offer, and the drive queries of the join.

#include "drives/drive_list.h"
#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ossaline {

// A query about a drive that failed while its row was filled.
struct DriveFailure {
    std::string root;
    std::string location; // "Drives.ListDrives1" or "Drives.ListDrives2"
    int step = 0;
    std::string description;
};

// The rows of the source list: removable drives, ticked. A failing query marks the row kNotResponding
// and is reported as a step of "Drives.ListDrives1", or handed to failures when given; the fill goes on.
std::vector<DriveRow> SourceRows(Platform& platform, std::vector<DriveFailure>* failures = nullptr);
// The rows of the target list: every drive, removable ones ticked. Reported as "Drives.ListDrives2".
std::vector<DriveRow> TargetRows(Platform& platform, std::vector<DriveFailure>* failures = nullptr);

// Asked afresh on every call. A missing or unreadable drive is not ready.
bool IsDriveReady(DriveService& drives, const std::string& root);
// KiB available to the current user, rounded half to even; throws PlatformError when the drive is gone.
std::int64_t DriveFreeKB(DriveService& drives, const std::string& root);
// KiB in use (total minus available), rounded once, half to even; throws like DriveFreeKB.
std::int64_t DriveUsedKB(DriveService& drives, const std::string& root);

// What the room test weighs a copy against: the free KiB (as DriveFreeKB, never below 0) and the unit the
// volume hands out room in, in bytes (0: unknown).
struct FreeSpace {
    std::int64_t freeKB = 0;
    std::uint64_t allocationUnit = 0;
};
// One question to the drive; throws like DriveFreeKB.
FreeSpace DriveFreeSpace(DriveService& drives, const std::string& root);

} // namespace ossaline
