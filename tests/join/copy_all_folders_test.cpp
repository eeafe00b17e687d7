/*
 * Checks CopyAllFolders, which copies every folder under a source root (but not the root's own
 * files) into a destination folder and returns a CopyOutcome with counts, failures, cancellation
 * and the target's state. Each test builds a tree in a TempFolder, runs the copy through the host
 * file system or a FileSystemDecorator subclass, then compares the landed tree, read via treeOf,
 * and the outcome's fields with what it expects. The decorators override one or two virtual calls
 * (staging a copy, listing, flushing, making durable, linking, name keys) and forward the rest, so
 * they see the engine's calls in the order it makes them: they inject faults, freeze a copy or
 * record when copies are placed. kHost, kHostMakesLinks and kHostBatchesCopies pick which cases
 * and expectations apply on each platform, and the last test mounts a real FAT image when it runs
 * as root on POSIX.
 */
#include "join/copy_all_folders.h"

#include "platform/fake/fake_platform.h"

#include "support/file_system_decorator.h"
#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ossaline {

// A failure as a failed expectation shows it.
inline void PrintTo(const CopyFailure& failure, std::ostream* out) {
    *out << "{" << failure.path << ": " << failure.reason << (failure.folderTimeOnly ? " (folder time only)" : "")
         << "}";
}

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using TempFolder = testing::TemporaryFolder;
using testing::FileSystemDecorator;
using testing::HostFileSystem;
using testing::readFile;
using testing::writeFile;

#ifdef _WIN32
// Windows hosts pass this flavour to CopyAllFolders, and native() uses its separator.
constexpr PathFlavour kHost = PathFlavour::Windows;
// Wine makes no symbolic links, and a Windows user needs a privilege for them.
constexpr bool kHostMakesLinks = false;
// Windows flushes each copy through its own handle and places it whole as it is made: no copy waits for a
// flush of the volume.
constexpr bool kHostBatchesCopies = false;
#else
// Host paths are handed to CopyAllFolders in POSIX form, and native() leaves them as written where
// the separator is '/'.
constexpr PathFlavour kHost = PathFlavour::Posix;
// Lets the link tests run and adds a link to the progress test's file count.
constexpr bool kHostMakesLinks = true;
// Copies wait for a shared flush before they are placed, so the cancel test expects exactly the
// placed files to be counted, and the durability test goes on to its failing-flush half.
constexpr bool kHostBatchesCopies = true;
#endif

// A relative path written with '/' in the host's form.
std::string native(std::string path) {
    // Each '/' becomes the host's separator, so expected failure paths and suffix matches such as
    // failCopyOf compare equal to the paths the engine reports.
    std::replace(path.begin(), path.end(), '/', separatorOf(kHost));
    return path;
}

// Every path under root, relative, with a trailing '/' for folders and "->target" for links.
std::set<std::string> treeOf(const std::string& root) {
    // A set keeps the entries sorted, so two trees compare equal whatever order the directory walk
    // visits them in.
    std::set<std::string> paths;
    // With default options the iterator does not descend through directory links, so a link to a
    // folder is recorded once and never entered, and what lies beyond it cannot appear in the set.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // The generic form uses '/' on every host, which is why the expected sets are written with
        // '/' even on Windows.
        std::string relative = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink()) {
            // The stored link text is kept as it is, relative or absolute, e.g. "A/loop->." for a
            // link to ".", so a link that was resolved or rewritten during the copy shows up as a
            // difference.
            relative += "->" + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            // The trailing '/' tells an empty folder apart from an empty file of the same name.
            relative += "/";
        }
        paths.insert(relative);
    }
    return paths;
}

// Looks for a leftover temporary name anywhere below root, using the same test the engine applies.
bool hasTemporaryFiles(const std::string& root) {
    for (const auto& path : treeOf(root)) {
        // An entry for a folder ends in '/', so its filename part is empty and the check matches
        // only files and links.
        if (IsTemporaryName(fs::path(path).filename().string())) {
            return true;
        }
    }
    return false;
}

// The real files, with faults to order: a copy that fails, a flush that fails, and counts.
class FaultyFileSystem : public FileSystemDecorator {
public:
    // Matched with ends_with against the source path, so a leading separator restricts it to a
    // whole file name.
    std::string failCopyOf;    // a source path ending in this fails
    // Matched against the folder's own path, so "/Bad" hits B/Bad but not B/Bad/Deep, whose path
    // ends in "/Deep".
    std::string failListingOf; // a source folder ending in this is found, but cannot be listed for its files
    // When set, each flush is still recorded in flushed before it throws.
    bool failFlush = false;
    // Path of each folder handed to flushVolume, in call order; tests use it to count flushes per
    // run.
    std::vector<std::string> flushed;

    StagedFile stageCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                         const ByteProgress& progress) override {
        // Throws before forwarding, so nothing is staged on the target for that source.
        if (!failCopyOf.empty() && source.path.ends_with(failCopyOf)) {
            throw PlatformError("Cannot open \"" + source.path + "\": Input/output error");
        }
        return FileSystemDecorator::stageCopy(source, folder, name, progress);
    }
    // Both listing calls fail the same folder, so the fault hits whichever of them the engine uses
    // for a folder.
    std::vector<FolderEntry> listSource(const FolderHandle& folder) override {
        failListing(folder);
        return FileSystemDecorator::listSource(folder);
    }
    std::vector<FolderEntry> completeListing(const FolderHandle& folder, std::vector<FolderEntry> listed) override {
        failListing(folder);
        return FileSystemDecorator::completeListing(folder, std::move(listed));
    }
    void flushVolume(const FolderHandle& folder) override {
        // Recorded before the possible throw, so a failed flush still counts as one flush.
        flushed.push_back(folder->path());
        if (failFlush) {
            throw PlatformError("Cannot write everything to the device holding \"" + folder->path() +
                                "\": Input/output error");
        }
        FileSystemDecorator::flushVolume(folder);
    }

private:
    // Throws a PlatformError naming the folder when its path ends in failListingOf; does nothing
    // when that string is empty.
    void failListing(const FolderHandle& folder) const {
        if (!failListingOf.empty() && folder->path().ends_with(failListingOf)) {
            throw PlatformError("Cannot list the folder \"" + folder->path() + "\": Input/output error");
        }
    }
};

// The path must match exactly and the reason need only contain reasonPart, so platform wording
// around it may differ.
auto failureAt(const std::string& path, const std::string& reasonPart) {
    return AllOf(Field(&CopyFailure::path, path), Field(&CopyFailure::reason, HasSubstr(reasonPart)));
}

// Moves a folder's modification time back by hours. (std::filesystem cannot set a folder's time on Windows.)
void moveFolderTimeBack(const std::string& path, int hours) {
#ifdef _WIN32
    // Widens each char to one wchar_t unchanged, which keeps the path only while the temporary
    // folder's path is ASCII.
    const std::wstring wide(path.begin(), path.end());
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder rather than a file;
    // write-attributes access is needed for SetFileTime.
    HANDLE folder = ::CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // An ASSERT in a void helper only returns from the helper; the caller's later expectations
    // still run.
    ASSERT_NE(folder, INVALID_HANDLE_VALUE) << path;
    FILETIME time;
    // Only the last-write time is read and set; creation and access times are passed as null and
    // stay as they are.
    ASSERT_TRUE(::GetFileTime(folder, nullptr, nullptr, &time));
    ULARGE_INTEGER ticks{{time.dwLowDateTime, time.dwHighDateTime}};
    // The cast comes first so the product is 64-bit: for 9600 hours, 9600 * 3600 = 34,560,000 fits
    // an int, but times 10,000,000 it would not.
    ticks.QuadPart -= static_cast<ULONGLONG>(hours) * 3600 * 10'000'000; // 100 ns ticks
    time = {ticks.LowPart, ticks.HighPart};
    EXPECT_TRUE(::SetFileTime(folder, nullptr, nullptr, &time));
    ::CloseHandle(folder);
#else
    // POSIX hosts can set a folder's time through std::filesystem directly.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(hours));
#endif
}

