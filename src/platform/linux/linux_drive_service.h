#pragma once

// Drives on Linux: the mounted volumes of the mount table that a user would call drives.

#include "platform/bounded_call.h"
#include "platform/linux/mountinfo.h"
#include "platform/platform.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ossaline {

struct VolumeStat {
    std::uint64_t blocks = 0;          // f_blocks
    std::uint64_t availableBlocks = 0; // f_bavail: what the current user may still use
    std::uint64_t fragmentSize = 0;    // f_frsize
};

// Asks the volume mounted at the mount point for its sizes; throws PlatformError naming the reason.
using VolumeStatFunction = std::function<VolumeStat(const std::string& mountPoint)>;

// statvfs; may block forever on a dead network mount, so the service only calls it bounded.
VolumeStat StatVolume(const std::string& mountPoint);

class LinuxDriveService : public DriveService {
public:
    // The running system: /proc/self/mountinfo, /sys, /dev/disk/by-label.
    LinuxDriveService();
    LinuxDriveService(std::string mountInfoPath, std::string sysfsRoot, std::string byLabelFolder,
                      std::chrono::milliseconds timeout = std::chrono::seconds(3),
                      VolumeStatFunction stat = StatVolume);

    std::optional<std::vector<std::string>> driveRoots() override;
    int driveType(const std::string& root) override;
    std::string volumeLabel(const std::string& root) override;
    bool isReady(const std::string& root) noexcept override;
    VolumeSpace space(const std::string& root) override;

    // The removable rule for one mount, through sysfs and the mount point.
    bool isRemovable(const MountEntry& mount) const;

private:
    // nullopt when sysfs cannot tell: no entry for the device, or a virtual one with no disk beneath it.
    std::optional<bool> removableBySysfs(const MountEntry& mount) const;
    std::optional<std::vector<MountEntry>> readTable() const;
    std::optional<MountEntry> driveMount(const std::string& root) const;
    std::optional<MountEntry> mountAt(const std::string& root) const;
    // A volume that does not answer costs one time bound, not one per query.
    using StatCall = BoundedCalls<VolumeStat>::Call;
    // Starts asking the volume on a worker thread, or joins the call still running for it.
    StatCall startStat(const std::string& mountPoint) const;
    // nullopt when the volume did not answer in time; throws PlatformError when it answered with a failure.
    std::optional<VolumeStat> boundedStat(const std::string& mountPoint) const;
    std::optional<std::string> labelFromUdev(const MountEntry& mount) const;

    std::string mountInfoPath_;
    std::string sysfsRoot_;
    std::string byLabelFolder_;
    std::chrono::milliseconds timeout_;
    VolumeStatFunction stat_;
    BoundedCalls<VolumeStat> stats_;
};

// The mounts of the table that are drives, one per volume, sorted by root (no size check).
std::vector<MountEntry> SelectDriveMounts(const std::vector<MountEntry>& table);

// "/media/u/STICK" -> "/media/u/STICK/", "/" stays "/".
std::string RootOfMountPoint(const std::string& mountPoint);

} // namespace ossaline
