// The drive service, the mount-table watcher and the staging of copies on real mounts of small images. These
// need root, loop devices and (for exFAT) fuse; elsewhere they skip and say why.

#include "base/temporary_name.h"
#include "platform/linux/linux_drive_service.h"
#include "platform/linux/mount_table_watcher.h"
#include "platform/linux/posix_file_system.h"

#include "platform/linux_test_support.h"
#include "support/mounted_image.h"
#include "support/qt_event_loop.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <unistd.h>

namespace ossaline {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::Application;
using testing::ImageKind;
using testing::MountedImage;
using testing::Output;
using testing::PumpUntil;
using testing::Quote;

// df's view of the volume, in KiB: {size, available}.
std::pair<std::uint64_t, std::uint64_t> DfKiB(const fs::path& mountPoint) {
    std::istringstream lines(Output("df --block-size=1K --output=size,avail " + Quote(mountPoint.string())));
    std::string header;
    std::getline(lines, header);
    std::uint64_t size = 0;
    std::uint64_t available = 0;
    lines >> size >> available;
    return {size, available};
}

bool Contains(const std::vector<std::string>& roots, const std::string& root) {
    return std::find(roots.begin(), roots.end(), root) != roots.end();
}

// Finds the mounted image as a removable drive with its label and df's sizes, and as gone once unmounted.
void CheckStick(MountedImage& image, const std::string& label) {
    LinuxDriveService service;
    const auto roots = service.driveRoots();
    ASSERT_TRUE(roots);
    ASSERT_TRUE(Contains(*roots, image.root())) << image.root();
    EXPECT_TRUE(std::is_sorted(roots->begin(), roots->end()));
    EXPECT_EQ(service.driveType(image.root()), DriveType::Removable);
    EXPECT_EQ(service.volumeLabel(image.root()), label);
    EXPECT_TRUE(service.isReady(image.root()));

    const VolumeSpace before = service.space(image.root());
    const auto [dfSize, dfAvailable] = DfKiB(image.mountPoint());
    EXPECT_NEAR(static_cast<double>(before.totalBytes) / 1024, static_cast<double>(dfSize), 1.0);
    EXPECT_NEAR(static_cast<double>(before.availableBytes) / 1024, static_cast<double>(dfAvailable), 1.0);

    // Asked afresh: a file written in between shows in the next answer.
    testing::WriteFile(image.mountPoint() / "filler", std::string(2 * 1024 * 1024, 'x'));
    ::sync();
    EXPECT_LT(service.space(image.root()).availableBytes, before.availableBytes);

    image.unmount();
    // The empty folder left behind still answers statvfs; only the mount table tells the stick is gone.
    EXPECT_FALSE(service.isReady(image.root()));
    EXPECT_THROW(service.space(image.root()), PlatformError);
    EXPECT_EQ(service.driveType(image.root()), DriveType::NoRootDir);
    EXPECT_FALSE(Contains(service.driveRoots().value_or(std::vector<std::string>{}), image.root()));
}

TEST(LinuxDriveServiceMountTest, AnExfatStickMountedThroughFuseIsARemovableDrive) {
    MountedImage image;
    if (const std::string reason = image.mount(ImageKind::ExFatFuse, "OSS STICK", "OSS STICK"); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    CheckStick(image, "OSS STICK");
}

TEST(LinuxDriveServiceMountTest, ALoopMountedExt4ImageIsARemovableDriveWithTheVolumesOwnLabel) {
    MountedImage image;
    // The folder is not named after the label: the label must come from the volume itself.
    if (const std::string reason = image.mount(ImageKind::Ext4Loop, "OSSEXT4", "disk"); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    CheckStick(image, "OSSEXT4");
}

TEST(MountTableWatcherTest, MountingAnImageCallsBackOnTheEventLoopThread) {
    Application();
    int calls = 0;
    bool onOwnThread = false;
    MountTableWatcher watcher([&] {
        ++calls;
        onOwnThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    MountedImage image;
    if (const std::string reason = image.mount(ImageKind::Ext4Loop, "WATCHED", "WATCHED"); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    PumpUntil([&] { return calls > 0; }, 10s);
    EXPECT_GE(calls, 1);
    EXPECT_TRUE(onOwnThread);
}

TEST(MountTableWatcherTest, ABurstOfChangesGivesOneCall) {
    Application();
    int calls = 0;
    MountTableWatcher watcher([&] { ++calls; }, "/proc/self/mountinfo", 300ms);
    {
        MountedImage image;
        if (const std::string reason = image.mount(ImageKind::Ext4Loop, "BURST", "BURST"); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        image.unmount();
    }
    // Mount and unmount both happened before the loop ran: one burst.
    PumpUntil([&] { return calls > 0; }, 10s);
    PumpUntil([] { return false; }, 1s);
    EXPECT_EQ(calls, 1);
}

TEST(MountTableWatcherTest, AMissingTableIsAnError) {
    Application();
    EXPECT_THROW(MountTableWatcher([] {}, "/nonexistent/mountinfo"), PlatformError);
}

// A copy waits for its flush without a name where the volume links one in cheaply, under a temporary name where
// it has none (FUSE) or pays for one (ext4 without a journal); either way it takes its own name once placed.
TEST(PosixStagingOnRealMounts, ACopyWaitsWithoutANameOnlyWhereTheVolumeLinksOneInCheaply) {
    struct Case {
        const char* name;
        ImageKind kind;
        std::size_t temporaries;
    };
    for (const Case& c : {Case{"ext4", ImageKind::Ext4Loop, 0}, Case{"ext4 without a journal", ImageKind::Ext4Bare, 1},
                          Case{"exFAT", ImageKind::ExFatFuse, 1}}) {
        SCOPED_TRACE(c.name);
        MountedImage image;
        if (const std::string reason = image.mount(c.kind, "STAGE", "STAGE"); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        testing::TemporaryFolder source;
        testing::writeFile(source / "notes.txt", "staged");
        PosixFileSystem files;
        const FolderHandle from = files.openFolder(source.path());
        const FolderHandle to = files.openFolder(image.mountPoint());
        const StagedFile staged = files.stageCopy({from, "notes.txt", source / "notes.txt"}, to, "notes.txt", {});
        ASSERT_NE(staged, nullptr);
        const auto temporaries = [&] {
            return static_cast<std::size_t>(std::count_if(
                fs::directory_iterator(image.mountPoint()), fs::directory_iterator(),
                [](const fs::directory_entry& e) { return IsTemporaryName(e.path().filename().string()); }));
        };
        EXPECT_EQ(temporaries(), c.temporaries);
        EXPECT_FALSE(fs::exists(image.mountPoint() / "notes.txt"));
        files.makeDurable(to);
        staged->place();
        EXPECT_EQ(testing::readFile(image.mountPoint() / "notes.txt"), "staged");
        EXPECT_EQ(temporaries(), 0u);
    }
}

} // namespace
} // namespace ossaline