TEST(CopyAllFolders, CopiesTheFoldersOfTheRootButNotItsFilesWithEitherPathForm) {
    // One way of naming the source and destination, with the flavour the engine should parse the
    // paths in.
    struct Case {
        std::string name;
        PathFlavour flavour;
        std::string source;
        std::string destination;
    };
    // The first two cases use real host paths; the three Windows cases use drive roots that the
    // fake file system maps onto the temporary src and dst folders.
    const std::vector<Case> cases = {
        {"host paths, trailing separators", kHost, native("{src}/"), native("{dst}/")},
        {"host paths, no trailing separators", kHost, "{src}", "{dst}"},
        {"windows drive roots", PathFlavour::Windows, "F:\\", "E:\\"},
        {"windows subfolder destination", PathFlavour::Windows, "F:\\", "E:\\Backup"},
        {"windows subfolder destination with separator", PathFlavour::Windows, "F:\\", "E:\\Backup\\"},
    };
    // Each case gets a fresh folder, so a later case never sees what an earlier one copied.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        // A file at the source root must not be copied; the expected tree has no root-file.txt.
        writeFile(dir / "src/root-file.txt", "not copied");
        writeFile(dir / "src/Photos/2024/a.jpg", "a");
        writeFile(dir / "src/Photos/2024/deep/er/b.jpg", "bb");
        writeFile(dir / "src/Photos/.hidden", "h");
        writeFile(dir / "src/Docs/c.txt", "ccc");
        fs::create_directories(dir / "src/Empty");
        // dst/Backup exists for the subfolder cases; the others see it as an extra empty folder in
        // dst, removed from the tree below.
        fs::create_directories(dir / "dst/Backup");

        HostFileSystem host;
        fake::FakeDriveService drives;
        for (const auto& [root, medium] : {std::pair{"F:\\", "src"}, std::pair{"E:\\", "dst"}}) {
            fake::FakeDrive drive;
            drive.root = root;
            drive.medium = dir / medium;
            drives.drives.push_back(drive);
        }
        fake::FakeFileSystem fakeFiles(drives, host);
        // A ':' in the source marks a drive-letter path, which only the fake file system can
        // resolve; host paths go straight to the host.
        FileSystem& files = c.source.find(':') != std::string::npos ? static_cast<FileSystem&>(fakeFiles) : host;
        // Replaces "{src}" or "{dst}" with the real folder; the length replaced is the key plus
        // its two braces, e.g. 3 + 2 = 5 for "{src}".
        const auto expand = [&](std::string path) {
            for (const std::string key : {"src", "dst"}) {
                if (const auto at = path.find("{" + key + "}"); at != std::string::npos) {
                    path.replace(at, key.size() + 2, dir / key);
                }
            }
            return path;
        };

        // Default options and no progress callback: the plain run.
        const CopyOutcome outcome = CopyAllFolders(files, c.flavour, expand(c.source), expand(c.destination), {}, {});
        EXPECT_TRUE(outcome.complete());
        EXPECT_THAT(outcome.failures, IsEmpty());
        // Four files: a.jpg, b.jpg, .hidden and c.txt; root-file.txt is not counted. Their bytes
        // are 1 + 2 + 1 + 3 = 7.
        EXPECT_EQ(outcome.filesCopied, 4u);
        EXPECT_EQ(outcome.bytesCopied, 7u);

        // The cases naming Backup land in dst/Backup; the others land in dst itself.
        const std::string landed = c.destination.find("Backup") != std::string::npos ? dir / "dst/Backup" : dir / "dst";
        const std::set<std::string> expected = {"Photos/",
                                                "Photos/2024/",
                                                "Photos/2024/a.jpg",
                                                "Photos/2024/deep/",
                                                "Photos/2024/deep/er/",
                                                "Photos/2024/deep/er/b.jpg",
                                                "Photos/.hidden",
                                                "Docs/",
                                                "Docs/c.txt",
                                                "Empty/"};
        std::set<std::string> tree = treeOf(landed);
        // Drops the empty pre-made Backup folder, present only when landing in dst; erasing a
        // missing key does nothing.
        tree.erase("Backup/");
        EXPECT_EQ(tree, expected);
        // The deepest file is read back to show nested folders carry their contents, not just
        // their names.
        EXPECT_EQ(readFile(landed + "/Photos/2024/deep/er/b.jpg"), "bb");
    }
}

TEST(CopyAllFolders, MergesIntoAnExistingDestinationReplacingSameNamedFiles) {
    // An existing destination tree is merged into: same-named files are replaced and every other
    // file and folder there stays.
    TempFolder dir;
    writeFile(dir / "src/Photos/a.jpg", "new a");
    writeFile(dir / "src/Photos/sub/b.jpg", "new b");
    // The source file is made 400 days older than the destination file, so the equal times checked
    // below show the time was copied, and the replacement shows an older source still overwrites a
    // newer file.
    fs::last_write_time(dir / "src/Photos/a.jpg",
                        fs::last_write_time(dir / "src/Photos/a.jpg") - std::chrono::hours(24 * 400));
    // The old content is longer than the new, so a copy written over it without truncation would
    // leave a tail and fail the read below.
    writeFile(dir / "dst/Photos/a.jpg", "old a, longer than the new one");
    writeFile(dir / "dst/Photos/kept.jpg", "kept");
    writeFile(dir / "dst/Other/x.txt", "x");

    HostFileSystem files;
    // The source is given with a trailing separator here, the destination without.
    const CopyOutcome outcome = CopyAllFolders(files, kHost, dir.root() + native("src/"), dir / "dst", {}, {});
    EXPECT_TRUE(outcome.complete());
    EXPECT_EQ(readFile(dir / "dst/Photos/a.jpg"), "new a");
    EXPECT_EQ(fs::last_write_time(dir / "dst/Photos/a.jpg"), fs::last_write_time(dir / "src/Photos/a.jpg"));
    EXPECT_EQ(readFile(dir / "dst/Photos/sub/b.jpg"), "new b");
    EXPECT_EQ(readFile(dir / "dst/Photos/kept.jpg"), "kept");
    EXPECT_EQ(readFile(dir / "dst/Other/x.txt"), "x");
    // Replacing a file goes through a temporary name; none may remain once the run ends.
    EXPECT_FALSE(hasTemporaryFiles(dir / "dst"));
}

