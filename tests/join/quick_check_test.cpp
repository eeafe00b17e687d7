#include "join/quick_check.h"

#include "join/copy_all_folders.h"
#include "platform/linux/posix_file_system.h"
#include "support/file_system_decorator.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace ossaline {
namespace {

namespace fs = std::filesystem;
using TempFolder = testing::TemporaryFolder;
using testing::readFile;
using testing::writeFile;

FileStamp stamp(std::uint64_t size, std::int64_t seconds, std::uint32_t nanoseconds) {
    return {size, {seconds, nanoseconds}};
}

TEST(QuickCheck, SameSizeAndTimeAsFinelyAsTheDestinationKeepsIt) {
    struct Case {
        std::string name;
        FileStamp destination;
        TimeResolution resolution;
        bool same;
    };
    const FileStamp source = stamp(100, 1'700'000'001, 123'456'789);
    const std::vector<Case> cases = {
        {"identical", source, TimeResolution::Fine, true},
        {"another size", stamp(101, 1'700'000'001, 123'456'789), TimeResolution::Fine, false},
        {"a nanosecond later", stamp(100, 1'700'000'001, 123'456'790), TimeResolution::Fine, false},
        {"a nanosecond earlier", stamp(100, 1'700'000'001, 123'456'788), TimeResolution::Fine, false},
        {"cut to 100 ns (NTFS)", stamp(100, 1'700'000'001, 123'456'700), TimeResolution::Fine, true},
        {"cut to 10 ms (exFAT)", stamp(100, 1'700'000'001, 120'000'000), TimeResolution::Fine, true},
        {"cut to the second", stamp(100, 1'700'000'001, 0), TimeResolution::Fine, true},
        {"a second earlier, cut", stamp(100, 1'700'000'000, 0), TimeResolution::Fine, false},
        {"rounded up, not cut", stamp(100, 1'700'000'002, 0), TimeResolution::Fine, false},
        {"FAT, cut to two seconds", stamp(100, 1'700'000'000, 0), TimeResolution::TwoSeconds, true},
        {"FAT, rounded up", stamp(100, 1'700'000'002, 0), TimeResolution::TwoSeconds, true},
        {"FAT, two seconds off", stamp(100, 1'699'999'999, 123'456'789), TimeResolution::TwoSeconds, false},
        // Windows shows every FAT time an hour off after each change of daylight-saving time.
        {"FAT, an hour later", stamp(100, 1'700'003'600, 0), TimeResolution::TwoSeconds, true},
        {"FAT, an hour earlier", stamp(100, 1'699'996'402, 0), TimeResolution::TwoSeconds, true},
        {"FAT, an hour and two seconds off", stamp(100, 1'700'003'603, 123'456'789), TimeResolution::TwoSeconds, false},
        {"FAT, two hours off (time zone)", stamp(100, 1'700'007'201, 123'456'789), TimeResolution::TwoSeconds, false},
        {"an hour off, not FAT", stamp(100, 1'700'003'601, 123'456'789), TimeResolution::Fine, false},
        {"FAT, another size", stamp(99, 1'700'000'001, 123'456'789), TimeResolution::TwoSeconds, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SameFile(source, c.destination, c.resolution), c.same);
    }
    // Before 1970 too.
    EXPECT_TRUE(SameFile(stamp(1, -3, 500'000'000), stamp(1, -3, 0), TimeResolution::Fine));
    EXPECT_FALSE(SameFile(stamp(1, -3, 500'000'000), stamp(1, -2, 0), TimeResolution::Fine));
}

TEST(QuickCheck, RoomCountsGrowthAndTheLargestReplacementsUnderWayInWholeUnits) {
    struct Replacing {
        std::uint64_t size;
        std::uint64_t replaced;
    };
    struct Case {
        std::string name;
        std::uint64_t unit;
        std::vector<std::uint64_t> added;
        std::vector<Replacing> replacing;
        int folders;
        std::uint64_t bytes;
        std::uint64_t growth;
    };
    constexpr std::uint64_t k4 = 4096;
    constexpr std::uint64_t k128 = 128 * 1024;
    // Two files at once, so room for the two largest replacements under way.
    const std::vector<Case> cases = {
        // 300 over 100 grows by 200 and has both there until the rename (100); 50 over 500 frees nothing
        // ahead of time (50 while both are there); 700 over 700 needs 700 while both are there.
        {"unit unknown: bytes", 0, {1000}, {{300, 100}, {50, 500}, {700, 700}}, 1, 1000 + 200 + 700 + 100, 1200},
        {"the same files on 4 KiB blocks", k4, {1000}, {{300, 100}, {50, 500}, {700, 700}}, 1, 4 * k4, 2 * k4},
        {"tiny new files and a folder on 128 KiB clusters", k128, {1, 1, 1, 100}, {}, 1, 5 * k128, 5 * k128},
        {"an empty file takes no unit", k4, {0}, {}, 0, 0, 0},
        {"growing within its unit", k4, {}, {{4000, 100}}, 0, k4, 0},
        {"growing by a unit", k4, {}, {{k4 + 1, k4}}, 0, 2 * k4, k4},
        {"shrinking within its unit", k4, {}, {{100, 4000}}, 0, k4, 0},
        {"shrinking by a unit", k4, {}, {{100, k4 + 1}}, 0, k4, 0},
        {"nothing", k128, {}, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomNeeded room(2, c.unit);
        for (std::uint64_t size : c.added) {
            room.addNew(size);
        }
        for (const Replacing& file : c.replacing) {
            room.addReplacing(file.size, file.replaced);
        }
        for (int i = 0; i < c.folders; ++i) {
            room.addFolder();
        }
        EXPECT_EQ(room.bytes(), c.bytes);
        EXPECT_EQ(room.growth(), c.growth);
    }
}

// --- the quick check and the room test in the copy ------------------------------------------------------

struct Node {
    ino_t inode;
    std::string content;
};

// Relative path to inode and content of every file under the folder.
std::map<std::string, Node> filesOf(const fs::path& folder) {
    std::map<std::string, Node> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            struct stat st {};
            ::stat(entry.path().c_str(), &st);
            files[fs::relative(entry.path(), folder).string()] = {st.st_ino, readFile(entry.path())};
        }
    }
    return files;
}

class Rejoin : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir / "src/Photos/a.jpg", std::string(3 * 1024, 'a'));
        writeFile(dir / "src/Photos/b.jpg", std::string(2 * 1024, 'b'));
        writeFile(dir / "src/Music/deep/c.mp3", std::string(1 * 1024, 'c'));
        fs::create_directories(dir / "dst");
        ASSERT_TRUE(copy().complete());
    }
    CopyOutcome copy(CopyOptions options = {}) {
        return CopyAllFolders(files, PathFlavour::Posix, dir / "src", dir / "dst", options, {});
    }
    // New contents of the same size, written later.
    void change(const std::string& name, char fill) {
        const fs::path path = dir.path() / "src" / name;
        const auto before = fs::last_write_time(path);
        writeFile(path, std::string(fs::file_size(path), fill));
        fs::last_write_time(path, before + std::chrono::seconds(3));
    }

    TempFolder dir;
    PosixFileSystem files;
};

TEST_F(Rejoin, OnlyTheChangedFileIsWrittenAgain) {
    const auto before = filesOf(dir / "dst");
    change("Photos/b.jpg", 'B');

    const CopyOutcome outcome = copy();

    EXPECT_TRUE(outcome.complete());
    EXPECT_EQ(outcome.filesCopied, 3u) << "unchanged files count as copied";
    EXPECT_EQ(outcome.filesUnchanged, 2u);
    EXPECT_EQ(outcome.bytesCopied, 2 * 1024u);
    const auto after = filesOf(dir / "dst");
    EXPECT_EQ(after.at("Photos/a.jpg").inode, before.at("Photos/a.jpg").inode);
    EXPECT_EQ(after.at("Music/deep/c.mp3").inode, before.at("Music/deep/c.mp3").inode);
    EXPECT_NE(after.at("Photos/b.jpg").inode, before.at("Photos/b.jpg").inode);
    EXPECT_EQ(after.at("Photos/b.jpg").content, std::string(2 * 1024, 'B'));
    EXPECT_EQ(after.size(), filesOf(dir / "src").size());
}

// Joined again with nothing changed, no folder below the destination is written or has its time set again: each
// keeps the source's time and its status change time.
// Each folder read (listed, with or without its files' sizes), and each file asked about by name, by path.
class AskCount : public testing::FileSystemDecorator {
public:
    using FileSystemDecorator::FileSystemDecorator;
    using FileSystemDecorator::listFolder;
    std::vector<FolderEntry> listFolder(const FolderHandle& folder) override {
        ++listed[folder->path()];
        return FileSystemDecorator::listFolder(folder);
    }
    std::vector<FolderEntry> listSource(const FolderHandle& folder) override {
        ++listed[folder->path()];
        return FileSystemDecorator::listSource(folder);
    }
    std::optional<FileStamp> existingFile(const FolderHandle& folder, const std::string& name) noexcept override {
        ++asked[folder->path() + "/" + name];
        return FileSystemDecorator::existingFile(folder, name);
    }
    FolderHandle openSubfolder(const FolderHandle& parent, const std::string& name, bool create) override {
        ++opened[parent->path() + "/" + name];
        return FileSystemDecorator::openSubfolder(parent, name, create);
    }
    std::map<std::string, int> listed;
    std::map<std::string, int> asked;
    std::map<std::string, int> opened;
};

// A source folder is read once, by the scan: the look asks only the facts of the files the scan listed. A folder
// the copy writes into is not read or opened again: the copy takes what its look found there and in the source,
// and asks only the source whether the files it leaves in place are still as listed.
TEST_F(Rejoin, AFolderWithAChangedFileIsListedAndAskedAboutOnce) {
    change("Photos/b.jpg", 'B');
    AskCount counted(files);
    CopyOptions noLaterCopy;
    noLaterCopy.notePaths = false; // as a run with no later copy onto the destination makes it

    const CopyOutcome outcome = CopyAllFolders(counted, PathFlavour::Posix, dir / "src", dir / "dst", noLaterCopy, {});

    EXPECT_TRUE(outcome.complete());
    EXPECT_EQ(outcome.filesUnchanged, 2u);
    EXPECT_EQ(readFile(dir.path() / "dst/Photos/b.jpg"), std::string(2 * 1024, 'B'));
    for (const char* folder : {"Photos", "Music", "Music/deep"}) {
        EXPECT_EQ(counted.listed[(dir.path() / "src" / folder).string()], 1) << folder;
    }
    const std::map<std::string, int> once{{(dir.path() / "dst/Photos/a.jpg").string(), 1},
                                          {(dir.path() / "dst/Photos/b.jpg").string(), 1},
                                          {(dir.path() / "dst/Music/deep/c.mp3").string(), 1},
                                          {(dir.path() / "src/Photos/a.jpg").string(), 1},
                                          {(dir.path() / "src/Photos/b.jpg").string(), 1}};
    EXPECT_EQ(counted.asked, once);
    // The scan opens the source folder, the look the destination's; the look, the copy and the folder's time take
    // them.
    EXPECT_EQ(counted.opened[(dir.path() / "src/Photos").string()], 1);
    EXPECT_EQ(counted.opened[(dir.path() / "dst/Photos").string()], 1);
}

TEST_F(Rejoin, NothingChangedWritesNothingBelowTheDestination) {
    const auto stamps = [&] {
        std::map<std::string, std::pair<timespec, timespec>> folders; // modified, status changed
        for (const auto& entry : fs::recursive_directory_iterator(dir / "dst")) {
            struct stat st {};
            ::stat(entry.path().c_str(), &st);
            folders[fs::relative(entry.path(), dir / "dst").string()] = {st.st_mtim, st.st_ctim};
        }
        return folders;
    };
    const auto before = stamps();
    CopyOptions noLaterCopy;
    noLaterCopy.notePaths = false; // no path to note: folders found in place are left alone

    const CopyOutcome outcome = copy(noLaterCopy);

    EXPECT_TRUE(outcome.complete());
    EXPECT_EQ(outcome.filesUnchanged, 3u);
    for (const auto& [path, times] : stamps()) {
        SCOPED_TRACE(path);
        const auto& [modified, changed] = before.at(path);
        EXPECT_EQ(times.first.tv_sec, modified.tv_sec);
        EXPECT_EQ(times.first.tv_nsec, modified.tv_nsec);
        EXPECT_EQ(times.second.tv_sec, changed.tv_sec);
        EXPECT_EQ(times.second.tv_nsec, changed.tv_nsec);
    }
    for (const char* folder : {"Photos", "Music", "Music/deep"}) {
        EXPECT_EQ(fs::last_write_time(fs::path(dir / "dst") / folder),
                  fs::last_write_time(fs::path(dir / "src") / folder))
            << folder;
    }
}

TEST_F(Rejoin, AnythingButTheSameRegularFileIsCopiedAsBefore) {
    // Same size, another time; another size, same time; a link and a folder where the files go.
    const auto bTime = fs::last_write_time(dir / "dst/Photos/b.jpg");
    fs::last_write_time(dir / "dst/Photos/a.jpg",
                        fs::last_write_time(dir / "dst/Photos/a.jpg") - std::chrono::hours(1));
    writeFile(dir / "dst/Photos/b.jpg", "short");
    fs::last_write_time(dir / "dst/Photos/b.jpg", bTime);
    fs::remove(dir / "dst/Music/deep/c.mp3");
    fs::create_symlink(dir / "src/Music/deep/c.mp3", dir / "dst/Music/deep/c.mp3");

    const CopyOutcome outcome = copy();

    EXPECT_TRUE(outcome.complete());
    EXPECT_EQ(outcome.filesUnchanged, 0u);
    EXPECT_FALSE(fs::is_symlink(dir / "dst/Music/deep/c.mp3"));
    for (const auto& [name, node] : filesOf(dir / "src")) {
        EXPECT_EQ(readFile(dir.path() / "dst" / name), node.content) << name;
    }
}

TEST_F(Rejoin, CopyingEverythingWritesEveryFileAgain) {
    const auto before = filesOf(dir / "dst");
    CopyOptions all;
    all.quickCheck = false;

    const CopyOutcome outcome = copy(all);

    EXPECT_TRUE(outcome.complete());
    EXPECT_EQ(outcome.filesUnchanged, 0u);
    EXPECT_EQ(outcome.bytesCopied, 6 * 1024u);
    for (const auto& [name, node] : filesOf(dir / "dst")) {
        EXPECT_NE(node.inode, before.at(name).inode) << name;
    }
}

TEST_F(Rejoin, TheRoomTestCountsOnlyWhatWillBeWritten) {
    CopyOptions tight;
    // Far less than the 6 KiB of the source: everything but b.jpg is in place.
    change("Photos/b.jpg", 'B');
    tight.freeKB = 1;
    const CopyOutcome refused = copy(tight);
    ASSERT_TRUE(refused.noRoom);
    EXPECT_FALSE(refused.complete());
    // b.jpg's new copy is there whole before the old one goes.
    EXPECT_EQ(refused.noRoom->neededKB, 2);
    EXPECT_EQ(refused.noRoom->freeKB, 1);
    EXPECT_EQ(readFile(dir / "dst/Photos/b.jpg"), std::string(2 * 1024, 'b')) << "nothing written when refused";

    tight.freeKB = 2;
    EXPECT_TRUE(copy(tight).complete());
    tight.freeKB = 0;
    const CopyOutcome unchanged = copy(tight);
    EXPECT_TRUE(unchanged.complete()) << "everything in place needs no room";
    EXPECT_EQ(unchanged.filesUnchanged, 3u);
}

// Two sticks hold Docs/same.txt with the same size and time but other bytes. Within one run the later
// source's file replaces the one the earlier source wrote, whatever the quick check would say; joined again,
// both are found in place (the quick check compares with what was there before the run) and the later
// source's bytes stay. The plan makes the same decisions.
TEST(LaterSource, ReplacesWhatAnEarlierSourceOfTheRunWroteAndARejoinKeepsIt) {
    TempFolder dir;
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& [source, bytes] : {std::pair{"a", "AAAA"}, std::pair{"b", "BBBB"}}) {
        writeFile(dir.path() / source / "Docs/same.txt", bytes);
        fs::last_write_time(dir.path() / source / "Docs/same.txt", when);
    }
    writeFile(dir / "a/Docs/only-a.txt", "a");
    fs::create_directories(dir / "dst");
    PosixFileSystem files;
    struct Copy {
        CopyPlan plan;
        CopyOutcome outcome;
    };
    // The plans of both copies first (as the dry run makes them), then the copies (as the run makes them).
    const auto join = [&] {
        std::vector<Copy> copies(2);
        PlannedFiles planned;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            copies[i].plan = PlanCopy(files, PathFlavour::Posix, dir / (i == 0 ? "a" : "b"),
                                      files.openFolder(dir / "dst"), {}, planned);
            PlannedFiles leaves = copies[i].plan.leaves;
            leaves.merge(planned);
            planned = std::move(leaves);
        }
        RunPaths paths;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            CopyOptions options;
            options.earlier = &paths;
            copies[i].outcome =
                CopyAllFolders(files, PathFlavour::Posix, dir / (i == 0 ? "a" : "b"), dir / "dst", options, {});
            EXPECT_TRUE(copies[i].outcome.complete());
            paths.add(static_cast<std::uint32_t>(i), copies[i].outcome.written, copies[i].outcome.placed);
        }
        return copies;
    };
    const std::vector<PlacedOverEarlier> same = {{"Docs/same.txt", 0}};

    const std::vector<Copy> first = join();
    EXPECT_EQ(readFile(dir / "dst/Docs/same.txt"), "BBBB");
    EXPECT_EQ(first[1].outcome.filesUnchanged, 0u);
    EXPECT_EQ(first[1].outcome.placedOverEarlier, same);
    EXPECT_EQ(first[1].plan.neededKB, 1) << "the room test counts the replacement";
    EXPECT_TRUE(first[1].plan.leaves.at("Docs/same.txt").written);

    const std::vector<Copy> again = join();
    EXPECT_EQ(readFile(dir / "dst/Docs/same.txt"), "BBBB");
    for (const Copy& copy : again) {
        EXPECT_EQ(copy.outcome.filesUnchanged, copy.outcome.filesCopied);
        EXPECT_EQ(copy.plan.neededKB, 0);
        EXPECT_FALSE(copy.plan.leaves.at("Docs/same.txt").written);
        EXPECT_TRUE(copy.outcome.written.empty());
    }
    EXPECT_EQ(again[1].outcome.placedOverEarlier, same) << "both sources provided it, the later one's bytes stay";
    EXPECT_EQ(again[0].outcome.placed.size(), 2u);
}

TEST(RoomTest, FilesTakeWholeUnitsAndNewFoldersOneEach) {
    TempFolder dir;
    for (int i = 0; i < 20; ++i) {
        writeFile(dir.path() / "src/Notes/small" / ("n" + std::to_string(i) + ".txt"), std::string(10, 'n'));
    }
    fs::create_directories(dir / "dst/Notes");
    PosixFileSystem files;
    CopyOptions options;
    options.allocationUnit = 4096;
    options.workers = 2; // two temporary names at a time: the folder's names fit its one block
    // 200 bytes, yet 20 blocks of 4 KiB, one for the new folder "small" and one for its name in "Notes", which
    // is there already and may be full.
    options.freeKB = 87;
    const CopyOutcome refused = CopyAllFolders(files, PathFlavour::Posix, dir / "src", dir / "dst", options, {});
    ASSERT_TRUE(refused.noRoom);
    EXPECT_EQ(refused.noRoom->neededKB, 88);
    EXPECT_FALSE(fs::exists(dir / "dst/Notes/small")) << "nothing written when refused";

    options.freeKB = 88;
    EXPECT_TRUE(CopyAllFolders(files, PathFlavour::Posix, dir / "src", dir / "dst", options, {}).complete());
    EXPECT_EQ(readFile(dir / "dst/Notes/small/n7.txt"), std::string(10, 'n'));
}

} // namespace
} // namespace ossaline
