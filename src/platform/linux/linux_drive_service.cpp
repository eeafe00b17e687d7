/*
 * Lists and describes Linux drives from the mount table read through ReadMountInfo.
 * SelectDriveMounts keeps block-backed or network mounts outside system folders, one per device
 * number, and each kept mount point becomes a root with one trailing slash. Size queries go
 * through stats_, bounded by timeout_, and an empty result is treated as a drive that does not
 * answer. driveRoots starts every query before waiting on any. Type, removability and label are
 * worked out afresh on each call from the table, sysfs and udev's by-label folder, whose paths the
 * constructor takes.
 */
#include "platform/linux/linux_drive_service.h"

#include "base/paths.h"
#include "platform/bounded_call.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include <blkid.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ossaline {

namespace fs = std::filesystem;

namespace {

// Matches the folder itself or a path below it at a separator, so "/runner" is not under "/run".
bool IsUnder(std::string_view path, std::string_view folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

bool IsUnderMediaFolder(std::string_view mountPoint) {
    return mountPoint.starts_with("/media/") || mountPoint.starts_with("/run/media/");
}

// /run counts as system space, except /run/media, where desktops mount removable media.
bool IsPlumbingPath(std::string_view mountPoint) {
    for (std::string_view folder : {"/proc", "/sys", "/dev", "/snap"}) {
        if (IsUnder(mountPoint, folder)) {
            return true;
        }
    }
    return IsUnder(mountPoint, "/run") && !IsUnder(mountPoint, "/run/media");
}

bool IsNetworkType(std::string_view type) {
    static const std::set<std::string_view> network = {
        "nfs",         "nfs4",      "cifs",        "smb3",       "smbfs",
        "ncpfs",       "9p",        "afs",         "ceph",       "glusterfs",
        "lustre",      "davfs",     "sshfs",       "fuse.sshfs", "fuse.glusterfs",
        "fuse.rclone", "fuse.s3fs", "fuse.davfs2", "fuse.cephfs"};
    return network.contains(type);
}

bool IsExcludedType(std::string_view type) {
    static const std::set<std::string_view> excluded = {"tmpfs", "devtmpfs", "overlay", "squashfs", "autofs", "ramfs"};
    return excluded.contains(type);
}

bool IsBlockBacked(const MountEntry& mount) {
    // fuseblk (exFAT/NTFS sticks) and btrfs carry an anonymous device number; their source names the device.
    return mount.major != 0 || mount.fsType == "fuseblk" || mount.source.starts_with("/dev/");
}

// Plumbing paths and excluded types are dropped even when a device lies beneath them; what remains
// must be block-backed or of a network type.
bool IsDriveCandidate(const MountEntry& mount) {
    if (IsPlumbingPath(mount.mountPoint) || IsExcludedType(mount.fsType)) {
        return false;
    }
    return IsBlockBacked(mount) || IsNetworkType(mount.fsType);
}

std::string MountPointOfRoot(const std::string& root) {
    return WithoutTrailingSeparators(root, PathFlavour::Posix);
}

// Reads only the first line; a missing or unreadable file gives an empty string, which matches
// none of the values it is compared with.
std::string ReadTrimmed(const fs::path& path) {
    std::ifstream file(path);
    std::string text;
    std::getline(file, text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Only the last component of the link target is returned, e.g. a target ending in "/bus/usb" gives
// "usb"; any error gives an empty string.
std::string LinkTargetName(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

// udev writes unsafe bytes of a label as \xNN.
std::string DecodeUdevName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

// nullopt: the ioctl gives no answer (fuse, no support); a value, even empty, is the volume's own word.
std::optional<std::string> LabelFromIoctl(const std::string& mountPoint) {
    // Any failure to open counts as no answer, so the caller goes on to the next label source.
    const int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    // One byte more than FSLABEL_MAX, zero-filled, so the text stays terminated even when the
    // kernel fills the maximum.
    std::array<char, FSLABEL_MAX + 1> label{};
    const int result = ::ioctl(fd, FS_IOC_GETFSLABEL, label.data());
    ::close(fd);
    if (result != 0) {
        return std::nullopt;
    }
    std::string text(label.data());
    // FAT keeps its label blank-padded to 11 characters; the user never typed those blanks.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::optional<std::string> LabelFromBlkid(const std::string& device) {
    // Only a device path can be probed; a source such as a share name or "none" gives no answer.
    if (!device.starts_with("/")) {
        return std::nullopt;
    }
    blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
    if (probe == nullptr) {
        return std::nullopt;
    }
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
    std::optional<std::string> label;
    // A successful probe with no LABEL value gives an empty string, meaning an unlabelled volume;
    // a failed probe leaves nullopt.
    if (blkid_do_safeprobe(probe) == 0) {
        const char* data = nullptr;
        std::size_t length = 0;
        label = blkid_probe_lookup_value(probe, "LABEL", &data, &length) == 0 && data != nullptr ? std::string(data)
                                                                                                 : std::string();
    }
    blkid_free_probe(probe);
    return label;
}

// Desktops mount a labelled stick at /media/USER/LABEL or /run/media/USER/LABEL.
std::optional<std::string> LabelFromMediaPath(const std::string& mountPoint) {
    // Exactly USER/LABEL must follow the base: "/media/u/STICK" gives "STICK", while
    // "/media/STICK", "/media/u/" and "/media/u/STICK/sub" give nothing.
    for (std::string_view base : {"/media/", "/run/media/"}) {
        if (!mountPoint.starts_with(base)) {
            continue;
        }
        const std::string_view rest = std::string_view(mountPoint).substr(base.size());
        const std::size_t slash = rest.find('/');
        if (slash != std::string_view::npos && slash > 0 && slash + 1 < rest.size() &&
            rest.find('/', slash + 1) == std::string_view::npos) {
            return std::string(rest.substr(slash + 1));
        }
    }
    return std::nullopt;
}

// A partition's folder holds a "partition" file, and its disk is the parent, whose "removable"
// flag is the one that counts. Failing that, the slaves are followed, then the ancestors'
// subsystems are checked.
bool IsRemovableBlockDevice(const fs::path& sysfsRoot, fs::path device, int depth) {
    std::error_code error;
    if (fs::exists(device / "partition", error)) {
        device = device.parent_path();
    }
    if (ReadTrimmed(device / "removable") == "1") {
        return true;
    }
    // A dm/LUKS volume is as removable as the disks beneath it.
    if (depth < 8) {
        for (const auto& slave : fs::directory_iterator(device / "slaves", error)) {
            const fs::path resolved = fs::canonical(slave.path(), error);
            if (!error && IsRemovableBlockDevice(sysfsRoot, resolved, depth + 1)) {
                return true;
            }
        }
    }
    // Walks up toward the sysfs root; the checks on the relative path and on parent_path also stop
    // the walk at the file system root, for a device outside sysfsRoot.
    for (fs::path node = device; node != sysfsRoot && node.has_relative_path() && node != node.parent_path();
         node = node.parent_path()) {
        const std::string subsystem = LinkTargetName(node / "subsystem");
        if (subsystem == "usb" || subsystem == "firewire" || subsystem == "ieee1394") {
            return true;
        }
        if (subsystem == "mmc" && ReadTrimmed(node / "type") == "SD") {
            return true;
        }
        // Here an ancestor's "removable" file holds the word "removable" rather than "1".
        if (ReadTrimmed(node / "removable") == "removable") {
            return true;
        }
    }
    return false;
}

// Stricter than IsBlockBacked: only a /dev source counts, so a zero-size mount known only by its
// device number is treated as no drive.
bool BlockBacked(const MountEntry& mount) {
    return mount.source.starts_with("/dev/");
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

} // namespace

// f_bavail counts the blocks free to unprivileged users; all three counts are in units of
// f_frsize.
VolumeStat StatVolume(const std::string& mountPoint) {
    struct statvfs info {};
    if (::statvfs(mountPoint.c_str(), &info) != 0) {
        throw PlatformError("Cannot read the size of " + mountPoint + ": " + ErrnoText(errno));
    }
    return VolumeStat{static_cast<std::uint64_t>(info.f_blocks), static_cast<std::uint64_t>(info.f_bavail),
                      static_cast<std::uint64_t>(info.f_frsize)};
}

// Gives the root form with one trailing slash, e.g. "/media/u/STICK" becomes "/media/u/STICK/",
// while "/" already ends in one.
std::string RootOfMountPoint(const std::string& mountPoint) {
    return mountPoint == "/" ? mountPoint : mountPoint + "/";
}

// Reduces the table to one mount per volume: hidden mounts are dropped, candidates are grouped by
// device number and the best of each group is picked. The result is sorted by root.
std::vector<MountEntry> SelectDriveMounts(const std::vector<MountEntry>& table) {
    // A later mount on the same mount point hides the earlier one.
    std::map<std::string, const MountEntry*> visible;
    for (const MountEntry& mount : table) {
        // Later entries overwrite earlier ones; the pointers stay valid because table outlives
        // this function.
        visible[mount.mountPoint] = &mount;
    }
    std::map<std::string, std::vector<const MountEntry*>> byVolume;
    for (const auto& [mountPoint, mount] : visible) {
        if (IsDriveCandidate(*mount)) {
            byVolume[mount->deviceNumber()].push_back(mount);
        }
    }
    std::vector<MountEntry> drives;
    for (auto& [device, mounts] : byVolume) {
        // When any mount shows the whole file system (root "/"), bind mounts of its subfolders are
        // passed over.
        const bool anyWhole = std::any_of(mounts.begin(), mounts.end(), [](auto* m) { return m->root == "/"; });
        const MountEntry* best = nullptr;
        // Prefers a mount under /media or /run/media (false sorts first), then the shortest mount
        // point, then the first by name. Example: of "/mnt/x" and "/media/u/X", the second wins
        // although it is longer.
        auto rank = [](const MountEntry* m) {
            return std::make_tuple(!IsUnderMediaFolder(m->mountPoint), m->mountPoint.size(), m->mountPoint);
        };
        for (const MountEntry* mount : mounts) {
            if (anyWhole && mount->root != "/") {
                continue;
            }
            if (best == nullptr || rank(mount) < rank(best)) {
                best = mount;
            }
        }
        // best is set: with anyWhole at least one mount passes the filter, otherwise all of them
        // do.
        drives.push_back(*best);
    }
    std::sort(drives.begin(), drives.end(), [](const MountEntry& a, const MountEntry& b) {
        return RootOfMountPoint(a.mountPoint) < RootOfMountPoint(b.mountPoint);
    });
    return drives;
}

// Reads the live system locations; timeout and stat take their declared defaults.
LinuxDriveService::LinuxDriveService()
    : LinuxDriveService("/proc/self/mountinfo", "/sys", "/dev/disk/by-label") {}

LinuxDriveService::LinuxDriveService(std::string mountInfoPath, std::string sysfsRoot, std::string byLabelFolder,
                                     std::chrono::milliseconds timeout, VolumeStatFunction stat)
    : mountInfoPath_(std::move(mountInfoPath))
    , sysfsRoot_(std::move(sysfsRoot))
    , byLabelFolder_(std::move(byLabelFolder))
    , timeout_(timeout)
    , stat_(std::move(stat))
    , stats_(timeout) {}

std::optional<std::vector<MountEntry>> LinuxDriveService::readTable() const {
    return ReadMountInfo(mountInfoPath_);
}

// The init-capture gives the call its own copies of stat_ and the mount point. A system_error
// thrown while starting it becomes a PlatformError that names the drive.
LinuxDriveService::StatCall LinuxDriveService::startStat(const std::string& mountPoint) const {
    try {
        return stats_.start(mountPoint, [stat = stat_, mountPoint] { return stat(mountPoint); });
    } catch (const std::system_error& error) {
        throw PlatformError("Cannot ask the drive " + RootOfMountPoint(mountPoint) + ": " + error.what());
    }
}

// Starts and waits at once; wait can throw, which is why driveRoots and driveType guard it.
std::optional<VolumeStat> LinuxDriveService::boundedStat(const std::string& mountPoint) const {
    return startStat(mountPoint).wait();
}

std::optional<std::vector<std::string>> LinuxDriveService::driveRoots() {
    // An unreadable table gives nullopt, which is distinct from an empty list of drives.
    const auto table = readTable();
    if (!table) {
        return std::nullopt;
    }
    const std::vector<MountEntry> mounts = SelectDriveMounts(*table);
    // Ask every volume at once so that several dead network mounts cost one timeout, not one each.
    std::vector<StatCall> sizes;
    for (const MountEntry& mount : mounts) {
        sizes.push_back(startStat(mount.mountPoint));
    }
    std::vector<std::string> roots;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        bool zeroSize = false;
        try {
            // A volume of no size is no drive, unless a device lies beneath it: fusefat and similar
            // report no size for a real stick, which stays listed and is found to have no room.
            const auto size = sizes[i].wait();
            // Example: a network mount reporting 0 blocks is left out, a /dev/sdb1 mount reporting
            // 0 blocks stays, and an empty size from a timeout keeps the drive too.
            zeroSize = size && size->blocks == 0 && !BlockBacked(mounts[i]);
        } catch (const std::exception&) {
            // Unreadable: still a drive, just not ready.
        }
        if (!zeroSize) {
            roots.push_back(RootOfMountPoint(mounts[i].mountPoint));
        }
    }
    return roots;
}

// Searches only the mounts SelectDriveMounts keeps, so a root it would not list has no type.
std::optional<MountEntry> LinuxDriveService::driveMount(const std::string& root) const {
    const auto table = readTable();
    if (!table) {
        return std::nullopt;
    }
    const std::string mountPoint = MountPointOfRoot(root);
    for (const MountEntry& mount : SelectDriveMounts(*table)) {
        if (mount.mountPoint == mountPoint) {
            return mount;
        }
    }
    return std::nullopt;
}

// Unlike driveMount, searches every entry, and the last match wins, as it hides the earlier ones.
// Label, readiness and space therefore work for any mounted root.
std::optional<MountEntry> LinuxDriveService::mountAt(const std::string& root) const {
    const auto table = readTable();
    if (!table) {
        return std::nullopt;
    }
    const std::string mountPoint = MountPointOfRoot(root);
    std::optional<MountEntry> found;
    for (const MountEntry& mount : *table) {
        if (mount.mountPoint == mountPoint) {
            found = mount;
        }
    }
    return found;
}

bool LinuxDriveService::isRemovable(const MountEntry& mount) const {
    // Desktops also mount internal partitions under /media: the folder only speaks where sysfs cannot.
    if (const auto answer = removableBySysfs(mount)) {
        return *answer;
    }
    return IsUnderMediaFolder(mount.mountPoint);
}

// Finds the device's sysfs node by major:minor under dev/block, or else by the resolved /dev name
// under class/block. It gives nullopt when neither applies or the link does not resolve.
std::optional<bool> LinuxDriveService::removableBySysfs(const MountEntry& mount) const {
    std::error_code error;
    // Canonicalised so that the lexically_relative test below compares it with the canonical
    // device path.
    const fs::path sysfs = fs::weakly_canonical(sysfsRoot_, error);
    fs::path link;
    if (mount.major != 0) {
        link = sysfs / "dev" / "block" / mount.deviceNumber();
    } else if (mount.source.starts_with("/dev/")) {
        const fs::path device = fs::canonical(mount.source, error);
        link = sysfs / "class" / "block" / (error ? fs::path(mount.source) : device).filename();
    } else {
        return std::nullopt;
    }
    const fs::path device = fs::canonical(link, error);
    if (error) {
        return std::nullopt;
    }
    // A loop or other virtual device with no disk beneath it says nothing about the hardware.
    const bool virtualDevice = device.lexically_relative(sysfs).string().starts_with("devices/virtual/");
    // A virtual device with slaves goes on to be judged by those slaves.
    if (virtualDevice && fs::directory_iterator(device / "slaves", error) == fs::directory_iterator()) {
        return std::nullopt;
    }
    return IsRemovableBlockDevice(sysfs, device, 0);
}

// Checks in order: unknown root, network type, optical media, zero size, then removability.
int LinuxDriveService::driveType(const std::string& root) {
    const auto mount = driveMount(root);
    if (!mount) {
        return DriveType::NoRootDir;
    }
    if (IsNetworkType(mount->fsType)) {
        return DriveType::Remote;
    }
    // The file system and the device must both agree: iso9660 on /dev/sr0 is a CD-ROM, while an
    // iso9660 image on a loop device is not.
    const bool opticalDevice = mount->major == 11 || fs::path(mount->source).filename().string().starts_with("sr");
    if ((mount->fsType == "iso9660" || mount->fsType == "udf") && opticalDevice) {
        return DriveType::CdRom;
    }
    try {
        // Mirrors driveRoots: a zero-size mount without a /dev source is NoRootDir, like a root
        // driveRoots leaves out.
        if (const auto size = boundedStat(mount->mountPoint); size && size->blocks == 0 && !BlockBacked(*mount)) {
            return DriveType::NoRootDir;
        }
    } catch (const std::exception&) {
        // Unreadable: still a drive of its kind.
    }
    return isRemovable(*mount) ? DriveType::Removable : DriveType::Fixed;
}

// Resolves the mount source and looks for a by-label link that resolves to the same device; the
// link's name is the label in udev's escaped form.
std::optional<std::string> LinuxDriveService::labelFromUdev(const MountEntry& mount) const {
    std::error_code error;
    const fs::path device = fs::canonical(mount.source, error);
    if (error) {
        return std::nullopt;
    }
    for (const auto& entry : fs::directory_iterator(byLabelFolder_, error)) {
        std::error_code linkError;
        if (fs::canonical(entry.path(), linkError) == device && !linkError) {
            return DecodeUdevName(entry.path().filename().string());
        }
    }
    return std::nullopt;
}

// Sources in order: udev by-label, then, for non-network mounts, the ioctl and blkid within
// timeout_, then the /media path. With none, the label is empty. The stat first checks that the
// volume answers at all.
std::string LinuxDriveService::volumeLabel(const std::string& root) {
    const auto mount = mountAt(root);
    if (!mount) {
        throw PlatformError("The drive " + root + " is not mounted.");
    }
    if (!boundedStat(mount->mountPoint)) {
        throw PlatformError("The drive " + root + " does not answer.");
    }
    if (auto label = labelFromUdev(*mount)) {
        return *label;
    }
    if (!IsNetworkType(mount->fsType)) {
        const std::string mountPoint = mount->mountPoint;
        const std::string source = mount->source;
        auto probed = RunBounded(
            [mountPoint, source]() -> std::optional<std::string> {
                if (auto label = LabelFromIoctl(mountPoint)) {
                    return label;
                }
                return LabelFromBlkid(source);
            },
            timeout_);
        // The outer optional comes from RunBounded and the inner one from the probes; only with
        // both present is a label returned, which may be empty.
        if (probed && *probed) {
            return **probed;
        }
    }
    return LabelFromMediaPath(mount->mountPoint).value_or(std::string());
}

// Ready means mounted and answering in time; any exception, including a failed start of the query,
// gives false.
bool LinuxDriveService::isReady(const std::string& root) noexcept {
    try {
        const auto mount = mountAt(root);
        return mount && boundedStat(mount->mountPoint).has_value();
    } catch (...) {
        return false;
    }
}

VolumeSpace LinuxDriveService::space(const std::string& root) {
    const auto mount = mountAt(root);
    if (!mount) {
        throw PlatformError("The drive " + root + " is not mounted.");
    }
    const auto size = boundedStat(mount->mountPoint);
    if (!size) {
        throw PlatformError("The drive " + root + " does not answer.");
    }
    // Byte counts are blocks times fragment size, e.g. 1000 available blocks of 4096 bytes give
    // 4096000; the fragment size itself fills the third field.
    return VolumeSpace{size->availableBlocks * size->fragmentSize, size->blocks * size->fragmentSize,
                       size->fragmentSize};
}

} // namespace ossaline