TEST(CopyAllFolders, FoldersKeepTheirModificationTimes) {
    TempFolder dir;
    writeFile(dir / "src/A/B/photo.jpg", "p");
    writeFile(dir / "src/A/note.txt", "n");
    // Source folder times are moved back by different amounts, 400 days and 400 days plus one
    // hour, so each copied folder's time is matched separately.
    moveFolderTimeBack(dir / "src/A/B", 24 * 400);
    moveFolderTimeBack(dir / "src/A", 24 * 400 + 1);
    fs::create_directories(dir / "dst");

    HostFileSystem files;
    const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src", dir / "dst", {}, {});
    EXPECT_TRUE(outcome.complete());
    EXPECT_THAT(outcome.failures, IsEmpty());
    // dst/A/B receives photo.jpg, which changes its time, so the copied time only survives if it
    // is set after the folder's contents are written.
    EXPECT_EQ(fs::last_write_time(dir / "dst/A/B"), fs::last_write_time(dir / "src/A/B"));
    EXPECT_EQ(fs::last_write_time(dir / "dst/A"), fs::last_write_time(dir / "src/A"));
    // Rules out a destination time that merely equals a source time still close to now.
    EXPECT_LT(fs::last_write_time(dir / "dst/A"), fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
}

TEST(CopyAllFolders, WithoutOverwriteLeavesAndListsExistingFiles) {
    TempFolder dir;
    writeFile(dir / "src/Photos/a.jpg", "new a");
    writeFile(dir / "src/Photos/b.jpg", "new b");
    writeFile(dir / "dst/Photos/a.jpg", "old a");

    HostFileSystem files;
    CopyOptions keepExisting;
    // With overwrite off, an existing destination file is reported as a failure instead of being
    // replaced.
    keepExisting.overwrite = false;
    const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src", dir / "dst", keepExisting, {});
    EXPECT_FALSE(outcome.complete());
    // Exactly one failure, for a.jpg; b.jpg has no counterpart in dst and copies normally.
    EXPECT_THAT(outcome.failures, ::testing::ElementsAre(failureAt(dir / "src/Photos/a.jpg", "already exists")));
    EXPECT_EQ(readFile(dir / "dst/Photos/a.jpg"), "old a");
    EXPECT_EQ(readFile(dir / "dst/Photos/b.jpg"), "new b");
}

TEST(CopyAllFolders, GoesOnPastItemsItCannotCopyAndListsEachOne) {
    // One run meets four kinds of item it cannot copy and must report each while copying
    // everything else.
    TempFolder dir;
    writeFile(dir / "src/A/unreadable.jpg", "u");
    writeFile(dir / "src/A/fine.jpg", "f");
    writeFile(dir / "src/B/fine.jpg", "f");
    writeFile(dir / "src/C/in-the-way/x.jpg", "x");
    writeFile(dir / "src/D/folder-in-the-way", "y");
    // A file on the target where the source has the folder C/in-the-way, so that folder cannot be
    // made.
    writeFile(dir / "dst/C/in-the-way", "a file where the source has a folder");
    // A folder on the target where the source has the file D/folder-in-the-way, so that file
    // cannot be placed.
    fs::create_directories(dir / "dst/D/folder-in-the-way");
    std::vector<::testing::Matcher<const CopyFailure&>> expected = {
        failureAt(dir / "src/A/unreadable.jpg", "Input/output error"),
        failureAt(dir / "src/C/in-the-way", "in-the-way"), failureAt(dir / "src/D/folder-in-the-way", "a folder")};
#ifndef _WIN32
    // A FIFO is a special file: the engine must skip it, not read from it.
    ASSERT_EQ(::mkfifo((dir / "src/A/fifo").c_str(), 0600), 0);
    // Expected only on POSIX, where the FIFO exists.
    expected.push_back(failureAt(dir / "src/A/fifo", "Special file skipped"));
    ::alarm(20); // a FIFO that blocks would hang the test
#endif

    FaultyFileSystem files;
    // The separator in front makes the suffix match the file name unreadable.jpg only.
    files.failCopyOf = native("/unreadable.jpg");
    const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src", dir / "dst", {}, {});
#ifndef _WIN32
    ::alarm(0);
#endif
    // Failures make the run incomplete without marking it cancelled.
    EXPECT_FALSE(outcome.complete());
    EXPECT_FALSE(outcome.cancelled);
    // Compared without order, since the order in which folders are visited is not fixed.
    EXPECT_THAT(outcome.failures, ::testing::UnorderedElementsAreArray(expected));
    EXPECT_EQ(readFile(dir / "dst/A/fine.jpg"), "f");
    EXPECT_EQ(readFile(dir / "dst/B/fine.jpg"), "f");
    // The failed copy leaves no file behind in the destination.
    EXPECT_FALSE(fs::exists(dir / "dst/A/unreadable.jpg"));
    EXPECT_FALSE(fs::exists(dir / "dst/A/fifo"));
    // Only the two fine.jpg files count; x.jpg sits under the blocked folder and the FIFO is
    // skipped.
    EXPECT_EQ(outcome.filesCopied, 2u);
}

TEST(CopyAllFolders, CopiesLinksAsLinksNeverFollowingThem) {
    if (!kHostMakesLinks) {
        GTEST_SKIP() << "symbolic links cannot be made here";
    }
    TempFolder dir;
    writeFile(dir / "outside/secret.txt", "must not be copied");
    writeFile(dir / "src/A/photo.jpg", "p");
    // A link to its own folder: following it would recurse forever.
    fs::create_symlink(".", dir / "src/A/loop");
    // A link back to its parent folder, another loop if followed.
    fs::create_symlink("../A", dir / "src/A/parent-loop");
    // An absolute link leading out of the source; its target's contents must not be copied.
    fs::create_symlink(dir / "outside", dir / "src/A/outside");
    // A link at the source root stands where a top folder would be; the expected tree shows it is
    // neither copied nor followed.
    fs::create_symlink(dir / "outside", dir / "src/linked-top-folder");

    fs::create_directories(dir / "dst");

    HostFileSystem files;
    const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src", dir / "dst", {}, {});
    EXPECT_TRUE(outcome.complete());
    // Each link arrives as a link with its original target text, and photo.jpg is the only file
    // that arrives.
    const std::set<std::string> expected = {"A/", "A/photo.jpg", "A/loop->.", "A/parent-loop->../A",
                                            "A/outside->" + dir / "outside"};
    EXPECT_EQ(treeOf(dir / "dst"), expected);
}

TEST(CopyAllFolders, NeverCopiesTheDestinationIntoItself) {
    // The source drive is also the target: the destination lies inside a folder being copied.
    TempFolder dir;
    writeFile(dir / "drive/A/photo.jpg", "p");
    writeFile(dir / "drive/B/doc.txt", "d");
    fs::create_directories(dir / "drive/A/Backup");

    HostFileSystem files;
    // Running twice shows the second run does not copy the first run's A/Backup into itself.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // The destination lies inside source folder A.
        const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "drive", dir / "drive/A/Backup", {}, {});
        EXPECT_TRUE(outcome.complete());
        // No "A/Backup/" entry appears inside the backup.
        const std::set<std::string> expected = {"A/", "A/photo.jpg", "B/", "B/doc.txt"};
        EXPECT_EQ(treeOf(dir / "drive/A/Backup"), expected);
    }

    // Root onto root of the same drive: every folder is its own destination; nothing changes.
    const std::set<std::string> before = treeOf(dir / "drive");
    // The same folder, with a trailing separator, as both source and destination.
    const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "drive", dir / "drive/", {}, {});
    EXPECT_TRUE(outcome.complete());
    // Every folder is its own destination, so the tree must stay exactly as it was.
    EXPECT_EQ(treeOf(dir / "drive"), before);
}

TEST(CopyAllFolders, ReportsTotalsFirstThenProgressUpToThem) {
    TempFolder dir;
    // 10 MiB, i.e. 10,485,760 bytes, large enough that the copy reports progress inside this file
    // and not only after it.
    writeFile(dir / "src/A/big.bin", std::string(10 << 20, 'b'));
    writeFile(dir / "src/A/small.txt", "12345");
    writeFile(dir / "src/B/C/tiny.txt", "1");
    if (kHostMakesLinks) {
        // The link counts as a file but adds no bytes to the totals.
        fs::create_symlink("small.txt", dir / "src/A/link");
    }
    const std::uint64_t totalFiles = kHostMakesLinks ? 4 : 3;
    // A root-level file is neither copied nor counted.
    writeFile(dir / "src/root.txt", "not counted");

    fs::create_directories(dir / "dst");

    HostFileSystem files;
    std::vector<CopyProgress> reports;
    CopyOptions everyReport;
    // Set to its empty value, which here makes every report reach the callback.
    everyReport.progressEvery = {};
    const CopyOutcome outcome =
        CopyAllFolders(files, kHost, dir / "src", dir / "dst", everyReport, [&](const CopyProgress& p) {
            reports.push_back(p);
            // Returning true lets the run go on; returning false cancels it, as the cancel test
            // does.
            return true;
        });
    EXPECT_TRUE(outcome.complete());
    ASSERT_FALSE(reports.empty());
    // 10,485,760 + 5 + 1 = 10,485,766 bytes; the link adds none.
    const std::uint64_t totalBytes = (10 << 20) + 5 + 1;
    // While counting, the totals only grow and nothing is done yet.
    const auto counted = std::find_if(reports.begin(), reports.end(), [](const auto& p) { return !p.counting; });
    // At least one counting report must come before the copy begins.
    ASSERT_NE(counted, reports.begin());
    EXPECT_TRUE(std::all_of(counted, reports.end(), [](const auto& p) { return !p.counting; }));
    // With a less-than comparator is_sorted checks no decrease, so filesTotal may repeat but never
    // drops while counting.
    EXPECT_TRUE(std::is_sorted(reports.begin(), counted,
                               [](const auto& a, const auto& b) { return a.filesTotal < b.filesTotal; }));
    EXPECT_TRUE(std::all_of(reports.begin(), counted, [](const auto& p) { return p.filesDone == 0; }));
    // Only the copying reports stay for the checks below.
    reports.erase(reports.begin(), counted);
    for (const auto& report : reports) {
        EXPECT_EQ(report.bytesTotal, totalBytes);
        EXPECT_EQ(report.filesTotal, totalFiles);
    }
    // The first copying report comes before any byte is written.
    EXPECT_EQ(reports.front().bytesDone, 0u);
    EXPECT_EQ(reports.back().bytesDone, totalBytes);
    EXPECT_EQ(reports.back().filesDone, totalFiles);
    // The last report, with everything written, tells the drive is taking in the rest; none before it.
    EXPECT_TRUE(reports.back().flushing);
    // Only the final report carries the flushing flag.
    EXPECT_TRUE(std::none_of(reports.begin(), reports.end() - 1, [](const auto& p) { return p.flushing; }));
    // bytesDone never decreases from one report to the next.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end(),
                               [](const auto& a, const auto& b) { return a.bytesDone < b.bytesDone; }));
    // Within the big file too, not only between files.
    const auto inBigFile = std::count_if(reports.begin(), reports.end(), [&](const CopyProgress& p) {
        // A report for big.bin with some but not all bytes done shows progress is reported within
        // the file.
        return p.currentFile == dir / "src/A/big.bin" && p.bytesDone > 0 && p.bytesDone < totalBytes;
    });
    EXPECT_GE(inBigFile, 1);
    EXPECT_EQ(outcome.bytesCopied, totalBytes);
    EXPECT_EQ(outcome.filesCopied, totalFiles);
}

