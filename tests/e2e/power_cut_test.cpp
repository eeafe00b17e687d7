// What a copy leaves on the device, as a power cut would find it: the target's image is read, or copied
// whole at chosen moments, while the kernel still holds the rest in memory. These need root and loop devices
// (and XFS for the snapshots); elsewhere they skip and say why.

#include "join/copy_all_folders.h"
#include "platform/linux/posix_file_system.h"
#include "support/mounted_image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace ossaline {
namespace {

namespace fs = std::filesystem;
using testing::ImageKind;
using testing::MountedImage;
using testing::Output;
using testing::Quote;
using testing::readFile;
using testing::Run;
using testing::writeFile;

std::string wholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PowerCut, AfterTheCopyTheTargetsDeviceHoldsItsBytesLongBeforeTheKernelsWriteBack) {
    for (const ImageKind kind : {ImageKind::Ext4Loop, ImageKind::ExFatFuse}) {
        SCOPED_TRACE(kind == ImageKind::Ext4Loop ? "ext4" : "exFAT");
        MountedImage target;
        if (const std::string reason = target.mount(kind, "OSSDEV", "OSSDEV"); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        testing::TemporaryFolder source;
        std::string marked;
        for (int i = 0; marked.size() < 48 * 1024; ++i) {
            marked += "ossaline reached the device " + std::to_string(::getpid()) + " " + std::to_string(i) + "\n";
        }
        writeFile(source / "Photos/a.txt", marked);
        ASSERT_EQ(wholeFile(target.image()).find(marked.substr(0, 4096)), std::string::npos);

        PosixFileSystem files;
        const CopyOutcome outcome = CopyAllFolders(files, PathFlavour::Posix, source.root(), target.root(), {}, {});
        ASSERT_TRUE(outcome.complete());
        EXPECT_NE(wholeFile(target.image()).find(marked.substr(0, 4096)), std::string::npos)
            << "the bytes are still only in the kernel's memory";
    }
}

// An XFS image mounted under /media, holding an ext4 image mounted with a one-second journal commit (or made
// without a journal, as some system disks are): a copy of the ext4 image by reflink is the device as a power cut
// at that moment would leave it.
class SnapshotTarget {
public:
    ~SnapshotTarget() {
        for (const fs::path& mounted : {base_ / "check", base_ / "TARGET", base_ / "xfs"}) {
            if (!mounted_.empty() && !Run("umount " + Quote(mounted.string()))) {
                Run("umount -l " + Quote(mounted.string()));
            }
        }
        std::error_code ignored;
        fs::remove_all(base_ / "TARGET", ignored);
        fs::remove_all(base_ / "check", ignored);
        fs::remove(base_ / "xfs", ignored);
        fs::remove(base_, ignored);
    }

    // Empty when ready, else why the test cannot run here.
    std::string make(bool journal) {
        if (::geteuid() != 0) {
            return "mounting images needs root";
        }
        if (!testing::HasProgram("mkfs.xfs") || !testing::HasProgram("e2fsck")) {
            return "mkfs.xfs (xfsprogs) or e2fsck is not installed";
        }
        base_ = fs::path("/media") / ("ossaline-power-" + std::to_string(::getpid()));
        for (const char* folder : {"xfs", "TARGET", "check"}) {
            fs::create_directories(base_ / folder);
        }
        const std::string xfs = (images_.path() / "xfs.img").string();
        if (!Run("truncate -s 512M " + Quote(xfs)) || !Run("mkfs.xfs -q -m reflink=1 " + Quote(xfs)) ||
            !Run("mount -o loop " + Quote(xfs) + " " + Quote((base_ / "xfs").string()))) {
            return "cannot make and mount an XFS image here";
        }
        mounted_ = "yes";
        image_ = base_ / "xfs" / "target.img";
        if (!Run("truncate -s 96M " + Quote(image_.string())) ||
            !Run("mkfs.ext4 -q " + std::string(journal ? "" : "-O ^has_journal ") + Quote(image_.string())) ||
            !Run(std::string("mount -o loop") + (journal ? ",commit=1 " : " ") + Quote(image_.string()) + " " +
                 Quote(root().string()))) {
            return "cannot make and mount the ext4 image on XFS";
        }
        return "";
    }

    fs::path root() const { return base_ / "TARGET"; }

    // The device as it is now, in an image of its own.
    fs::path snapshot() {
        const fs::path copy = base_ / "xfs" / ("snapshot-" + std::to_string(++snapshots_) + ".img");
        Run("cp --reflink=always " + Quote(image_.string()) + " " + Quote(copy.string()));
        return copy;
    }

    // Repairs the snapshot as a restart would (the journal replayed, or the file system checked) and mounts it
    // read-only; empty when it cannot be mounted.
    fs::path openSnapshot(const fs::path& copy) {
        const int checked = std::system(("e2fsck -fy " + Quote(copy.string()) + " >/dev/null 2>&1").c_str());
        if (!WIFEXITED(checked) || WEXITSTATUS(checked) > 1) {
            return {};
        }
        return Run("mount -o ro,loop " + Quote(copy.string()) + " " + Quote((base_ / "check").string()))
                   ? base_ / "check"
                   : fs::path();
    }
    void closeSnapshot() { Run("umount " + Quote((base_ / "check").string())); }

private:
    testing::TemporaryFolder images_;
    fs::path base_;
    fs::path image_;
    std::string mounted_;
    int snapshots_ = 0;
};

TEST(PowerCut, EveryFileUnderItsOwnNameHoldsItsOldContentOrTheSourcesAtEveryMoment) {
    // Without a journal copies wait under temporary names, with one as files without a name.
    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal ? "ext4" : "ext4 without a journal");
        SnapshotTarget target;
        if (const std::string reason = target.make(journal); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        // New files, and files replacing older ones of another size.
        testing::TemporaryFolder source;
        std::map<std::string, std::string> sourceContent;
        std::map<std::string, std::string> oldContent;
        for (int i = 0; i < 600; ++i) {
            const std::string path = "Photos" + std::to_string(i % 3) + "/IMG_" + std::to_string(i) + ".JPG";
            sourceContent[path] = std::string(4096 + (i * 977) % 28000, static_cast<char>('a' + i % 26));
            writeFile(source / path, sourceContent[path]);
            if (i % 4 == 0) {
                oldContent[path] = std::string(1000 + i, 'o');
                writeFile(target.root() / path, oldContent[path]);
            }
        }
        ::sync();

        const pid_t copier = ::fork();
        ASSERT_GE(copier, 0);
        if (copier == 0) {
            // Slowed a little, so the moments below fall inside the copy.
            CopyOptions options;
            options.progressEvery = std::chrono::milliseconds(0);
            PosixFileSystem files;
            const CopyOutcome outcome = CopyAllFolders(files, PathFlavour::Posix, source.root(), target.root().string(),
                                                       options, [](const CopyProgress&) {
                                                           std::this_thread::sleep_for(std::chrono::milliseconds(3));
                                                           return true;
                                                       });
            // Said on the way out: the parent only sees the exit status.
            if (!outcome.complete()) {
                std::fprintf(stderr, "incomplete: cancelled %d, target gone %d, no room %d\n",
                             outcome.cancelled ? 1 : 0, outcome.targetGone ? 1 : 0, outcome.noRoom ? 1 : 0);
            }
            for (const CopyFailure& failure : outcome.failures) {
                std::fprintf(stderr, "not copied: %s: %s\n", failure.path.c_str(), failure.reason.c_str());
            }
            ::_exit(outcome.complete() ? 0 : 1);
        }
        // Moments during the copy, some after the copy was stopped for longer than the journal's commit interval
        // (as when a program hangs before the power goes), and one after it ended.
        std::vector<fs::path> snapshots;
        int status = 0;
        pid_t ended = 0;
        for (const bool stopFirst : {false, true, false, true, false}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if ((ended = ::waitpid(copier, &status, WNOHANG)) != 0) {
                break;
            }
            if (stopFirst) {
                ::kill(copier, SIGSTOP);
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            }
            snapshots.push_back(target.snapshot());
            ::kill(copier, SIGCONT);
        }
        if (ended == 0) {
            ::waitpid(copier, &status, 0);
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the copy did not complete: "
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "exit status " + std::to_string(WEXITSTATUS(status)));
        snapshots.push_back(target.snapshot());
        EXPECT_GE(snapshots.size(), 3u) << "the copy ended before most moments";

        for (std::size_t i = 0; i < snapshots.size(); ++i) {
            SCOPED_TRACE("snapshot " + std::to_string(i + 1) + " of " + std::to_string(snapshots.size()));
            const fs::path mounted = target.openSnapshot(snapshots[i]);
            ASSERT_FALSE(mounted.empty()) << "the snapshot cannot be repaired and mounted";
            int wrong = 0;
            std::size_t arrived = 0;
            for (const auto& [path, content] : sourceContent) {
                if (!fs::exists(mounted / path)) {
                    continue;
                }
                const std::string found = readFile(mounted / path);
                const auto old = oldContent.find(path);
                if (found == content) {
                    ++arrived;
                } else if ((old == oldContent.end() || found != old->second) && ++wrong <= 3) {
                    ADD_FAILURE() << path << " holds " << found.size() << " bytes that are neither its old content nor "
                                  << "the source's";
                }
            }
            EXPECT_EQ(wrong, 0);
            if (i + 1 == snapshots.size()) {
                EXPECT_EQ(arrived, sourceContent.size()) << "after the copy, everything is on the device";
            }
            target.closeSnapshot();
        }
    }
}

} // namespace
} // namespace ossaline
