// The drive service and the mount-table watcher on real mounts of small images. These need root, loop
// devices and (for exFAT) fuse; elsewhere they skip and say why.

#include "platform/linux/linux_drive_service.h"
#include "platform/linux/mount_table_watcher.h"

#include "platform/linux_test_support.h"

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

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
            out += buffer.data();
        }
        ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

bool HasProgram(const std::string& name) {
    return Run("command -v " + name);
}

enum class ImageKind { ExFatFuse, Ext4Loop };

// A small image mounted at /media/<unique>/<folder>; unmounted and removed again however the test ends.
class MountedImage {
public:
    MountedImage() = default;
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;
    ~MountedImage() {
        unmount();
        std::error_code ignored;
        if (!base_.empty()) {
            fs::remove(mountPoint_, ignored);
            fs::remove(base_, ignored);
        }
    }

    // Empty when mounted, else why the test cannot run here.
    std::string mount(ImageKind kind, const std::string& label, const std::string& folder) {
        if (::geteuid() != 0) {
            return "mounting images needs root";
        }
        if (!fs::exists("/dev/loop-control")) {
            return "no loop devices (/dev/loop-control) on this machine";
        }
        if (kind == ImageKind::ExFatFuse && !fs::exists("/dev/fuse")) {
            return "no /dev/fuse on this machine";
        }
        const char* mkfs = kind == ImageKind::ExFatFuse ? "mkfs.exfat" : "mkfs.ext4";
        if (!HasProgram(mkfs) || (kind == ImageKind::ExFatFuse && !HasProgram("mount.exfat-fuse"))) {
            return std::string(mkfs) + " or its mount helper is not installed";
        }
        static int counter = 0;
        base_ = fs::path("/media") / ("ossaline-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        mountPoint_ = base_ / folder;
        fs::create_directories(mountPoint_);
        const std::string image = (temp_.path() / "image").string();
        if (!Run("truncate -s 16M " + Quote(image))) {
            return "cannot create an image file";
        }
        if (kind == ImageKind::ExFatFuse) {
            if (!Run("mkfs.exfat -L " + Quote(label) + " " + Quote(image))) {
                return "mkfs.exfat failed";
            }
            loop_ = Output("losetup --find --show " + Quote(image));
            if (loop_.empty()) {
                return "losetup cannot attach the image (not permitted here?)";
            }
            mounted_ = Run("mount -t exfat-fuse " + Quote(loop_) + " " + Quote(mountPoint_.string()));
        } else {
            if (!Run("mkfs.ext4 -q -L " + Quote(label) + " " + Quote(image))) {
                return "mkfs.ext4 failed";
            }
            mounted_ = Run("mount -o loop " + Quote(image) + " " + Quote(mountPoint_.string()));
        }
        return mounted_ ? std::string() : "mount was refused (not permitted here?)";
    }

    void unmount() {
        if (mounted_ && !Run("umount " + Quote(mountPoint_.string()))) {
            Run("umount -l " + Quote(mountPoint_.string()));
        }
        mounted_ = false;
        if (!loop_.empty()) {
            Run("losetup -d " + Quote(loop_));
            loop_.clear();
        }
    }

    std::string root() const { return mountPoint_.string() + "/"; }
    const fs::path& mountPoint() const { return mountPoint_; }

private:
    testing::TempFolder temp_;
    fs::path base_;
    fs::path mountPoint_;
    std::string loop_;
    bool mounted_ = false;
};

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

QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "linux_platform_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// Runs the event loop until done() or the limit; the limit only stops a test that would otherwise hang.
void PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QTimer tick;
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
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

} // namespace
} // namespace ossaline