TEST(CopyAllFolders, CancelStopsPromptlyAndLeavesNoPartialFile) {
    // Each case answers false at one moment: inside the big file (its second report comes after its first
    // chunk) or between two files.
    struct Case {
        std::string name;
        // Makes a fresh callback per case, so the mutable counter in the first case starts at zero
        // each time.
        std::function<std::function<bool(const CopyProgress&)>()> makeKeepGoing;
    };
    const std::vector<Case> cases = {
        {"inside a big file",
         [] {
             // Answers true until the second report that names big.bin, then false.
             return [seen = 0](const CopyProgress& p) mutable {
                 return p.currentFile.find("big.bin") == std::string::npos || ++seen < 2;
             };
         }},
        {"between files", [] { return [](const CopyProgress& p) { return p.filesDone < 2; }; }},
        {"while counting", [] { return [](const CopyProgress& p) { return !p.counting; }; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        writeFile(dir / "src/A/1.txt", "1");
        writeFile(dir / "src/A/2.txt", "2");
        writeFile(dir / "src/A/3.txt", "3");
        writeFile(dir / "src/A/big.bin", std::string(16 << 20, 'b'));
        // An older big.bin already on the target: a cancelled copy must leave it whole or replace
        // it whole, never half-written.
        writeFile(dir / "dst/A/big.bin", "old");

        FaultyFileSystem files;
        auto keepGoing = c.makeKeepGoing();
        // -1 means no cancel yet; 0 is set at the cancel, and any report after it raises the
        // count.
        int reportsAfterCancel = -1;
        CopyOptions everyReport;
        everyReport.progressEvery = {};
        const CopyOutcome outcome =
            CopyAllFolders(files, kHost, dir / "src", dir / "dst", everyReport, [&](const CopyProgress& p) {
                if (reportsAfterCancel >= 0) {
                    ++reportsAfterCancel;
                    return false;
                }
                if (!keepGoing(p)) {
                    reportsAfterCancel = 0;
                    return false;
                }
                return true;
            });
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_FALSE(outcome.complete());
        EXPECT_THAT(outcome.failures, IsEmpty());
        // Once the callback answers false it must not be called again.
        EXPECT_EQ(reportsAfterCancel, 0) << "asked again after a cancel";
        EXPECT_LT(outcome.filesCopied, 4u);
        EXPECT_FALSE(hasTemporaryFiles(dir / "dst"));
        const std::string big = readFile(dir / "dst/A/big.bin");
        // The old 3 bytes or all 16 MiB (16,777,216 bytes), nothing in between.
        EXPECT_TRUE(big == "old" || big.size() == (16u << 20)) << "partial file of " << big.size() << " bytes";
        // A cancel inside big.bin must leave the old file in place.
        if (c.name == "inside a big file") {
            EXPECT_EQ(big, "old");
        }
        // Counts the files that actually landed: big.bin only when it was replaced, plus each
        // small file present.
        std::uint64_t arrived = big == "old" ? 0 : 1;
        for (const std::string name : {"1.txt", "2.txt", "3.txt"}) {
            arrived += fs::exists(dir / ("dst/A/" + name)) ? 1 : 0;
        }
        if (kHostBatchesCopies) {
            // Where copies wait for one flush, a cancel leaves placed exactly the files it counts.
            EXPECT_EQ(arrived, outcome.filesCopied);
        } else {
            // A copy placed as it was made is not counted once the run is cancelled before its batch ended.
            EXPECT_LE(outcome.filesCopied, arrived);
        }
        // Even a run cancelled while counting flushes the target once.
        EXPECT_EQ(files.flushed.size(), 1u);
    }
}

TEST(CopyAllFolders, FlushesTheTargetOnceAndListsAFailedFlush) {
    TempFolder dir;
    writeFile(dir / "src/A/1.txt", "1");
    writeFile(dir / "src/B/2.txt", "2");

    FaultyFileSystem files;
    // A destination that does not exist is reported as one failure at that path.
    EXPECT_THAT(CopyAllFolders(files, kHost, dir / "src", dir / "dst-missing", {}, {}).failures,
                ::testing::ElementsAre(failureAt(dir / "dst-missing", "does not exist")));
    // Without a destination nothing is flushed.
    EXPECT_THAT(files.flushed, IsEmpty());
    EXPECT_FALSE(fs::exists(dir / "dst-missing")) << "a destination is never made by the copy";

    fs::create_directories(dir / "dst");
    // Same FaultyFileSystem as above; the earlier run left flushed empty, so what follows belongs
    // to this run.
    EXPECT_TRUE(CopyAllFolders(files, kHost, dir / "src", dir / "dst", {}, {}).complete());
    // One flush for the whole run, made on the destination folder.
    EXPECT_EQ(files.flushed, std::vector<std::string>{dir / "dst"});

    // With failFlush on, every flush throws after being recorded.
    files.failFlush = true;
    const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src", dir / "dst", {}, {});
    EXPECT_FALSE(outcome.complete());
    // The failed flush is the only failure and is reported at the destination path.
    EXPECT_THAT(outcome.failures, ::testing::ElementsAre(failureAt(dir / "dst", "Input/output error")));
}

// Watches that no copy takes its name before its data was made durable: a flush that began after the copy
// was written must have ended before the copy is placed.
class DurabilityWatch : public FileSystemDecorator {
public:
    // Number of makeDurable calls started; each call takes the next number.
    std::atomic<int> flushesBegun = 0;
    std::atomic<int> lastEnded = 0; // the number of the last flush that ended, as counted when it began
    // Copies placed while no flush begun after their staging had ended.
    std::atomic<int> placedEarly = 0;
    std::atomic<int> placed = 0;
    // When set, makeDurable throws before reaching the real file system, so lastEnded does not
    // advance.
    bool failFlush = false;

    StagedFile stageCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                         const ByteProgress& progress) override {
        StagedFile copy = FileSystemDecorator::stageCopy(source, folder, name, progress);
        // Each staged copy is wrapped so its placement can be checked later; a null staged file is
        // passed through unwrapped.
        return copy ? std::make_unique<Watched>(std::move(copy), *this) : nullptr;
    }
    void makeDurable(const FolderHandle& folder) override {
        // The number this flush takes when it starts; copies staged before it have a lower
        // stagedBefore_.
        const int number = ++flushesBegun;
        if (failFlush) {
            throw PlatformError("Cannot write everything to the device holding \"" + folder->path() +
                                "\": Input/output error");
        }
        FileSystemDecorator::makeDurable(folder);
        // Raises lastEnded to number only if it is still lower: a failed exchange reloads ended,
        // and the loop stops once lastEnded is at least number. E.g. if flush 3 ends before flush
        // 2, lastEnded stays at 3.
        for (int ended = lastEnded; ended < number && !lastEnded.compare_exchange_weak(ended, number);) {
        }
    }

private:
    class Watched : public StagedCopy {
    public:
        Watched(StagedFile copy, DurabilityWatch& watch)
            : copy_(std::move(copy))
            , watch_(watch)
            , stagedBefore_(watch.flushesBegun) {}
        void place() override {
            // Early when no flush numbered above stagedBefore_ has ended. E.g. staged after 2
            // flushes began: flush 3 or later must have ended first.
            if (watch_.lastEnded <= stagedBefore_) {
                ++watch_.placedEarly;
            }
            // The wrapped copy is placed whatever the check found, so the file system still ends
            // up as without the watch.
            copy_->place();
            ++watch_.placed;
        }

    private:
        StagedFile copy_;
        DurabilityWatch& watch_;
        int stagedBefore_;
    };
};

TEST(CopyAllFolders, EveryFileTakesItsNameOnlyOnceItsDataIsOnTheDeviceWithOneFlushForManyFiles) {
    TempFolder dir;
    // 300 small files spread over F0 to F5 by i % 6, so 299 lands in F5.
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) {
        writeFile(dir / ("src/F" + std::to_string(i % 6) + "/" + std::to_string(i) + ".txt"), std::to_string(i));
    }
    // 5 MiB, a file whose copy takes more than one read, next to many small ones.
    writeFile(dir / "src/F0/big.bin", std::string(5 << 20, 'b'));
    // An old 0.txt that the run must replace.
    writeFile(dir / "dst/F0/0.txt", "old");

    DurabilityWatch files;
    const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src", dir / "dst", {}, {});
    EXPECT_TRUE(outcome.complete());
    // Every file is placed: 300 small files plus big.bin makes 301.
    EXPECT_EQ(files.placed, kFiles + 1);
    EXPECT_EQ(files.placedEarly, 0);
    EXPECT_GE(files.flushesBegun, 1);
    // At most 300 / 20 = 15 flushes for 301 files: flushes are shared, not one per file.
    EXPECT_LE(files.flushesBegun, kFiles / 20) << "small files share their flushes";
    EXPECT_EQ(readFile(dir / "dst/F0/0.txt"), "0");
    EXPECT_EQ(readFile(dir / "dst/F5/299.txt"), "299");
    EXPECT_FALSE(hasTemporaryFiles(dir / "dst"));

    // The failing-flush half runs only where copies wait for a shared flush; elsewhere each copy
    // is placed as it is made.
    if (!kHostBatchesCopies) {
        return;
    }
    // Data that cannot be made durable takes no name: the old file stays, the failure is said once.
    writeFile(dir / "src/F1/1.txt", "changed");
    writeFile(dir / "src/F1/new.txt", "new");
    files.failFlush = true;
    const CopyOutcome failed = CopyAllFolders(files, kHost, dir / "src", dir / "dst", {}, {});
    EXPECT_FALSE(failed.complete());
    EXPECT_THAT(failed.failures, Contains(failureAt(dir / "dst", "Input/output error")));
    // A failed flush is reported once, not once per file it held back.
    EXPECT_EQ(failed.failures.size(), 1u);
    // Without a successful flush the changed file's old content stays.
    EXPECT_EQ(readFile(dir / "dst/F1/1.txt"), "1");
    EXPECT_FALSE(fs::exists(dir / "dst/F1/new.txt"));
    EXPECT_FALSE(hasTemporaryFiles(dir / "dst"));
}

