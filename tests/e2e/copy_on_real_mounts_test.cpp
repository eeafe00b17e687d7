// The copy engine against real kernels' behaviour: a case-insensitive exFAT stick, a symbolic link on the
// target, a target unmounted or pulled during the copy, a stick whose driver stops answering. These need
// root, loop devices and fuse; elsewhere they skip and say why.

#include "join/copy_all_folders.h"
#include "join/open_destination.h"
#include "platform/linux/linux_drive_service.h"
#include "platform/linux/posix_file_system.h"
#include "support/mounted_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ossaline {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ImageKind;
using testing::MountedImage;
using testing::readFile;
using testing::writeFile;

// Every path under root, relative; folders end in '/'.
std::set<std::string> treeOf(const fs::path& root) {
    std::set<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        paths.insert(it->path().lexically_relative(root).string() + (it->is_directory() ? "/" : ""));
    }
    return paths;
}

bool anyTemporaryFile(const fs::path& root) {
    const auto tree = treeOf(root);
    return std::any_of(tree.begin(), tree.end(),
                       [](const std::string& path) { return IsTemporaryName(fs::path(path).filename().string()); });
}

// The real files, with something done to the target before a given file copy starts.
class HookedFileSystem : public PosixFileSystem {
public:
    std::function<void(int copies)> beforeCopy;

    StagedFile stageCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                         const ByteProgress& progress) override {
        if (beforeCopy) {
            beforeCopy(++copies_);
        }
        return PosixFileSystem::stageCopy(source, folder, name, progress);
    }

private:
    std::atomic<int> copies_ = 0;
};

