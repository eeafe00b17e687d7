// The drive service on captured mount tables, small fake sysfs trees and a stand-in for statvfs.

#include "platform/linux/linux_drive_service.h"

#include "platform/linux_test_support.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace ossaline {
namespace {

using namespace std::chrono_literals;
using testing::MakeLink;
using testing::TempFolder;
using testing::WriteFile;
namespace fs = std::filesystem;

// Captured desktop mount table shared by several tests, read from the test data folder.
const std::string kDesktopTable = OSSALINE_TEST_DATA "/mountinfo_desktop.txt";

// Every volume answers with 1000 blocks of 4 KiB, except the ones listed as not answering or zero-size.
VolumeStatFunction FixedStat(std::map<std::string, VolumeStat> special = {}) {
    // Keys are mount points without the root's trailing slash ("/home", not "/home/"). Unlisted
    // points get 1000 blocks with 250 available at 4096 bytes each, so every drive answers unless
    // a test says otherwise.
    return [special](const std::string& mountPoint) {
        if (auto it = special.find(mountPoint); it != special.end()) {
            return it->second;
        }
        return VolumeStat{1000, 250, 4096};
    };
}

// A statvfs that hangs like one on a dead network mount, until the test ends.
struct Hang {
    // Shared through a shared_ptr by the test and the stat function, so a stat call still blocked
    // after the service gave up keeps this state alive; release wakes every waiter.
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    void release() {
        std::lock_guard lock(mutex);
        done = true;
        released.notify_all();
    }
};

// Fake sysfs: an NVMe disk, a USB stick (sdb), a card reader (sdc) and a DVD drive.
void BuildDesktopSysfs(const fs::path& sys) {
    // Links from dev/block/major:minor point into the devices tree. Partitions carry a partition
    // file and disks a removable file, and the NVMe disk says 0 with no usb ancestor.
    const fs::path nvme = sys / "devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1";
    WriteFile(nvme / "removable", "0\n");
    for (const char* part : {"nvme0n1p1", "nvme0n1p2", "nvme0n1p3", "nvme0n1p4"}) {
        WriteFile(nvme / part / "partition", "1\n");
    }
    MakeLink(sys / "dev/block/259:1", "../../devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p1");
    MakeLink(sys / "dev/block/259:2", "../../devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p2");
    MakeLink(sys / "dev/block/259:3", "../../devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p3");
    const fs::path usb = sys / "devices/pci0000:00/0000:00:14.0/usb1/1-1";
    // The usb subsystem link on an ancestor is what makes the stick removable, since its own disk
    // says removable 0.
    MakeLink(usb / "subsystem", "../../../../bus/usb");
    const fs::path sdb = usb / "1-1:1.0/host2/target2:0:0/2:0:0:0/block/sdb";
    WriteFile(sdb / "removable", "0\n");
    WriteFile(sdb / "sdb1/partition", "1\n");
    MakeLink(sys / "dev/block/8:17", "../../devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host2/target2:0:0/"
                                     "2:0:0:0/block/sdb/sdb1");
}

TEST(LinuxDriveServiceTest, ListsEachDriveOnceSortedByRoot) {
    TempFolder temp;
    LinuxDriveService service(kDesktopTable, temp.path().string(), temp.path().string(), 2s,
                              FixedStat({{"/mnt/fat", VolumeStat{0, 0, 512}}}));
    const auto roots = service.driveRoots();
    ASSERT_TRUE(roots);
    // Roots end in '/' and come sorted. Mounts that the type test reports as NoRootDir, such as
    // /proc, /snap/... or docker overlays, are absent here.
    const std::vector<std::string> expected = {
        "/",
        "/boot/efi/",
        "/home/",
        "/home/alice/remote/",
        "/media/alice/DVD VIDEO/",
        "/media/alice/MY STICK/", // also mounted on /mnt/stick: listed once, where desktops put sticks
        "/mnt/back\\slash\ttab/",
        "/mnt/fat/", // no size, yet a device lies beneath it
        "/mnt/nas/",
        "/mnt/share/",
        "/run/media/bob/CARD/",
    };
    EXPECT_EQ(*roots, expected);
}

TEST(LinuxDriveServiceTest, AContainerVolumeSeenOnlyThroughBindMountsIsListedOnceAtItsShortestPath) {
    TempFolder temp;
    LinuxDriveService service(OSSALINE_TEST_DATA "/mountinfo_container.txt", temp.path().string(), temp.path().string(),
                              2s, FixedStat());
    // The volume appears only through bind mounts and is listed once, at /data/, the shortest of
    // its mount points.
    EXPECT_EQ(service.driveRoots(), std::vector<std::string>{"/data/"});
}

TEST(LinuxDriveServiceTest, AnUnreadableMountTableIsAFailedEnumeration) {
    // The mount table path does not exist, so nothing can be read.
    LinuxDriveService service("/nonexistent/mountinfo", "/nonexistent", "/nonexistent", 2s, FixedStat());
    // An unreadable table fails the enumeration as a whole, not with an empty list; every root is
    // then unknown and not ready.
    EXPECT_FALSE(service.driveRoots());
    EXPECT_EQ(service.driveType("/"), DriveType::NoRootDir);
    EXPECT_FALSE(service.isReady("/"));
}

TEST(LinuxDriveServiceTest, TypesFollowTheFileSystemTheDeviceAndTheMountPoint) {
    TempFolder temp;
    BuildDesktopSysfs(temp.path() / "sys");
    LinuxDriveService service(kDesktopTable, (temp.path() / "sys").string(), temp.path().string(), 2s,
                              FixedStat({{"/mnt/fat", VolumeStat{0, 0, 512}}}));
    struct Case {
        std::string root;
        int type;
    };
    // Network mounts are Remote and the DVD is CdRom. Other device-backed mounts are Removable or
    // Fixed by the sysfs rule, and any root that is not a listed drive gives NoRootDir.
    const std::vector<Case> cases = {
        {"/", DriveType::Fixed},
        {"/boot/efi/", DriveType::Fixed},
        {"/home/", DriveType::Fixed},
        {"/home/alice/remote/", DriveType::Remote},
        {"/mnt/nas/", DriveType::Remote},
        {"/mnt/share/", DriveType::Remote},
        {"/media/alice/DVD VIDEO/", DriveType::CdRom},
        {"/media/alice/MY STICK/", DriveType::Removable},
        {"/run/media/bob/CARD/", DriveType::Removable},
        {"/mnt/back\\slash\ttab/", DriveType::Fixed},    // no sysfs entry: nothing says removable
        {"/media/alice/MY STICK", DriveType::Removable}, // the root without its slash still names the drive
        {"/mnt/stick/", DriveType::NoRootDir},           // the same stick, listed elsewhere
        {"/srv/data/", DriveType::NoRootDir},            // a folder of /home bound elsewhere
        {"/mnt/fat/", DriveType::Fixed},                 // zero-size, yet a device lies beneath it
        {"/mnt/over/", DriveType::NoRootDir},            // ext4 hidden under a tmpfs
        {"/proc/", DriveType::NoRootDir},
        {"/run/user/1000/", DriveType::NoRootDir},
        {"/snap/core22/1122/", DriveType::NoRootDir},
        {"/mnt/auto/", DriveType::NoRootDir},
        {"/var/lib/docker/overlay2/abc/merged/", DriveType::NoRootDir},
        {"/nowhere/", DriveType::NoRootDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(service.driveType(c.root), c.type);
    }
}

// Builds a mount entry for a whole volume (root "/") with the given device number, source and
// file-system type, defaulting to ext4.
MountEntry Mount(std::string mountPoint, unsigned major, unsigned minor, std::string source,
                 std::string type = "ext4") {
    MountEntry mount;
    mount.mountPoint = std::move(mountPoint);
    mount.major = major;
    mount.minor = minor;
    mount.source = std::move(source);
    mount.fsType = std::move(type);
    mount.root = "/";
    return mount;
}

TEST(LinuxDriveServiceTest, RemovableRuleOnFakeSysfs) {
    TempFolder temp;
    const fs::path sys = temp.path() / "sys";
    BuildDesktopSysfs(sys);
    // Card reader disk that says removable=1 (the partition steps up to it).
    const fs::path reader = sys / "devices/pci0000:00/0000:00:1f.0/host3/target3:0:0/3:0:0:0/block/sdc";
    // The card reader's disk says removable 1 itself, and its partition sdc1 is judged by that
    // disk.
    WriteFile(reader / "removable", "1\n");
    WriteFile(reader / "sdc1/partition", "1\n");
    MakeLink(sys / "dev/block/8:33", "../../devices/pci0000:00/0000:00:1f.0/host3/target3:0:0/3:0:0:0/block/sdc/sdc1");
    // Firewire disk.
    const fs::path firewire = sys / "devices/pci0000:00/0000:00:1e.0/fw1";
    // A firewire subsystem link on an ancestor makes the disk below removable, though the disk
    // says removable 0.
    MakeLink(firewire / "subsystem", "../../../bus/firewire");
    WriteFile(firewire / "fw1.0/host4/block/sdd/removable", "0\n");
    MakeLink(sys / "dev/block/8:48", "../../devices/pci0000:00/0000:00:1e.0/fw1/fw1.0/host4/block/sdd");
    // SD card in a built-in slot.
    const fs::path card = sys / "devices/pci0000:00/0000:00:1c.0/mmc_host/mmc0/mmc0:aaaa";
    MakeLink(card / "subsystem", "../../../../../bus/mmc");
    // Type SD marks a card in a built-in slot as removable. The eMMC below shares the mmc bus but
    // has type MMC and is not removable.
    WriteFile(card / "type", "SD\n");
    WriteFile(card / "block/mmcblk0/removable", "0\n");
    WriteFile(card / "block/mmcblk0/mmcblk0p1/partition", "1\n");
    MakeLink(sys / "dev/block/179:1",
             "../../devices/pci0000:00/0000:00:1c.0/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0/mmcblk0p1");
    // eMMC soldered on the board: same bus, not an SD card.
    const fs::path emmc = sys / "devices/platform/mmc1/mmc1:0001";
    MakeLink(emmc / "subsystem", "../../../../bus/mmc");
    WriteFile(emmc / "type", "MMC\n");
    WriteFile(emmc / "block/mmcblk1/removable", "0\n");
    MakeLink(sys / "dev/block/179:8", "../../devices/platform/mmc1/mmc1:0001/block/mmcblk1");
    // A disk behind a port whose removable attribute says so (Thunderbolt dock).
    const fs::path port = sys / "devices/pci0000:00/0000:00:07.0/dock";
    // This port's removable attribute holds the word removable, not a digit, and that alone makes
    // the disk below it removable.
    WriteFile(port / "removable", "removable\n");
    WriteFile(port / "nvme1/nvme1n1/removable", "0\n");
    MakeLink(sys / "dev/block/259:9", "../../devices/pci0000:00/0000:00:07.0/dock/nvme1/nvme1n1");
    // LUKS on the USB stick, and LUKS on the internal disk.
    const fs::path dm0 = sys / "devices/virtual/block/dm-0";
    WriteFile(dm0 / "removable", "0\n");
    // Device-mapper volumes are traced through their slaves links: dm-0 down to the stick's sdb1,
    // dm-1 down to the internal nvme0n1p3.
    MakeLink(dm0 / "slaves/sdb1", "../../../../pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host2/target2:0:0/"
                                  "2:0:0:0/block/sdb/sdb1");
    MakeLink(sys / "dev/block/254:0", "../../devices/virtual/block/dm-0");
    const fs::path dm1 = sys / "devices/virtual/block/dm-1";
    WriteFile(dm1 / "removable", "0\n");
    MakeLink(dm1 / "slaves/nvme0n1p3", "../../../../pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p3");
    MakeLink(sys / "dev/block/254:1", "../../devices/virtual/block/dm-1");
    // A loop device: virtual, nothing beneath it.
    WriteFile(sys / "devices/virtual/block/loop6/removable", "0\n");
    MakeLink(sys / "dev/block/7:6", "../../devices/virtual/block/loop6");
    // Name lookup for file systems with an anonymous device number.
    MakeLink(sys / "class/block/sdb1", "../../devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host2/target2:0:0/"
                                       "2:0:0:0/block/sdb/sdb1");

    // No mount table is needed, because isRemovable is asked directly with hand-made entries.
    LinuxDriveService service("/nonexistent", sys.string(), temp.path().string(), 2s, FixedStat());
    struct Case {
        const char* name;
        MountEntry mount;
        bool removable;
    };
    // Under /media or /run/media, a mount counts as removable unless sysfs places it on an
    // internal device: the internal partition and the internal LUKS stay fixed there, while loop
    // devices there count as removable. /srv/media does not count, so only those two mount folders
    // qualify.
    const std::vector<Case> cases = {
        {"internal NVMe partition", Mount("/data", 259, 3, "/dev/nvme0n1p3"), false},
        {"USB stick: an ancestor is on the usb bus", Mount("/mnt/usb", 8, 17, "/dev/sdb1"), true},
        {"card reader: the disk says removable", Mount("/mnt/card", 8, 33, "/dev/sdc1"), true},
        {"firewire disk", Mount("/mnt/fw", 8, 48, "/dev/sdd"), true},
        {"SD card", Mount("/mnt/sd", 179, 1, "/dev/mmcblk0p1"), true},
        {"eMMC", Mount("/mnt/emmc", 179, 8, "/dev/mmcblk1"), false},
        {"port attribute says removable", Mount("/mnt/dock", 259, 9, "/dev/nvme1n1"), true},
        {"LUKS on the USB stick", Mount("/mnt/secret", 254, 0, "/dev/mapper/secret"), true},
        {"LUKS on the internal disk", Mount("/home", 254, 1, "/dev/mapper/home"), false},
        {"btrfs-like anonymous device, found by name", Mount("/mnt/anon", 0, 77, "/dev/sdb1", "btrfs"), true},
        {"unknown to sysfs", Mount("/mnt/unknown", 8, 99, "/dev/sdz9"), false},
        {"network source", Mount("/mnt/nas", 0, 50, "nas:/export", "nfs4"), false},
        {"under /media with no sysfs entry", Mount("/media/u/IMAGE", 7, 5, "/dev/loop5"), true},
        {"under /run/media", Mount("/run/media/u/IMAGE", 7, 5, "/dev/loop5"), true},
        {"a folder merely named media", Mount("/srv/media", 7, 5, "/dev/loop5"), false},
        {"internal partition the desktop mounted under /media", Mount("/media/u/DATA", 259, 3, "/dev/nvme0n1p3"),
         false},
        {"LUKS on the internal disk under /media", Mount("/media/u/SECRET", 254, 1, "/dev/mapper/home"), false},
        {"loop device under /media: sysfs cannot tell", Mount("/media/u/IMG", 7, 6, "/dev/loop6"), true},
        {"loop device elsewhere", Mount("/mnt/img", 7, 6, "/dev/loop6"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(service.isRemovable(c.mount), c.removable);
    }
}

// Space is blocks times fragment size, computed in 64 bits.
TEST(LinuxDriveServiceTest, SpaceIsBlocksTimesFragmentSizeIn64BitsInUnitsOfTheFragment) {
    TempFolder temp;
    struct Case {
        const char* name;
        VolumeStat stat;
        VolumeSpace expected;
    };
    // 8 TiB case: 2,147,483,648 blocks × 4096 = 8,796,093,022,208 bytes, well past 32 bits. exFAT
    // case: 237 × 131072 = 31,064,064 available. allocationUnit is the fragment size.
    const std::vector<Case> cases = {
        {"small", {1000, 250, 4096}, {1'024'000, 4'096'000, 4096}},
        {"8 TiB", {2'147'483'648ull, 1'073'741'824ull, 4096}, {4'398'046'511'104ull, 8'796'093'022'208ull, 4096}},
        {"fragment size differs from block size", {100, 10, 1024}, {10'240, 102'400, 1024}},
        {"exFAT, 128 KiB clusters", {256, 237, 131072}, {31'064'064, 33'554'432, 131072}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinuxDriveService service(kDesktopTable, temp.path().string(), temp.path().string(), 2s,
                                  FixedStat({{"/home", c.stat}}));
        const VolumeSpace space = service.space("/home/");
        EXPECT_EQ(space.availableBytes, c.expected.availableBytes);
        EXPECT_EQ(space.totalBytes, c.expected.totalBytes);
        EXPECT_EQ(space.allocationUnit, c.expected.allocationUnit);
    }
}

TEST(LinuxDriveServiceTest, AGoneUnreadableOrSilentDriveIsNotReadyAndHasNoSpace) {
    TempFolder temp;
    auto hang = std::make_shared<Hang>();
    std::atomic<int> calls = 0;
    std::atomic<int> deadCalls = 0;
    // Counts every stat call and, separately, the /mnt/nas calls. A /mnt/nas call blocks until
    // released and then throws, while /mnt/share fails at once with an I/O error.
    VolumeStatFunction stat = [hang, &calls, &deadCalls](const std::string& mountPoint) {
        ++calls;
        if (mountPoint == "/mnt/nas") {
            ++deadCalls;
            std::unique_lock lock(hang->mutex);
            hang->released.wait(lock, [&] { return hang->done; });
            throw PlatformError("released");
        }
        if (mountPoint == "/mnt/share") {
            throw PlatformError("Cannot read the size of /mnt/share: Input/output error");
        }
        return VolumeStat{1000, 250, 4096};
    };
    // Waits for a stat answer are bounded at 200 ms.
    LinuxDriveService service(kDesktopTable, temp.path().string(), temp.path().string(), 200ms, stat);

    EXPECT_TRUE(service.isReady("/home/"));
    EXPECT_TRUE(service.isReady("/mnt/stick/")); // still a mount point, though listed under /media
    for (const char* root : {"/mnt/nas/", "/mnt/share/", "/nowhere/"}) {
        SCOPED_TRACE(root);
        // A hung, failing or unknown root is not ready, and asking for its space or label throws
        // PlatformError.
        EXPECT_FALSE(service.isReady(root));
        EXPECT_THROW(service.space(root), PlatformError);
        EXPECT_THROW(service.volumeLabel(root), PlatformError);
    }
    // A dead network mount is still a drive of its kind, listed and typed without waiting for it forever.
    EXPECT_EQ(service.driveType("/mnt/nas/"), DriveType::Remote);
    const auto roots = service.driveRoots();
    ASSERT_TRUE(roots);
    EXPECT_NE(std::find(roots->begin(), roots->end(), "/mnt/nas/"), roots->end());
    EXPECT_NE(std::find(roots->begin(), roots->end(), "/mnt/share/"), roots->end());
    // Asked afresh: every query reaches the volume again.
    const int before = calls;
    service.isReady("/home/");
    service.isReady("/home/");
    EXPECT_EQ(calls, before + 2);
    // ...but a volume that has not answered yet is not asked again on top: stuck threads do not pile up.
    EXPECT_EQ(deadCalls, 1);
    // Wakes the stat call still blocked on /mnt/nas so it can end.
    hang->release();
}

TEST(LinuxDriveServiceTest, AVolumeThatDoesNotAnswerCostsOneTimeBoundForAWholeRefresh) {
    TempFolder temp;
    auto hang = std::make_shared<Hang>();
    VolumeStatFunction stat = [hang](const std::string& mountPoint) {
        if (mountPoint == "/mnt/nas") {
            std::unique_lock lock(hang->mutex);
            hang->released.wait(lock, [&] { return hang->done; });
        }
        return VolumeStat{1000, 250, 4096};
    };
    // One-second bound; the whole loop below must finish within it.
    constexpr auto kBound = 1s;
    LinuxDriveService service(kDesktopTable, temp.path().string(), temp.path().string(), kBound, stat);
    EXPECT_TRUE(service.driveRoots()); // waits the bound once

    // Every further query of the refresh (and of the next ones, while the volume stays silent) gives up at
    // once instead of waiting the bound again; each alone used to take the whole bound.
    const auto start = std::chrono::steady_clock::now();
    // Three rounds of five queries: a single wait of the full bound anywhere would push the total
    // past kBound.
    for (int refresh = 0; refresh < 3; ++refresh) {
        EXPECT_EQ(service.driveType("/mnt/nas/"), DriveType::Remote);
        EXPECT_THROW(service.volumeLabel("/mnt/nas/"), PlatformError);
        EXPECT_FALSE(service.isReady("/mnt/nas/"));
        EXPECT_THROW(service.space("/mnt/nas/"), PlatformError);
        EXPECT_TRUE(service.isReady("/home/"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound) << "a query waited the bound out again";

    hang->release();
    // Gives the released stat call time to return before /mnt/nas is asked again.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(service.isReady("/mnt/nas/")) << "once it answers, it is asked afresh";
}

TEST(LinuxDriveServiceTest, LabelsComeFromUdevThenTheMediaFolderElseEmpty) {
    TempFolder temp;
    const fs::path devices = temp.path() / "dev";
    WriteFile(devices / "sdb1", "");
    WriteFile(devices / "sdc1", "");
    // By-label names escape space as \x20 and slash as \x2f, and the service unescapes them,
    // giving MY STICK/A for sdb1.
    MakeLink(devices / "disk/by-label/MY\\x20STICK\\x2fA", "../../sdb1");
    MakeLink(devices / "disk/by-label/OTHER", "../../sdc1");
    // Each line gives a device number, a mount point, a file-system type and a source. Only sdb1
    // and sdc1 exist in the temporary dev folder, and only sdb1 is a mount's source.
    const std::string table = "1 0 8:1 / /nonexistent-ossaline/plain rw - ext4 /dev/nonexistent-sda1 rw\n"
                              "2 1 8:17 / /mnt/stick rw - ext4 " +
                              (devices / "sdb1").string() +
                              " rw\n"
                              "3 1 8:18 / /media/alice/HOLIDAY rw - fuseblk /dev/nonexistent-sdx1 rw\n"
                              "4 1 8:19 / /media/alice/deep/NOTLABEL rw - fuseblk /dev/nonexistent-sdy1 rw\n"
                              "5 1 0:50 / /media/alice/NAS rw - nfs4 nas:/export rw\n";
    WriteFile(temp.path() / "mountinfo", table);
    LinuxDriveService service((temp.path() / "mountinfo").string(), temp.path().string(),
                              (devices / "disk/by-label").string(), 2s, FixedStat());
    struct Case {
        const char* root;
        std::string label;
    };
    // A by-label link resolving to the mount's source device comes first. Failing that, a mount
    // directly under /media/<user>/ takes its folder name, even the NFS one; a deeper /media mount
    // or a plain one gets an empty label.
    const std::vector<Case> cases = {
        {"/mnt/stick/", "MY STICK/A"}, {"/media/alice/HOLIDAY/", "HOLIDAY"}, {"/media/alice/deep/NOTLABEL/", ""},
        {"/media/alice/NAS/", "NAS"},  {"/nonexistent-ossaline/plain/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(service.volumeLabel(c.root), c.label);
    }
}

} // namespace
} // namespace ossaline