// --- faults on the way ------------------------------------------------------------------------------

// The real files with a fault put in the way of the engine: a hook before each file copy, a failure while
// a file is written, and a target that folds names to one case (as FAT and exFAT do).
// Folders are listed ahead of the plan, several at once: one that cannot be listed drops the folders below it,
// and only those, from both the plan and the copy made with it.
TEST(CopyAllFolders, AFolderThatCannotBeListedIsPassedOverWithWhatIsBelowIt) {
    // Folder B/Bad cannot be listed, so it and its two subfolders are dropped while every sibling
    // and the rest of B still copy.
    TempFolder dir;
    // Nine files, three of them under B/Bad, so 6 are expected in both the plan and the copy.
    for (const char* file : {"A/a", "A/A1/a1", "B/b", "B/Bad/bad", "B/Bad/Deep/deep", "B/Bad/Deeper/deeper", "B/B2/b2",
                             "C/c", "C/C1/C11/c11"}) {
        writeFile(dir / native(std::string("src/") + file), file);
    }
    fs::create_directories(dir / "dst");
    FaultyFileSystem files;
    // Matches only B/Bad's own path, so the failure is reported once, at B/Bad.
    files.failListingOf = native("/Bad");
    // One destination handle is shared by the plan and the copy made from it.
    const FolderHandle destination = files.openFolder(dir / "dst");

    // The plan already leaves out the files of the unlistable folder.
    const CopyPlan plan = PlanCopy(files, kHost, dir / "src", destination, {}, {}, nullptr, true);
    EXPECT_EQ(plan.files.copy, 6u);
    // Passing plan.prepared hands the plan's work to the copy, which reports the same 6 files.
    const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src", destination, {}, {}, plan.prepared);

    // The failure appears once, even though both the plan and the copy met the folder.
    EXPECT_THAT(outcome.failures, ::testing::ElementsAre(failureAt(dir / native("src/B/Bad"), "Input/output error")));
    EXPECT_EQ(outcome.filesCopied, 6u);
    // No "B/Bad/" entry: the folder is not even created on the target.
    EXPECT_EQ(treeOf(dir / "dst"),
              (std::set<std::string>{"A/", "A/a", "A/A1/", "A/A1/a1", "B/", "B/b", "B/B2/", "B/B2/b2", "C/", "C/c",
                                     "C/C1/", "C/C1/C11/", "C/C1/C11/c11"}));
}

class InjectingFileSystem : public FileSystemDecorator {
public:
    // Called with each source path before it is staged; tests use it to change the disk mid-run.
    std::function<void(const std::string& source)> beforeCopy;
    // Matched with ends_with against the source path, like failCopyOf.
    std::string failWriteOf; // a source path ending in this fails while it is written
    // When set, names compare case-insensitively, the way a FAT or exFAT target does.
    bool foldCase = false;

    std::string nameKey(const FolderHandle& folder, const std::string& name) override {
        // With folding, "IMG.jpg" and "img.jpg" share the key "IMG.JPG", so the engine sees them
        // collide.
        return foldCase ? folded(name) : FileSystemDecorator::nameKey(folder, name);
    }
    FolderHandle openSubfolder(const FolderHandle& parent, const std::string& name, bool create) override {
        // A subfolder named in another case opens the spelling already on the target, as a folding
        // file system would.
        return FileSystemDecorator::openSubfolder(parent, stored(parent, name), create);
    }
    StagedFile stageCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                         const ByteProgress& progress) override {
        if (beforeCopy) {
            beforeCopy(source.path);
        }
        if (!failWriteOf.empty() && source.path.ends_with(failWriteOf)) {
            // The progress callback throws on its first call, so the write fails after the copy
            // has started on the target.
            return FileSystemDecorator::stageCopy(source, folder, name, [&](std::uint64_t) -> bool {
                throw PlatformError("Cannot write \"" + folder->path() + "/" + name + "\": No space left on device");
            });
        }
        // Stages under the spelling already present on the target, so a second spelling overwrites
        // the first as a folding target would.
        return FileSystemDecorator::stageCopy(source, folder, stored(folder, name), progress);
    }
    void copyLink(const SourceItem& source, const FolderHandle& folder, const std::string& name) override {
        // Links are placed under the stored spelling too.
        FileSystemDecorator::copyLink(source, folder, stored(folder, name));
    }

private:
    // The test's names are ASCII.
    static std::string folded(std::string name) {
        // The cast to unsigned char keeps std::toupper defined for any byte value.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        return name;
    }
    // A case-folding target keeps the spelling a name already has there: another spelling reaches it. (The
    // source tells names apart.)
    std::string stored(const FolderHandle& folder, const std::string& name) {
        // Applies only to folders under a "/dst" path; source folders keep both spellings apart.
        if (foldCase && folder->path().find(native("/dst")) != std::string::npos) {
            // Scans the target folder each time and returns the first entry whose folded name
            // matches.
            for (const FolderEntry& entry : FileSystemDecorator::listFolder(folder)) {
                if (folded(entry.name) == folded(name)) {
                    return entry.name;
                }
            }
        }
        return name;
    }
};