class CopyOnRealMounts : public ::testing::Test {
protected:
    void mount(MountedImage& image, ImageKind kind, const std::string& label, const std::string& size = "16M",
               const std::string& unit = "") {
        if (const std::string reason = image.mount(kind, label, label, size, unit); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }
    // A source of a few folders of small photos.
    void photos(int folders, int files) {
        for (int folder = 0; folder < folders; ++folder) {
            for (int file = 0; file < files; ++file) {
                writeFile(source / ("Folder" + std::to_string(folder)) / ("IMG_" + std::to_string(file) + ".JPG"),
                          std::string(20000, static_cast<char>('a' + file % 26)));
            }
        }
    }

    testing::TemporaryFolder temp;
    fs::path source = temp.path() / "source";
};

TEST_F(CopyOnRealMounts, NamesThatDifferOnlyInCaseOntoExfatAreListedAndNeitherIsLost) {
    MountedImage stick;
    mount(stick, ImageKind::ExFatFuse, "OSSCASE");
    writeFile(source / "Photos" / "A.txt", "upper");
    writeFile(source / "Photos" / "a.txt", "lower");
    writeFile(source / "Photos" / "Trip" / "x.jpg", "x");
    writeFile(source / "Photos" / "trip" / "y.jpg", "y");
    writeFile(source / "Photos" / "other.txt", "o");
    // A file and a folder: the same name to the target too.
    writeFile(source / "Photos" / "Note", "file");
    writeFile(source / "Photos" / "note" / "z.jpg", "z");

    PosixFileSystem files;
    const FolderHandle destination = OpenDestination(files, PathFlavour::Posix, stick.root(), "Backup", true);
    const CopyPlan plan = PlanCopy(files, PathFlavour::Posix, source.string(), destination, {}, {});
    const CopyOutcome outcome = CopyAllFolders(files, PathFlavour::Posix, source.string(), destination, {}, {});

    EXPECT_FALSE(outcome.complete());
    // The plan foresees what the copy lists.
    ASSERT_EQ(plan.failures.size(), outcome.failures.size());
    for (std::size_t i = 0; i < plan.failures.size(); ++i) {
        EXPECT_EQ(plan.failures[i].path, outcome.failures[i].path);
    }
    ASSERT_EQ(outcome.failures.size(), 3u);
    EXPECT_EQ(outcome.failures[0].path, (source / "Photos" / "a.txt").string());
    EXPECT_THAT(outcome.failures[0].reason, HasSubstr("differ only in case"));
    EXPECT_EQ(outcome.failures[1].path, (source / "Photos" / "note").string());
    EXPECT_THAT(outcome.failures[1].reason, HasSubstr("differ only in case"));
    EXPECT_EQ(outcome.failures[2].path, (source / "Photos" / "trip").string());
    const fs::path backup = stick.mountPoint() / "Backup" / "Photos";
    EXPECT_EQ(treeOf(backup), (std::set<std::string>{"A.txt", "Note", "Trip/", "Trip/x.jpg", "other.txt"}));
    EXPECT_EQ(readFile(backup / "A.txt"), "upper");
    EXPECT_EQ(readFile(backup / "Note"), "file");
    EXPECT_FALSE(anyTemporaryFile(stick.mountPoint()));
}

TEST_F(CopyOnRealMounts, ASymlinkedSubfolderOnTheTargetIsRefusedAndNothingLandsWhereItPoints) {
    MountedImage disk;
    mount(disk, ImageKind::Ext4Loop, "OSSLINK");
    const fs::path elsewhere = temp.path() / "system-disk-folder";
    fs::create_directories(elsewhere);
    fs::create_symlink(elsewhere, disk.mountPoint() / "Backup");
    fs::create_directories(disk.mountPoint() / "Real");
    fs::create_symlink(elsewhere, disk.mountPoint() / "Real" / "Photos");
    writeFile(source / "Photos" / "a.jpg", "a");
    writeFile(source / "Music" / "b.mp3", "b");

    PosixFileSystem files;
    EXPECT_THROW(
        try {
            OpenDestination(files, PathFlavour::Posix, disk.root(), "Backup/", true);
        } catch (const PlatformError& error) {
            EXPECT_THAT(error.what(), HasSubstr("symbolic link"));
            throw;
        },
        PlatformError);
    // A link one step further down, where a source folder goes: that folder is listed, the rest arrives.
    const CopyOutcome outcome =
        CopyAllFolders(files, PathFlavour::Posix, source.string(),
                       OpenDestination(files, PathFlavour::Posix, disk.root(), "Real", true), {}, {});
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_THAT(outcome.failures[0].reason, HasSubstr("symbolic link"));
    EXPECT_EQ(readFile(disk.mountPoint() / "Real" / "Music" / "b.mp3"), "b");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(anyTemporaryFile(disk.mountPoint()));
}

TEST_F(CopyOnRealMounts, ATargetUnmountedOrPulledMidCopyStopsAndNothingReachesTheSystemDisk) {
    struct Case {
        std::string name;
        ImageKind kind;
        std::function<void(MountedImage&)> takeAway;
    };
    const std::vector<Case> cases = {
        {"unmounted under the copy", ImageKind::Ext4Loop, [](MountedImage& image) { image.unmountLazily(); }},
        {"stick pulled: its driver ends", ImageKind::ExFatFuse,
         [](MountedImage& image) {
             if (const pid_t daemon = image.fuseDaemon()) {
                 ::kill(daemon, SIGKILL);
             }
         }},
    };
    photos(4, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MountedImage target;
        mount(target, c.kind, "OSSGONE");
        if (c.kind == ImageKind::ExFatFuse && target.fuseDaemon() == 0) {
            GTEST_SKIP() << "the exFAT driver process was not found";
        }
        HookedFileSystem files;
        files.beforeCopy = [&](int copies) {
            if (copies == 12) {
                c.takeAway(target);
            }
        };
        const CopyOutcome outcome =
            CopyAllFolders(files, PathFlavour::Posix, source.string(),
                           OpenDestination(files, PathFlavour::Posix, target.root(), "Backup", true), {}, {});
        EXPECT_TRUE(outcome.targetGone);
        EXPECT_FALSE(outcome.complete());
        EXPECT_EQ(std::count_if(outcome.failures.begin(), outcome.failures.end(),
                                [](const CopyFailure& f) { return f.reason.find("went away") != std::string::npos; }),
                  1);
        target.unmount();
        // The mount point is a bare folder of the system disk again: nothing was made there.
        std::error_code error;
        EXPECT_TRUE(!fs::exists(target.mountPoint(), error) || fs::is_empty(target.mountPoint(), error))
            << "written to the system disk";
    }
}

TEST_F(CopyOnRealMounts, CancelEndsARunOnAStickWhoseDriverStoppedAnswering) {
    MountedImage stick;
    mount(stick, ImageKind::ExFatFuse, "OSSFROZE");
    const pid_t daemon = stick.fuseDaemon();
    if (daemon == 0) {
        GTEST_SKIP() << "the exFAT driver process was not found";
    }
    photos(4, 10);
    // Outlives the run: the copy left waiting goes on using it once the driver answers again.
    static HookedFileSystem files;
    std::atomic<bool> frozen = false;
    files.beforeCopy = [&](int copies) {
        if (copies == 8 && !frozen.exchange(true)) {
            ::kill(daemon, SIGSTOP);
        }
    };
    struct Thaw {
        pid_t daemon;
        ~Thaw() { ::kill(daemon, SIGCONT); }
    } thaw{daemon};
    ::alarm(120); // a run that never ends fails the test instead of hanging it

    const auto frozenSince = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    const CopyOutcome outcome = CopyAllFolders(
        files, PathFlavour::Posix, source.string(),
        OpenDestination(files, PathFlavour::Posix, stick.root(), "Backup", true), {}, [&](const CopyProgress&) {
            // The user waits a moment on the frozen progress, then presses Cancel.
            if (frozen && !*frozenSince) {
                *frozenSince = std::chrono::steady_clock::now();
            }
            return !(*frozenSince && std::chrono::steady_clock::now() - **frozenSince > std::chrono::seconds(1));
        });
    // Drive queries on the frozen stick give up too, and share one time bound.
    LinuxDriveService drives;
    EXPECT_FALSE(drives.isReady(stick.root()));
    EXPECT_FALSE(drives.isReady(stick.root()));
    ::alarm(0);

    EXPECT_TRUE(frozen);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.complete());
    EXPECT_TRUE(outcome.leftWaiting.has_value());
    EXPECT_THAT(outcome.failures.back().reason, HasSubstr("did not answer"));
}

