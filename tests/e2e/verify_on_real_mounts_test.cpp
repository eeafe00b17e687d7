// Verified joins on real mounts: an exFAT stick onto ext4 and exFAT targets through ossaline-cli, and an
// ext4 target whose device returns other bytes than were written. They need root, loop devices and fuse;
// elsewhere they skip and say why.

#include "join/copy_all_folders.h"
#include "platform/linux/posix_file_system.h"
#include "support/mounted_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <vector>

#include <sys/ioctl.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <unistd.h>

namespace ossaline {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ImageKind;
using testing::MountedImage;
using testing::readFile;
using testing::writeFile;

bool mounted(MountedImage& image, ImageKind kind, const std::string& label) {
    if (const std::string reason = image.mount(kind, label, label, "48M"); !reason.empty()) {
        std::cout << "skipped: " << reason << '\n';
        return false;
    }
    return true;
}

std::string photo(int number, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(number) * 13) % 256);
    }
    return bytes;
}

TEST(VerifyOnRealMounts, AnHonestTargetGivesAVerifiedJoinThroughTheCli) {
    MountedImage stick;
    if (!mounted(stick, ImageKind::ExFatFuse, "VSTICK")) {
        GTEST_SKIP() << "cannot mount the images here";
    }
    for (int i = 0; i < 6; ++i) {
        writeFile(stick.mountPoint() / "DCIM" / ("IMG_" + std::to_string(i) + ".JPG"), photo(i, 300'000 + i));
    }
    writeFile(stick.mountPoint() / "Music" / "song.mp3", photo(9, 6u << 20));
    for (const ImageKind kind : {ImageKind::Ext4Loop, ImageKind::ExFatFuse}) {
        SCOPED_TRACE(kind == ImageKind::Ext4Loop ? "ext4" : "exFAT");
        MountedImage target;
        ASSERT_TRUE(mounted(target, kind, "VTARGET"));
        testing::TemporaryFolder temp;
        const std::string report = (temp.path() / "report.json").string();
        const int status =
            std::system(("TEMP=" + testing::Quote(temp.path().string()) + " " + testing::Quote(OSSALINE_CLI) +
                         " join --verify --progress --source " + testing::Quote(stick.root()) + " --target " +
                         testing::Quote(target.root()) + " --report " + testing::Quote(report) + " >/dev/null 2>&1")
                            .c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_THAT(readFile(report), HasSubstr("\"copied\": 7, \"unchanged\": 0, \"verified\": 7, \"failed\": 0"));
        EXPECT_EQ(readFile(target.mountPoint() / "Music" / "song.mp3"), photo(9, 6u << 20));
        EXPECT_TRUE(fs::exists(temp.path() / "Ossaline.txt"));
    }
}

// Where the first extent of an open file lies on its volume's device, in bytes.
std::optional<std::uint64_t> whereOnTheDevice(int fd) {
    alignas(struct fiemap) unsigned char buffer[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
    auto* map = reinterpret_cast<struct fiemap*>(buffer);
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) {
        return std::nullopt;
    }
    return map->fm_extents[0].fe_physical;
}

// An ext4 volume whose device garbles one byte of the copies in one folder once they are on it: the file
// system's cached pages still hold what was written; only a read from the device shows the change.
class DeviceThatLoses : public PosixFileSystem {
public:
    fs::path image;  // the device's content
    fs::path folder; // where the copies lie that it garbles
    int garbled = 0;

    void makeDurable(const FolderHandle& volume) override {
        PosixFileSystem::makeDurable(volume);
        for (const fs::path& copy : waitingCopies()) {
            const int opened = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
            const std::optional<std::uint64_t> at = whereOnTheDevice(opened);
            ::close(opened);
            const int device = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
            char byte = 0;
            if (at && ::pread(device, &byte, 1, static_cast<off_t>(*at + 100)) == 1) {
                byte = static_cast<char>(byte ^ 0x20);
                garbled += ::pwrite(device, &byte, 1, static_cast<off_t>(*at + 100)) == 1 ? 1 : 0;
            }
            ::close(device);
        }
    }

private:
    // The copies in the folder waiting for their names: under temporary names, or open without a name.
    std::vector<fs::path> waitingCopies() const {
        std::vector<fs::path> copies;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (IsTemporaryName(entry.path().filename().string())) {
                copies.push_back(entry.path());
            }
        }
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = fs::read_symlink(entry.path(), error).string();
            if (!error && target.starts_with(folder.string() + "/#") && target.ends_with(" (deleted)")) {
                copies.push_back(entry.path());
            }
        }
        return copies;
    }
};

TEST(VerifyOnRealMounts, ACopyTheDeviceReturnsChangedIsFoundPastTheCache) {
    MountedImage target;
    if (!mounted(target, ImageKind::Ext4Loop, "VLOSES")) {
        GTEST_SKIP() << "cannot mount the images here";
    }
    testing::TemporaryFolder source;
    writeFile(source / "Good/a.jpg", photo(1, 200'000));
    writeFile(source / "Bad/b.jpg", photo(2, 200'000));
    fs::create_directories(target.mountPoint() / "Bad");
    DeviceThatLoses files;
    files.image = target.image();
    files.folder = target.mountPoint() / "Bad";
    CopyOptions options;
    options.verify = true;
    const CopyOutcome outcome =
        CopyAllFolders(files, PathFlavour::Posix, source.path().string(), target.mountPoint().string(), options, {});
    ASSERT_EQ(files.garbled, 1) << "the device could not be made to lose a byte";
    EXPECT_FALSE(outcome.complete());
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].path, source / "Bad/b.jpg");
    EXPECT_THAT(outcome.failures[0].reason, HasSubstr("differs from the source when read back"));
    EXPECT_EQ(outcome.filesVerified, 1u);
    EXPECT_FALSE(fs::exists(target.mountPoint() / "Bad/b.jpg"));
    EXPECT_EQ(readFile(target.mountPoint() / "Good/a.jpg"), photo(1, 200'000));
}

} // namespace
} // namespace ossaline