TEST(CopyAllFoldersFaults, NothingIsLostMisplacedOrLeftBehindAndTheOutcomeSaysWhatHappened) {
    struct Case {
        std::string name;
        std::function<void(TempFolder&, InjectingFileSystem&)> arrange;
        // The expected failure path, joined onto the temporary folder's path.
        std::string failedPath; // relative to the folder; the failure to expect
        std::string reason;
        std::function<void(TempFolder&, const CopyOutcome&)> check;
        // Such cases are skipped on Windows hosts.
        bool needsPosixHost = false; // a fault only a POSIX host can stage
    };
    const std::vector<Case> cases = {
        {"target gone mid-copy",
         [](TempFolder& dir, InjectingFileSystem& files) {
             // On the third staged copy the target folder is moved away and an empty folder of the
             // same name takes its place.
             files.beforeCopy = [&dir, copies = 0](const std::string&) mutable {
                 // Unmounted, and its mount point made again on the system disk.
                 if (++copies == 3) {
                     fs::rename(dir / "dst", dir / "unmounted-target");
                     fs::create_directories(dir / "dst");
                 }
             };
         },
         "dst", "went away",
         [](TempFolder& dir, const CopyOutcome& outcome) {
             // The outcome marks the target as gone, and the engine writes nothing further.
             EXPECT_TRUE(outcome.targetGone);
             EXPECT_EQ(outcome.failures.size(), 1u) << "said once";
             EXPECT_THAT(treeOf(dir / "dst"), IsEmpty()) << "nothing written where the target used to be";
             EXPECT_FALSE(hasTemporaryFiles(dir / "unmounted-target"));
             // old.jpg may have been replaced before the target moved, or not; either whole
             // version is accepted.
             EXPECT_THAT(readFile(dir / "unmounted-target/Photos/old.jpg"), ::testing::AnyOf("old", "new old"));
         },
         true}, // Windows refuses to rename a folder the run holds open
        {"target full", [](TempFolder&, InjectingFileSystem& files) { files.failWriteOf = native("/Photos/old.jpg"); },
         "src/Photos/old.jpg", "No space left on device",
         [](TempFolder& dir, const CopyOutcome& outcome) {
             // The failed replacement keeps the old target file intact.
             EXPECT_EQ(readFile(dir / "dst/Photos/old.jpg"), "old");
             EXPECT_EQ(readFile(dir / "dst/Photos/1.jpg"), "1");
             EXPECT_EQ(outcome.failures.size(), 1u);
         }},
        {"source file vanishes",
         [](TempFolder&, InjectingFileSystem& files) {
             // The source file is deleted just before its copy starts.
             files.beforeCopy = [](const std::string& source) {
                 if (source.ends_with(native("/Photos/old.jpg"))) {
                     fs::remove(source);
                 }
             };
         },
         "src/Photos/old.jpg", kHost == PathFlavour::Posix ? "No such file" : "File not found",
         [](TempFolder& dir, const CopyOutcome&) {
             EXPECT_EQ(readFile(dir / "dst/Photos/old.jpg"), "old");
             EXPECT_EQ(readFile(dir / "dst/Photos/2.jpg"), "2");
         }},
        {"case-folding target",
         [](TempFolder& dir, InjectingFileSystem& files) {
             // IMG.jpg and img.jpg, and Trip and trip, collide on a folding target.
             files.foldCase = true;
             writeFile(dir / "src/Photos/IMG.jpg", "upper");
             writeFile(dir / "src/Photos/img.jpg", "lower");
             writeFile(dir / "src/Photos/Trip/a.jpg", "trip");
             writeFile(dir / "src/Photos/trip/b.jpg", "TRIP");
         },
         "src/Photos/img.jpg", "differ only in case",
         [](TempFolder& dir, const CopyOutcome& outcome) {
             // 'I' sorts before 'i' in byte order, so IMG.jpg is copied and img.jpg is refused.
             EXPECT_EQ(readFile(dir / "dst/Photos/IMG.jpg"), "upper") << "the first name in byte order stays whole";
             EXPECT_FALSE(fs::exists(dir / "dst/Photos/img.jpg"));
             // Trip sorts before trip, so the trip folder is refused along with its b.jpg.
             EXPECT_THAT(outcome.failures, Contains(failureAt(dir / "src/Photos/trip", "differ only in case")));
             EXPECT_EQ(readFile(dir / "dst/Photos/Trip/a.jpg"), "trip");
             EXPECT_FALSE(fs::exists(dir / "dst/Photos/trip"));
             // One failure for each refused name: img.jpg and trip.
             EXPECT_EQ(outcome.failures.size(), 2u);
         },
         true}, // a Windows source folds case too, so it cannot hold both names
        {"a file and a folder differing only in case on a case-folding target",
         [](TempFolder& dir, InjectingFileSystem& files) {
             files.foldCase = true;
             // A file Note and a folder note collide; "Note" comes first in byte order, so the
             // folder is refused.
             writeFile(dir / "src/Photos/Note", "file");
             writeFile(dir / "src/Photos/note/x.jpg", "x");
         },
         "src/Photos/note", "differ only in case",
         [](TempFolder& dir, const CopyOutcome& outcome) {
             EXPECT_EQ(readFile(dir / "dst/Photos/Note"), "file") << "the first name in byte order stays whole";
             EXPECT_EQ(outcome.failures.size(), 1u);
         },
         true}, // likewise
        {"link on the way to the destination",
         [](TempFolder& dir, InjectingFileSystem&) {
             // The real Photos folder is moved aside and replaced by a link leading outside, so a
             // copy through it would write there.
             fs::rename(dir / "dst/Photos", dir / "dst-photos");
             fs::create_symlink(dir / "outside", dir / "dst/Photos");
         },
         "src/Photos", "symbolic link",
         [](TempFolder& dir, const CopyOutcome&) {
             EXPECT_TRUE(fs::is_symlink(dir / "dst/Photos"));
             // Music is copied although Photos is refused.
             EXPECT_EQ(readFile(dir / "dst/Music/song.mp3"), "la") << "the rest still arrives";
         },
         true}, // symbolic links
    };
    for (const auto& c : cases) {
        // Cases marked for POSIX are left out on Windows hosts.
        if (c.needsPosixHost && kHost != PathFlavour::Posix) {
            continue;
        }
        SCOPED_TRACE(c.name);
        TempFolder dir;
        writeFile(dir / "outside/secret.txt", "must stay as it is");
        writeFile(dir / "src/Photos/1.jpg", "1");
        writeFile(dir / "src/Photos/2.jpg", "2");
        writeFile(dir / "src/Photos/old.jpg", "new old");
        writeFile(dir / "src/Music/song.mp3", "la");
        // An older old.jpg on the target, which some cases replace and others must keep.
        writeFile(dir / "dst/Photos/old.jpg", "old");
        InjectingFileSystem files;
        c.arrange(dir, files);
        // Taken after arrange, which may add files, and compared after the run to show nothing was
        // written outside.
        const std::set<std::string> outside = treeOf(dir / "outside");

        const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src", dir / "dst", {}, {});

        EXPECT_FALSE(outcome.complete());
        EXPECT_FALSE(outcome.cancelled);
        // Every case reports its own fault at its expected path with the expected reason.
        EXPECT_THAT(outcome.failures, Contains(failureAt(dir / c.failedPath, c.reason)));
        EXPECT_EQ(treeOf(dir / "outside"), outside) << "nothing written outside the destination";
        EXPECT_EQ(readFile(dir / "outside/secret.txt"), "must stay as it is");
        EXPECT_FALSE(hasTemporaryFiles(dir / "dst"));
        // Then the case's own checks run.
        c.check(dir, outcome);
    }
}

TEST(CopyAllFoldersFaults, TwoRunsOntoOneDestinationAtOnceEachFileArrivesWhole) {
    TempFolder dir;
    // The same 200 names in both sources, with different sizes, so a file mixing two runs cannot
    // pass as either.
    for (int i = 0; i < 200; ++i) {
        // Camera names, which used to share temporary names.
        const std::string name = "DCIM/IMG_" + std::to_string(1000 + i) + ".JPG";
        writeFile(dir / ("first/" + name), std::string(5000 + i, 'f'));
        writeFile(dir / ("second/" + name), std::string(7000 + i, 's'));
    }
    fs::create_directories(dir / "dst");
    HostFileSystem files;
    CopyOutcome first;
    // The first run goes on another thread while the main thread copies the second source onto the
    // same destination; both use one HostFileSystem.
    std::thread other([&] { first = CopyAllFolders(files, kHost, dir / "first", dir / "dst", {}, {}); });
    const CopyOutcome second = CopyAllFolders(files, kHost, dir / "second", dir / "dst", {}, {});
    other.join();

    EXPECT_TRUE(first.complete());
    EXPECT_TRUE(second.complete());
    for (int i = 0; i < 200; ++i) {
        const std::string content = readFile(dir / ("dst/DCIM/IMG_" + std::to_string(1000 + i) + ".JPG"));
        // Each file holds exactly one run's content, 'f' times 5000 + i or 's' times 7000 + i.
        EXPECT_TRUE(content == std::string(5000 + i, 'f') || content == std::string(7000 + i, 's')) << i;
    }
    EXPECT_FALSE(hasTemporaryFiles(dir / "dst"));
}

TEST(CopyAllFolders, LeftoversOfInterruptedRunsAreRemovedAndNeverCopiedWhileUserFilesNamedAlikeStay) {
    TempFolder dir;
    // A real temporary name found in the source: reported, not copied.
    const std::string sourceLeftover = TemporaryName(0x0123abcd);
    writeFile(dir / "src/Photos/a.jpg", "a");
    writeFile(dir / ("src/Photos/" + sourceLeftover), "half a file on the source");
    // Named like temporaries, but without the mark this program's own carry: the user's files.
    writeFile(dir / "src/Photos/.~ossaline-0123456789abcdef.tmp", "a user's file");
    writeFile(dir / "src/Photos/.~ossaline-3e2f0c1a.jpg", "another");
    // Look-alikes already on the target stay untouched.
    writeFile(dir / "dst/Photos/.~ossaline-00000000000000aa.tmp", "the user's, on the target");
    writeFile(dir / "dst/Photos/.~ossaline-3e2f0c1a.tmp", "the user's too");
    // One for a file still in the source, one for a file that is not there any more.
    writeFile(dir / ("dst/Photos/" + TemporaryName(0xaa)), "half of a.jpg");
    writeFile(dir / ("dst/Photos/" + TemporaryName(0x3e2f0c1a)), "half of a photo deleted since");

    HostFileSystem files;
    const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src", dir / "dst", {}, {});
    EXPECT_THAT(outcome.failures, ::testing::ElementsAre(failureAt(dir / ("src/Photos/" + sourceLeftover),
                                                                   "left by an interrupted copy")));
    // a.jpg and the two user files from the source: 3.
    EXPECT_EQ(outcome.filesCopied, 3u);
    // Neither TemporaryName file remains; all four look-alikes do.
    EXPECT_EQ(treeOf(dir / "dst"),
              (std::set<std::string>{"Photos/", "Photos/a.jpg", "Photos/.~ossaline-0123456789abcdef.tmp",
                                     "Photos/.~ossaline-3e2f0c1a.jpg", "Photos/.~ossaline-00000000000000aa.tmp",
                                     "Photos/.~ossaline-3e2f0c1a.tmp"}));
    // The target's look-alike keeps its own content.
    EXPECT_EQ(readFile(dir / "dst/Photos/.~ossaline-00000000000000aa.tmp"), "the user's, on the target");
}