// The kernel flushes every file a process still holds when it ends, and on a frozen FUSE drive that flush
// never returns: the copy left waiting there must not keep the program from ending once the run is over.
TEST_F(CopyOnRealMounts, TheProgramEndsAfterACancelThoughACopyIsLeftWaitingOnAFrozenStick) {
    MountedImage stick;
    mount(stick, ImageKind::ExFatFuse, "OSSHANG", "128M");
    const pid_t daemon = stick.fuseDaemon();
    if (daemon == 0) {
        GTEST_SKIP() << "the exFAT driver process was not found";
    }
    for (int i = 0; i < 12; ++i) {
        writeFile(source / "Docs" / ("f" + std::to_string(i) + ".bin"),
                  std::string(6 << 20, static_cast<char>('a' + i)));
    }
    // Declared drives: the source a folder, the target the frozen stick.
    writeFile(temp.path() / "drives.txt",
              "root=/media/demo/SRC/\ttype=2\tlabel=SRC\tmedium=" + source.string() +
                  "\tcapacity=1073741824\nroot=/media/demo/HANG/\ttype=3\tlabel=HANG\tmedium=" +
                  stick.mountPoint().string() + "\tcapacity=1073741824\n");
    const std::string drives = "OSSALINE_FAKE_DRIVES=" + (temp.path() / "drives.txt").string();
    const std::string log = "TEMP=" + temp.path().string();
    const pid_t cli = ::fork();
    ASSERT_GE(cli, 0);
    if (cli == 0) {
        ::putenv(const_cast<char*>(drives.c_str()));
        ::putenv(const_cast<char*>(log.c_str()));
        std::freopen((temp.path() / "out").c_str(), "w", stdout);
        std::freopen((temp.path() / "err").c_str(), "w", stderr);
        ::execl(OSSALINE_CLI, OSSALINE_CLI, "join", "--source", "/media/demo/SRC/", "--target", "/media/demo/HANG/",
                nullptr);
        ::_exit(127);
    }
    struct Thaw {
        pid_t daemon;
        ~Thaw() { ::kill(daemon, SIGCONT); }
    } thaw{daemon};
    const auto waitUntil = [](auto done, std::chrono::seconds bound) {
        for (const auto end = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < end;) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    std::error_code error;
    EXPECT_TRUE(waitUntil([&] { return fs::exists(stick.mountPoint() / "Docs", error); }, std::chrono::seconds(30)));
    ::kill(daemon, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(cli, SIGINT);

    int status = 0;
    const bool ended = waitUntil([&] { return ::waitpid(cli, &status, WNOHANG) == cli; }, std::chrono::seconds(20));
    ::kill(daemon, SIGCONT); // before waiting for a program still stuck, which would wait for good
    if (!ended) {
        ::waitpid(cli, &status, 0);
    }
    EXPECT_TRUE(ended) << "the program waited on the frozen stick after its run";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_THAT(readFile(temp.path() / "err"), HasSubstr("was left waiting on it"));
}

// The inode number of every file under root, by relative path.
std::map<std::string, ino_t> inodesOf(const fs::path& root) {
    std::map<std::string, ino_t> inodes;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat status {};
        if (entry.is_regular_file() && ::stat(entry.path().c_str(), &status) == 0) {
            inodes[entry.path().lexically_relative(root).string()] = status.st_ino;
        }
    }
    return inodes;
}

std::int64_t availableKB(const fs::path& path) {
    return static_cast<std::int64_t>(fs::space(path).available / 1024);
}

// ossaline-cli with the history log in logFolder: the exit code, and what it wrote on both outputs.
std::pair<int, std::string> runCli(const fs::path& logFolder, const std::string& arguments) {
    const fs::path output = logFolder / "output.txt";
    const int status = std::system(("TEMP=" + testing::Quote(logFolder.string()) + " " + testing::Quote(OSSALINE_CLI) +
                                    " " + arguments + " >" + testing::Quote(output.string()) + " 2>&1")
                                       .c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(output)};
}

// Sets a file's modification time to whole seconds since 1970 (even ones: FAT-like file systems keep two).
void setModified(const fs::path& path, std::time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The join report's JSON, checked to be valid and read back as lines: the outcome, each copy, each
// replaced path.
std::string reportLines(const fs::path& report) {
    const std::string script =
        "import json,sys\n"
        "r = json.loads(open(sys.argv[1], encoding='utf-8').read())\n"
        "print('outcome', r['outcome'])\n"
        "for c in r['copies']:\n"
        "    print(c['source'], c['target'], c['destination'], c['state'], c['copied'],\n"
        "          c['unchanged'], len(c['failures']))\n"
        "for p in r['replaced']:\n"
        "    print(p['destination'], p['path'], 'kept', p['kept'], 'replaced', *p['replaced'])\n";
    return testing::Output("python3 -c " + testing::Quote(script) + " " + testing::Quote(report.string()));
}

// Two sticks hold files of the same size and time but other bytes at the same paths (two cameras' first
// photo): joined onto an ext4 and an exFAT target, the later stick's files are the ones there and the report
// names each such path with the stick kept and the one replaced; joined again, nothing is written, the later
// stick's bytes stay, and the report says the same of the paths.
TEST_F(CopyOnRealMounts, TheLaterOfTwoSticksWithSameSizedSameTimedFilesIsKeptAndReported) {
    MountedImage first, second, disk, backup;
    mount(first, ImageKind::ExFatFuse, "OSSCAM1");
    mount(second, ImageKind::ExFatFuse, "OSSCAM2");
    mount(disk, ImageKind::Ext4Loop, "OSSDISK");
    mount(backup, ImageKind::ExFatFuse, "OSSBACK");
    if (IsSkipped()) {
        return;
    }
    constexpr std::time_t kTaken = 1'700'000'000;
    const std::string photo = "DCIM/100CANON/IMG_0001.JPG";
    const std::string same = "Docs/same.txt";
    for (const auto& [stick, fill] : {std::pair{&first, 'a'}, std::pair{&second, 'b'}}) {
        writeFile(stick->mountPoint() / photo, std::string(5000, fill));
        writeFile(stick->mountPoint() / same, std::string(6, fill));
        setModified(stick->mountPoint() / photo, kTaken);
        setModified(stick->mountPoint() / same, kTaken);
    }
    writeFile(first.mountPoint() / "DCIM/100CANON/IMG_0002.JPG", "only on the first");
    writeFile(second.mountPoint() / "Music/b.ogg", "only on the second");
    testing::TemporaryFolder logFolder;
    const fs::path report = logFolder.path() / "report.json";
    const std::string join = "join --source " + testing::Quote(first.root()) + " --source " +
                             testing::Quote(second.root()) + " --target " + testing::Quote(disk.root()) + " --target " +
                             testing::Quote(backup.root()) + " --subfolder Backup --report " +
                             testing::Quote(report.string());
    const auto expectedReport = [&](const std::string& copied, const std::string& unchanged) {
        std::string lines = "outcome done";
        for (const MountedImage* stick : {&first, &second}) {
            for (const MountedImage* target : {&disk, &backup}) {
                lines += "\n" + stick->root() + " " + target->root() + " " + target->root() + "Backup completed " +
                         copied + " " + unchanged + " 0";
            }
        }
        for (const MountedImage* target : {&disk, &backup}) {
            for (const std::string& path : {photo, same}) {
                lines +=
                    "\n" + target->root() + "Backup " + path + " kept " + second.root() + " replaced " + first.root();
            }
        }
        return lines;
    };
    const auto laterBytesEverywhere = [&] {
        for (const MountedImage* target : {&disk, &backup}) {
            SCOPED_TRACE(target->root());
            EXPECT_EQ(readFile(target->mountPoint() / "Backup" / photo), std::string(5000, 'b'));
            EXPECT_EQ(readFile(target->mountPoint() / "Backup" / same), std::string(6, 'b'));
            EXPECT_EQ(readFile(target->mountPoint() / "Backup/DCIM/100CANON/IMG_0002.JPG"), "only on the first");
            EXPECT_EQ(readFile(target->mountPoint() / "Backup/Music/b.ogg"), "only on the second");
        }
    };

    auto [exit, output] = runCli(logFolder.path(), join);
    ASSERT_EQ(exit, 0) << output;
    laterBytesEverywhere();
    EXPECT_EQ(reportLines(report), expectedReport("3", "0"));
    const auto firstCopy = inodesOf(disk.mountPoint());

    std::tie(exit, output) = runCli(logFolder.path(), join);
    ASSERT_EQ(exit, 0) << output;
    laterBytesEverywhere();
    EXPECT_EQ(inodesOf(disk.mountPoint()), firstCopy) << "a file in place was written again";
    EXPECT_EQ(reportLines(report), expectedReport("0", "3"));
}

// A stick already copied onto a target that has less room left than the stick holds: the room test counts
// what would really be written, so joining again writes nothing, and then only the file changed since.
TEST_F(CopyOnRealMounts, ReJoiningOntoATargetWithLessRoomThanTheStickWritesOnlyWhatChanged) {
    MountedImage stick, disk;
    mount(stick, ImageKind::Ext4Loop, "OSSREJ1", "64M");
    mount(disk, ImageKind::Ext4Loop, "OSSREJ2", "64M");
    if (IsSkipped()) {
        return;
    }
    constexpr std::int64_t kStickKB = 3 * 12 * 1024;
    for (int folder = 0; folder < 3; ++folder) {
        for (int file = 0; file < 12; ++file) {
            writeFile(stick.mountPoint() / ("DCIM" + std::to_string(folder)) / ("IMG_" + std::to_string(file) + ".JPG"),
                      std::string(1 << 20, static_cast<char>('a' + folder * 12 + file)));
        }
    }
    testing::TemporaryFolder logFolder;
    const fs::path log = logFolder.path() / "Ossaline.txt";
    const std::string join =
        "join --source " + testing::Quote(stick.root()) + " --target " + testing::Quote(disk.root());
    const auto historyLines = [&] {
        const std::string text = readFile(log);
        return std::count(text.begin(), text.end(), '\n');
    };
    const auto sameTree = [&] {
        const auto files = inodesOf(stick.mountPoint());
        EXPECT_EQ(treeOf(disk.mountPoint()), treeOf(stick.mountPoint()));
        for (const auto& [path, inode] : files) {
            EXPECT_EQ(readFile(disk.mountPoint() / path), readFile(stick.mountPoint() / path)) << path;
        }
    };

    auto [exit, output] = runCli(logFolder.path(), join);
    ASSERT_EQ(exit, 0) << output;
    ASSERT_LT(availableKB(disk.mountPoint()), kStickKB) << "the target must have less room left than the stick holds";
    const auto firstCopy = inodesOf(disk.mountPoint());
    EXPECT_EQ(historyLines(), 1);

    std::tie(exit, output) = runCli(logFolder.path(), join + " --dry-run");
    EXPECT_EQ(exit, 0) << output;
    EXPECT_THAT(output, HasSubstr("\twould copy\tneeds 0 KiB, "));
    std::tie(exit, output) = runCli(logFolder.path(), join);
    EXPECT_EQ(exit, 0) << output;
    EXPECT_THAT(output, ::testing::Not(HasSubstr("No free space")));
    EXPECT_EQ(inodesOf(disk.mountPoint()), firstCopy) << "a file in place was written again";
    EXPECT_EQ(historyLines(), 2);

    // New contents of the same size, and a new time.
    const fs::path changed = stick.mountPoint() / "DCIM1" / "IMG_5.JPG";
    writeFile(changed, std::string(1 << 20, 'Z'));
    fs::last_write_time(changed, fs::last_write_time(changed) + std::chrono::seconds(10));
    std::tie(exit, output) = runCli(logFolder.path(), join);
    EXPECT_EQ(exit, 0) << output;
    auto expected = firstCopy;
    const auto rejoined = inodesOf(disk.mountPoint());
    EXPECT_NE(rejoined.at("DCIM1/IMG_5.JPG"), firstCopy.at("DCIM1/IMG_5.JPG"));
    expected["DCIM1/IMG_5.JPG"] = rejoined.at("DCIM1/IMG_5.JPG");
    EXPECT_EQ(rejoined, expected) << "only the changed file is written";
    sameTree();
    EXPECT_EQ(historyLines(), 3);
}

// Tiny files whose bytes fit many times over, but not the clusters they take: refused before anything is
// written, by the run and the dry run alike, where the copy would otherwise stop half-way on a full stick.
TEST_F(CopyOnRealMounts, TinyFilesThatFitByBytesButNotByClustersAreRefusedUpFront) {
    MountedImage stick, disk;
    mount(stick, ImageKind::Ext4Loop, "OSSTINY1");
    mount(disk, ImageKind::ExFatFuse, "OSSTINY2", "16M", "131072");
    if (IsSkipped()) {
        return;
    }
    constexpr int kFiles = 200;
    for (int file = 0; file < kFiles; ++file) {
        writeFile(stick.mountPoint() / "Notes" / ("note" + std::to_string(file) + ".txt"), std::string(100, 'n'));
    }
    LinuxDriveService drives;
    const VolumeSpace space = drives.space(disk.root());
    ASSERT_EQ(space.allocationUnit, 131072u) << "the cluster size, as the exFAT driver reports it";
    ASSERT_GT(space.availableBytes, 100u * kFiles);
    ASSERT_LT(space.availableBytes, 131072u * kFiles);

    testing::TemporaryFolder logFolder;
    const std::string join =
        "join --source " + testing::Quote(stick.root()) + " --target " + testing::Quote(disk.root());
    auto [exit, output] = runCli(logFolder.path(), join + " --dry-run");
    EXPECT_NE(exit, 0) << output;
    // A cluster for each file, one for the new folder "Notes" (the stick's "lost+found" is not copied), and
    // one for the names going into the stick's root folder.
    EXPECT_THAT(output, HasSubstr("\tno room\tneeds " + std::to_string((kFiles + 2) * 128) + " KiB, "));

    std::tie(exit, output) = runCli(logFolder.path(), join);
    EXPECT_NE(exit, 0) << output;
    EXPECT_THAT(output, HasSubstr("No free space at drive " + disk.root()));
    EXPECT_TRUE(treeOf(disk.mountPoint()).empty()) << "nothing is written on the target";
}

} // namespace
} // namespace ossaline
