#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

namespace ossaline {

class Form1;

// Every drive root, each followed by a NUL, with one more NUL at the end; empty when the system fails.
std::string GetDriveStrings(DriveService& drives);

// Rebuild the source list (removable drives) and the target list (every drive) with default ticks.
void ListDrives1(Form1& form);
void ListDrives2(Form1& form);

// Asked afresh on every call. A missing or unreadable drive is not ready.
bool IsDriveReady(DriveService& drives, const std::string& root);
// KiB available to the current user, rounded half to even; throws PlatformError when the drive is gone.
std::int64_t DriveFreeKB(DriveService& drives, const std::string& root);
// KiB in use (total minus available), rounded once, half to even; throws like DriveFreeKB.
std::int64_t DriveUsedKB(DriveService& drives, const std::string& root);

} // namespace ossaline