TEST(CopyAllFolders, HardLinksWithinTheSourceStayHardLinks) {
    TempFolder dir;
    writeFile(dir / "src/A/photo.jpg", "one photo, two names");
    fs::create_directories(dir / "src/B");
    // photo.jpg gets two more names inside the source, one in B and one in A.
    fs::create_hard_link(dir / "src/A/photo.jpg", dir / "src/B/same-photo.jpg");
    fs::create_hard_link(dir / "src/A/photo.jpg", dir / "src/A/third-name.jpg");
    writeFile(dir / "src/A/shared-outside.jpg", "x");
    // The second name is outside the source, so within the source this file has one name and is
    // copied on its own.
    fs::create_hard_link(dir / "src/A/shared-outside.jpg", dir / "elsewhere.jpg"); // only one name in the source
    // A stale file at one of the linked names, to be replaced by the link.
    writeFile(dir / "dst/B/same-photo.jpg", "an old file");

    HostFileSystem files;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src", dir / "dst", {}, {});
        EXPECT_TRUE(outcome.complete());
        // Four names: photo.jpg, third-name.jpg, same-photo.jpg and shared-outside.jpg.
        EXPECT_EQ(outcome.filesCopied, 4u);
        // The second run finds every name in place.
        EXPECT_EQ(outcome.bytesCopied, run == 1 ? 21u : 0u);
        EXPECT_EQ(outcome.filesUnchanged, run == 1 ? 0u : 4u);
        EXPECT_TRUE(fs::equivalent(dir / "dst/A/photo.jpg", dir / "dst/B/same-photo.jpg"));
        EXPECT_TRUE(fs::equivalent(dir / "dst/A/photo.jpg", dir / "dst/A/third-name.jpg"));
        // The file with a name outside the source gets a single name on the target.
        EXPECT_EQ(fs::hard_link_count(dir / "dst/A/shared-outside.jpg"), 1u);
        EXPECT_EQ(readFile(dir / "dst/B/same-photo.jpg"), "one photo, two names");
        EXPECT_FALSE(hasTemporaryFiles(dir / "dst"));
    }
}

// A target that cannot hold hard links (FAT, exFAT): link() is refused there.
class NoHardLinks : public FileSystemDecorator {
public:
    // Answers false for every request, as a target without hard links refuses them.
    bool linkFile(const FolderHandle&, const std::string&, const FolderHandle&, const std::string&) override {
        return false;
    }
};

TEST(CopyAllFolders, EveryNameOfAHardLinkArrivesWholeAndReplacesAStaleFileOfTheSameSize) {
    // Runs once with hard links and once without; every name must arrive either way.
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "target with hard links" : "target without hard links");
        TempFolder dir;
        writeFile(dir / "src/A/photo.jpg", "new photo");
        fs::create_directories(dir / "src/B");
        fs::create_hard_link(dir / "src/A/photo.jpg", dir / "src/B/photo.jpg");
        fs::create_hard_link(dir / "src/A/photo.jpg", dir / "src/B/again.jpg");
        // From an earlier run: the first name already in place, a further name stale with the same size.
        writeFile(dir / "dst/A/photo.jpg", "new photo");
        fs::last_write_time(dir / "dst/A/photo.jpg", fs::last_write_time(dir / "src/A/photo.jpg"));
        // "old photo" has the same 9 bytes as "new photo", so the stale name cannot be told apart
        // by size alone.
        writeFile(dir / "dst/B/photo.jpg", "old photo");

        HostFileSystem withLinks;
        NoHardLinks withoutLinks;
        FileSystem& files = links ? static_cast<FileSystem&>(withLinks) : withoutLinks;
        const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src", dir / "dst", {}, {});
        EXPECT_TRUE(outcome.complete());
        // Three names counted whether they were copied, linked or already in place.
        EXPECT_EQ(outcome.filesCopied, 3u);
        for (const std::string name : {"A/photo.jpg", "B/photo.jpg", "B/again.jpg"}) {
            EXPECT_EQ(readFile(dir / ("dst/" + name)), "new photo") << name;
        }
        // Without hard links the names are separate copies, still with the same content.
        EXPECT_EQ(fs::equivalent(dir / "dst/B/photo.jpg", dir / "dst/B/again.jpg"), links);
        EXPECT_FALSE(hasTemporaryFiles(dir / "dst"));
    }
}

TEST(CopyAllFolders, ASourceFolderSwappedForALinkDuringTheRunCopiesNothingFromWhereItLeads) {
    if (!kHostMakesLinks) {
        GTEST_SKIP() << "symbolic links cannot be made here";
    }
    TempFolder dir;
    writeFile(dir / "src/Photos/a.jpg", "a");
    writeFile(dir / "src/Docs/notes.txt", "the stick's notes");
    writeFile(dir / "src/Docs/Deep/plan.txt", "the stick's plan");
    writeFile(dir / "outside/notes.txt", "a system file");
    writeFile(dir / "outside/Deep/plan.txt", "another system file");
    fs::create_directories(dir / "dst");
    HostFileSystem files;

    // Ensures the swap happens once, at the first report after counting.
    bool swapped = false;
    const CopyOutcome outcome =
        CopyAllFolders(files, kHost, dir / "src", dir / "dst", {}, [&](const CopyProgress& progress) {
            // Once the source was looked at, before anything is copied from it.
            if (!progress.counting && !swapped) {
                // Docs is moved away and a link to outside takes its place after the source was
                // examined but before it is copied from.
                swapped = true;
                fs::rename(dir / "src/Docs", dir / "docs-moved");
                fs::create_directory_symlink(dir / "outside", dir / "src/Docs");
            }
            return true;
        });
    ASSERT_TRUE(swapped);
    // The swapped folder is the only failure, reported as a symbolic link.
    EXPECT_THAT(outcome.failures, ::testing::ElementsAre(failureAt(dir / "src/Docs", "symbolic link")));
    EXPECT_EQ(readFile(dir / "dst/Photos/a.jpg"), "a");
    // Nothing from outside arrives under dst/Docs.
    EXPECT_FALSE(fs::exists(dir / "dst/Docs/notes.txt"));
    EXPECT_FALSE(fs::exists(dir / "dst/Docs/Deep/plan.txt"));
}

TEST(CopyAllFolders, TheFileSystemsHousekeepingAtTheSourcesRootIsNotCopied) {
    TempFolder dir;
    writeFile(dir / "src/Photos/a.jpg", "a");
    // A lost+found deeper down is a user folder and is copied.
    writeFile(dir / "src/Photos/lost+found/kept.txt", "a user's folder, not at the root");
    // These four folders at the source root are skipped.
    for (const std::string folder : {"lost+found", "System Volume Information", "$RECYCLE.BIN", "$Recycle.Bin"}) {
        writeFile(dir / ("src/" + folder + "/IndexerVolumeGuid"), "x");
    }
#ifndef _WIN32
    ::chmod((dir / "src/lost+found").c_str(), 0700);
#endif
    // The root-level folders are skipped without being reported: the run is complete.
    fs::create_directories(dir / "dst");
    HostFileSystem files;
    const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src", dir / "dst", {}, {});
    EXPECT_TRUE(outcome.complete());
    EXPECT_EQ(treeOf(dir / "dst"),
              (std::set<std::string>{"Photos/", "Photos/a.jpg", "Photos/lost+found/", "Photos/lost+found/kept.txt"}));
}

// A target that cannot keep holes: a sparse file takes its whole size there.
class NoHoles : public FileSystemDecorator {
public:
    // Makes every target report that it keeps no holes.
    bool keepsHoles(const FolderHandle&) noexcept override { return false; }
};

TEST(CopyAllFolders, ASparseFileTakesTheRoomOfItsDataWhereTheTargetKeepsHoles) {
    TempFolder dir;
    HostFileSystem files;
    // The sparse part needs a target that keeps holes, which the temporary folder's file system
    // may not.
    if (!files.keepsHoles(files.openFolder(dir.path().string()))) {
        GTEST_SKIP() << "the temporary folder's file system keeps no holes";
    }
    writeFile(dir / "src/Disks/disk.img", std::string(8192, 'd'));
    // 1 GiB long with 8 KiB of data, the rest a hole.
    fs::resize_file(dir / "src/Disks/disk.img", 1ull << 30);
    fs::create_directories(dir / "dst");
    CopyOptions options;
    // Free room is given as 1 MiB.
    options.freeKB = 1024; // 1 MiB free for a file of 1 GiB that holds 8 KiB

    NoHoles withoutHoles;
    const CopyOutcome refused = CopyAllFolders(withoutHoles, kHost, dir / "src", dir / "dst", options, {});
    // A target without holes needs the full 1 GiB, so the run is refused for lack of room.
    ASSERT_TRUE(refused.noRoom.has_value());
    // 1 << 20 KiB is the file's full 1 GiB.
    EXPECT_GE(refused.noRoom->neededKB, 1 << 20);

    // A target that keeps holes needs only the data, which fits the 1 MiB given.
    const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src", dir / "dst", options, {});
    EXPECT_TRUE(outcome.complete());
    // The copy keeps the full length.
    EXPECT_EQ(fs::file_size(dir / "dst/Disks/disk.img"), 1ull << 30);
}

// A source drive that stops answering: its copy waits until the test lets it go.
class FrozenFileSystem : public FileSystemDecorator {
public:
    // A copy of frozen.jpg blocks until thawed, as a drive that stopped answering would.
    StagedFile stageCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                         const ByteProgress& progress) override {
        if (source.path.ends_with("frozen.jpg")) {
            std::unique_lock lock(mutex_);
            // Set under the lock before waiting, so the progress callback can see the copy hang.
            waiting_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return thawed_; });
        }
        // Runs after the thaw or right away for other files, then marks that a copy has returned.
        StagedFile copied = FileSystemDecorator::stageCopy(source, folder, name, progress);
        const std::lock_guard lock(mutex_);
        returned_ = true;
        changed_.notify_all();
        return copied;
    }
    // Read by the progress callback to decide when to cancel.
    bool waiting() {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }
    // Lets the frozen copy go and blocks until it has returned.
    void thawAndWait() {
        std::unique_lock lock(mutex_);
        thawed_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return returned_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool thawed_ = false;
    bool returned_ = false;
};

TEST(CopyAllFolders, ACancelEndsTheRunWhileACopyWaitsOnADriveThatDoesNotAnswer) {
    TempFolder dir;
    writeFile(dir / "src/A/frozen.jpg", "f");
    writeFile(dir / "dst/A/frozen.jpg", "old");
    // Outlives the run: the copy left waiting still uses it once it is let go.
    static FrozenFileSystem files;
#ifndef _WIN32
    ::alarm(60); // a run that never ends fails the test instead of hanging it
#endif

    const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src", dir / "dst", {}, [&](const CopyProgress&) {
        // Answers false once the copy is blocked, i.e. a cancel during the hang.
        return !files.waiting(); // the user presses Cancel once the copy hangs
    });
    // The copy is still blocked after the run returned, so the run ended without waiting for it.
    const bool stillWaiting = files.waiting();
#ifndef _WIN32
    ::alarm(0);
#endif
    EXPECT_TRUE(stillWaiting);
    EXPECT_TRUE(outcome.cancelled);
    // The outcome notes a copy left waiting.
    EXPECT_TRUE(outcome.leftWaiting.has_value());
    EXPECT_FALSE(outcome.complete());
    // The blocked copy is reported as one that did not answer.
    EXPECT_THAT(outcome.failures, Contains(failureAt(dir / "src/A/frozen.jpg", "did not answer")));

    files.thawAndWait();
    // Checked once the copy left behind has ended, which also keeps it from running on past the test's end.
    for (int tries = 0; CopiesLeftWaiting() > 0 && tries < 1000; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(CopiesLeftWaiting(), 0u);
    // The copy let go later still does not replace the old file.
    EXPECT_EQ(readFile(dir / "dst/A/frozen.jpg"), "old") << "the stopped copy puts nothing in place";
    EXPECT_FALSE(hasTemporaryFiles(dir / "dst"));
}

// --- end to end onto a FAT file system -----------------------------------------------------------

#ifndef _WIN32

std::string commandOutput(const std::string& command) {
    // Collects the command's output, stderr included, and throws when it exits with an error; if
    // popen itself fails it returns an empty string.
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        // pclose gives the exit status; any nonzero value counts as failure.
        if (::pclose(pipe) != 0) {
            throw std::runtime_error(command + ": " + output);
        }
    }
    return output;
}

// A FAT image on a loop device, mounted through fusefat; everything is undone even when a test fails.
class FatMount {
public:
    // Makes a 64 MiB image, formats it, attaches a loop device and mounts it; if any step throws,
    // what was done is undone before rethrowing.
    explicit FatMount(const std::string& folder)
        : image_(folder + "/fat.img")
        , mountPoint_(folder + "/mnt") {
        try {
            fs::create_directories(mountPoint_);
            commandOutput("truncate -s 64M '" + image_ + "'");
            commandOutput("mkfs.vfat '" + image_ + "'");
            loop_ = commandOutput("losetup --find --show '" + image_ + "'");
            // losetup prints the device name with a trailing newline, which would break the mount
            // command.
            while (!loop_.empty() && (loop_.back() == '\n' || loop_.back() == ' ')) {
                loop_.pop_back();
            }
            commandOutput("fusefat -o rw+,blkdev,fsname=" + loop_ + " " + loop_ + " '" + mountPoint_ + "'");
            // Set only after the mount succeeded, so undo unmounts only what was mounted.
            mounted_ = true;
        } catch (...) {
            undo();
            throw;
        }
    }
    ~FatMount() { undo(); }
    const std::string& mountPoint() const { return mountPoint_; }

private:
    void undo() {
        // Tries umount first and falls back to fusermount -u.
        if (mounted_ && std::system(("umount '" + mountPoint_ + "' 2>/dev/null").c_str()) != 0) {
            std::system(("fusermount -u '" + mountPoint_ + "' 2>/dev/null").c_str());
        }
        if (!loop_.empty()) {
            std::system(("losetup -d " + loop_ + " 2>/dev/null").c_str());
        }
        // Clears the state, so a later undo call does nothing.
        mounted_ = false;
        loop_.clear();
    }

    std::string image_;
    std::string mountPoint_;
    std::string loop_;
    bool mounted_ = false;
};

TEST(CopyAllFoldersOntoFat, RefusedNamesAndFilesOver4GiBAreListedAndEverythingElseArrives) {
    // losetup and a blkdev mount need root; other users skip.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a FAT image needs root (losetup and fusefat with blkdev)";
    }
    TempFolder dir;
    std::unique_ptr<FatMount> fat;
    try {
        fat = std::make_unique<FatMount>(dir / "");
    } catch (const std::exception& error) {
        // Hosts lacking the tools skip rather than fail.
        GTEST_SKIP() << "cannot mount a FAT image here: " << error.what();
    }
    writeFile(dir / "src/Photos/a.jpg", "a");
    writeFile(dir / "src/Photos/2024/b.jpg", std::string(100000, 'b'));
    // '?' and ':' are refused in FAT names.
    writeFile(dir / "src/Photos/what?.jpg", "q");
    writeFile(dir / "src/Photos/12:30.jpg", "c");
    writeFile(dir / "src/Video/huge.mp4", "");
    // 5 GiB, above the FAT file size limit.
    fs::resize_file(dir / "src/Video/huge.mp4", (5ull << 30)); // sparse: no disk space used
    writeFile(dir / "src/Video/clip.mp4", "clip");
    // The target is a folder on the FAT image, made before the copy since the copy never creates
    // its destination.
    const std::string target = fat->mountPoint() + "/Backup";
    fs::create_directories(target);

    HostFileSystem files;
    const CopyOutcome outcome = CopyAllFolders(files, kHost, dir / "src/", target, {}, {});
    EXPECT_FALSE(outcome.complete());
    // The two refused names and the oversized file are reported; everything else arrives.
    EXPECT_THAT(outcome.failures,
                ::testing::UnorderedElementsAre(failureAt(dir / "src/Photos/what?.jpg", "does not accept the name"),
                                                failureAt(dir / "src/Photos/12:30.jpg", "does not accept the name"),
                                                failureAt(dir / "src/Video/huge.mp4", "larger than the 4 GiB")));
    EXPECT_EQ(readFile(target + "/Photos/a.jpg"), "a");
    EXPECT_EQ(readFile(target + "/Photos/2024/b.jpg"), std::string(100000, 'b'));
    EXPECT_EQ(readFile(target + "/Video/clip.mp4"), "clip");
    EXPECT_FALSE(fs::exists(target + "/Video/huge.mp4"));
    // Refused files leave no temporary files on the FAT target.
    EXPECT_FALSE(hasTemporaryFiles(target));
}
#endif

} // namespace
} // namespace ossaline
