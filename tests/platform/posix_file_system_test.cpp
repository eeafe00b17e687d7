/*
 * Runs PosixFileSystem against real files in temporary folders. The tests cover queries and
 * listings that must not follow links or block on FIFOs, log appends that stay whole lines across
 * processes, and copies that replace the destination through a temporary file. Those copies keep
 * the content, the time, the permissions and the holes of a sparse file. Folder handles are opened
 * relative to their parent. Tests that open a FIFO arm HangGuard, so a blocked call ends in an
 * alarm instead of a hung run. Tests that lower the file size limit restore it through
 * FileSizeLimit's destructor. After each copy, failure or cancel, the tests check that the old
 * destination is intact and that temporaryFilesIn finds nothing left behind.
 */
#include "platform/linux/posix_file_system.h"

#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ossaline {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using TempFolder = testing::TemporaryFolder;
using testing::readFile;
using testing::writeFile;

// Matches only the ".~ossaline-" prefix (rfind at position 0 is a prefix test), not the full
// IsTemporaryName form, so any leftover with that prefix makes the emptiness checks fail.
std::vector<std::string> temporaryFilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(".~ossaline-", 0) == 0) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// Sets both the access and the modification time. AT_SYMLINK_NOFOLLOW stamps a link itself rather
// than its target, which the link-copy test relies on. A failing ASSERT returns only from this
// helper.
void setModificationTime(const std::string& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// lstat reads a link's own time. If the call fails, the EXPECT records a failure and the zeroed
// stat yields 0.
time_t modificationTime(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mtim.tv_sec;
}

// Closes the descriptor when the scope ends, so the sparse file is complete and closed before it
// is copied.
class FileDescriptorForTest {
public:
    explicit FileDescriptorForTest(int fd)
        : fd_(fd) {}
    ~FileDescriptorForTest() { ::close(fd_); }
    int get() const { return fd_; }

private:
    int fd_;
};

// A FIFO that blocks an open or a read would hang the test; the alarm turns that into a failure.
struct HangGuard {
    // alarm(20) raises SIGALRM after 20 seconds, and its default action ends the process. The
    // destructor cancels the alarm with alarm(0), so a test that finishes in time is never
    // interrupted.
    HangGuard() { ::alarm(20); }
    ~HangGuard() { ::alarm(0); }
};

TEST(PosixFileSystemQueries, KindsOfPathsAnswerEachQuery) {
    TempFolder dir;
    PosixFileSystem files;
    writeFile(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "file", dir / "link-to-file");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    HangGuard guard;

    struct Case {
        std::string name;
        bool found, folder, existingFile;
    };
    // A link to a file counts as found and as an existing file. A dangling link counts as not
    // found. A FIFO is found but is neither a folder nor an existing file.
    const std::vector<Case> cases = {
        {"file", true, false, true},       {"folder", true, true, false}, {"link-to-file", true, false, true},
        {"dangling", false, false, false}, {"fifo", true, false, false},  {"missing", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(files.fileFound(dir / c.name), c.found);
        EXPECT_EQ(files.folderExists(dir / c.name), c.folder);
        EXPECT_EQ(files.isExistingFile(dir / c.name), c.existingFile);
    }
    // Reading a FIFO must throw instead of waiting on the open for a writer that never comes.
    EXPECT_THROW(files.readTextFile(dir / "fifo"), PlatformError);
    // folderIdentity names the folder rather than the spelling of the path, so "folder/." matches
    // "folder" and the parent differs. For a plain file it is empty or false.
    EXPECT_EQ(files.folderIdentity(dir / "folder"), files.folderIdentity(dir / "folder/."));
    EXPECT_NE(files.folderIdentity(dir / "folder"), files.folderIdentity(dir.path().string()));
    EXPECT_FALSE(files.folderIdentity(dir / "file"));
}

TEST(PosixFileSystemListing, ListsEntriesWithoutFollowingLinks) {
    TempFolder dir;
    PosixFileSystem files;
    writeFile(dir / "photo.jpg", "12345");
    writeFile(dir / ".hidden", "");
    fs::create_directory(dir / "sub");
    fs::create_symlink("sub", dir / "link-to-folder");
    fs::create_symlink("nowhere", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    // Kinds come from the entry itself, so both links are Symlink whatever they point at. A size
    // is reported only for files, and 0 for folders, links and FIFOs.
    std::map<std::string, std::pair<EntryKind, std::uint64_t>> kinds;
    for (const auto& entry : files.listFolder(dir.path().string())) {
        kinds[entry.name] = {entry.kind, entry.size};
    }
    const std::map<std::string, std::pair<EntryKind, std::uint64_t>> expected = {
        {"photo.jpg", {EntryKind::File, 5}},   {".hidden", {EntryKind::File, 0}},
        {"sub", {EntryKind::Folder, 0}},       {"link-to-folder", {EntryKind::Symlink, 0}},
        {"dangling", {EntryKind::Symlink, 0}}, {"fifo", {EntryKind::Special, 0}},
    };
    EXPECT_EQ(kinds, expected);
    // A missing folder throws from listFolder, while listFiles below returns an empty list for it
    // instead.
    EXPECT_THROW(files.listFolder(dir / "missing"), PlatformError);

    // listFiles: files only (a link to a folder counts as a folder), hidden ones included.
    EXPECT_THAT(files.listFiles(dir.path().string()),
                ::testing::UnorderedElementsAre("photo.jpg", ".hidden", "dangling", "fifo"));
    EXPECT_TRUE(files.listFiles(dir / "missing").empty());
}

// An open folder is listed through its own descriptor, whose read position every listing shares: each listing
// must still start at the first entry and see every one, also while another thread lists the same folder.
TEST(PosixFileSystemListing, AnOpenFolderListedAgainOrByTwoThreadsAtOnceGivesEveryEntryEachTime) {
    TempFolder dir;
    PosixFileSystem files;
    constexpr std::size_t kFiles = 3000; // more than one read of the folder's entries
    for (std::size_t i = 0; i < kFiles; ++i) {
        writeFile(dir / ("file-with-a-longer-name-" + std::to_string(i)), "x");
    }
    fs::create_directory(dir / "sub");
    const FolderHandle folder = files.openFolder(dir.path().string());

    // Each listing must contain kFiles plus "sub", which is 3001 entries. Any other count is
    // tallied as short.
    std::atomic<int> shortListings{0};
    const auto listRepeatedly = [&](bool sizes) {
        for (int round = 0; round < 15; ++round) {
            const std::size_t count = sizes ? files.listSource(folder).size() : files.listFolder(folder).size();
            if (count != kFiles + 1) {
                ++shortListings;
            }
        }
    };
    // The second thread lists through listSource and the main thread through listFolder, 15 rounds
    // each, on the same handle at the same time.
    std::thread other(listRepeatedly, true);
    listRepeatedly(false);
    other.join();
    EXPECT_EQ(shortListings, 0);
}

// A listing taken earlier is completed with the facts the folder holds now, without reading the folder again.
TEST(PosixFileSystemListing, AnEarlierListingGetsTheFactsOfNow) {
    TempFolder dir;
    PosixFileSystem files;
    writeFile(dir / "kept.txt", "a");
    writeFile(dir / "grown.txt", "a");
    writeFile(dir / "removed.txt", "a");
    writeFile(dir / "now-a-folder", "a");
    fs::create_directory(dir / "sub");
    const FolderHandle folder = files.openFolder(dir.path().string());
    std::vector<FolderEntry> listed = files.listFolder(folder);

    writeFile(dir / "grown.txt", "abc");
    fs::remove(dir / "removed.txt");
    fs::remove(dir / "now-a-folder");
    fs::create_directory(dir / "now-a-folder");
    writeFile(dir / "added.txt", "a");

    std::map<std::string, std::pair<EntryKind, std::uint64_t>> found;
    // Expected result: removed.txt is gone, grown.txt has its new size of 3, now-a-folder is now a
    // Folder, and added.txt is absent because it was never in the earlier listing.
    for (const FolderEntry& entry : files.completeListing(folder, std::move(listed))) {
        found[entry.name] = {entry.kind, entry.size};
    }
    const std::map<std::string, std::pair<EntryKind, std::uint64_t>> expected{
        {"kept.txt", {EntryKind::File, 1}},
        {"grown.txt", {EntryKind::File, 3}},
        {"now-a-folder", {EntryKind::Folder, 0}},
        {"sub", {EntryKind::Folder, 0}},
    };
    EXPECT_EQ(found, expected);
}

TEST(PosixFileSystemAppend, TwoProcessesNeverInterleaveInsideALine) {
    TempFolder dir;
    PosixFileSystem files;
    const std::string log = dir / "history.log";
    constexpr int kLines = 1000;
    std::vector<pid_t> children;
    // Two forked children each append 1000 lines of 200 copies of their letter, a space, a number
    // and a newline. _exit ends a child without running the parent's test teardown, and a thrown
    // error becomes exit status 1, which the parent checks.
    for (char writer : {'A', 'B'}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                for (int i = 0; i < kLines; ++i) {
                    files.appendToFile(log, std::string(200, writer) + " " + std::to_string(i) + "\n");
                }
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream lines(files.readTextFile(log));
    std::map<char, int> counts;
    int total = 0;
    for (std::string line; std::getline(lines, line); ++total) {
        // The shortest line is 200 letters, a space and one digit, which is 202 characters. A line
        // whose first 200 characters are not all one letter was torn by the other writer.
        ASSERT_GE(line.size(), 202u) << line;
        const char writer = line[0];
        EXPECT_EQ(line.substr(0, 200), std::string(200, writer)) << "line " << total << " was torn";
        ++counts[writer];
    }
    EXPECT_EQ(total, 2 * kLines);
    EXPECT_EQ(counts['A'], kLines);
    EXPECT_EQ(counts['B'], kLines);
    // A missing parent folder is not created: the append throws.
    EXPECT_THROW(files.appendToFile(dir / "missing/history.log", "x\n"), PlatformError);
}

TEST(PosixFileSystemAppend, ALinkOrASpecialFileAtTheLogsPlaceIsRefusedAndLeftUntouched) {
    TempFolder dir;
    PosixFileSystem files;
    writeFile(dir / "victim.txt", "someone else's file");
    fs::create_symlink(dir / "victim.txt", dir / "planted-link.txt");
    fs::create_symlink(dir / "nowhere.txt", dir / "dangling-link.txt");
    ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
    HangGuard guard;

    // The planted link, the dangling link and the FIFO must each be refused with the path and
    // "nothing was written" in the message. The target file must stay unchanged and the dangling
    // target must not be created, so the append never writes through a link.
    for (const std::string name : {"planted-link.txt", "dangling-link.txt", "fifo.txt"}) {
        SCOPED_TRACE(name);
        try {
            files.appendToFile(dir / name, "a forged line\r\n");
            ADD_FAILURE() << "the append must be refused";
        } catch (const PlatformError& error) {
            EXPECT_THAT(error.what(), HasSubstr(dir / name));
            EXPECT_THAT(error.what(), HasSubstr("nothing was written"));
        }
    }
    EXPECT_EQ(readFile(dir / "victim.txt"), "someone else's file");
    EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
}

TEST(PosixFileSystemCopy, ReplacesTheDestinationKeepingContentAndTime) {
    TempFolder dir;
    PosixFileSystem files;
    // Larger than one chunk, so progress is reported within the file.
    std::string content(9 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 7 + i / 4096);
    }
    writeFile(dir / "src/photo.jpg", content);
    setModificationTime(dir / "src/photo.jpg", 1'000'000'000);
    writeFile(dir / "dst/photo.jpg", "old");
    const FolderHandle dst = files.openFolder(dir / "dst");

    std::vector<std::uint64_t> reports;
    EXPECT_TRUE(files.copyFile(dir / "src/photo.jpg", dst, "photo.jpg", [&](std::uint64_t done) {
        reports.push_back(done);
        return true;
    }));
    EXPECT_EQ(readFile(dir / "dst/photo.jpg"), content);
    EXPECT_EQ(modificationTime(dir / "dst/photo.jpg"), 1'000'000'000);
    EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());
    // At least two reports, never decreasing, and the last one equal to the full size.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), content.size());

    // An empty file is a file too.
    writeFile(dir / "src/empty", "");
    // An empty callback is accepted: the copy then runs without reporting.
    EXPECT_TRUE(files.copyFile(dir / "src/empty", dst, "empty", {}));
    EXPECT_TRUE(fs::is_regular_file(dir / "dst/empty"));
}

TEST(PosixFileSystemCopy, KeepsPermissionsTheUmaskWouldStrip) {
    TempFolder dir;
    PosixFileSystem files;
    // With umask 022, a file created with mode 0666 would end up 0644. The copy must still show
    // 0666, so it cannot rely on the mode given at creation alone.
    const mode_t previous = ::umask(022);
    const FolderHandle dst = files.openFolder(dir.path().string());
    for (const mode_t mode : {0440, 0666, 0777, 0600, 0755}) {
        SCOPED_TRACE(std::to_string(mode));
        const std::string name = "mode-" + std::to_string(mode);
        writeFile(dir / name, "x");
        ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0);
        EXPECT_TRUE(files.copyFile(dir / name, dst, name + ".copy", {}));
        struct stat st {};
        ASSERT_EQ(::stat((dir / (name + ".copy")).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    // The owner is not kept, so setuid and setgid are not either: a stick's program never runs as the copier.
    for (const auto& [mode, kept] :
         std::vector<std::pair<mode_t, mode_t>>{{04755, 0755}, {02755, 0755}, {06711, 0711}}) {
        SCOPED_TRACE(std::to_string(mode));
        const std::string name = "special-" + std::to_string(mode);
        writeFile(dir / name, "#!/bin/sh");
        ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0);
        EXPECT_TRUE(files.copyFile(dir / name, dst, name + ".copy", {}));
        struct stat st {};
        ASSERT_EQ(::stat((dir / (name + ".copy")).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, kept);
    }
    ::umask(previous);
}

TEST(PosixFileSystemCopy, ASourceRewrittenWhileItIsReadIsReadAgainOnceThenRefused) {
    TempFolder dir;
    PosixFileSystem files;
    // Two chunks: the rewrite lands between them, so the first reading holds half of each version.
    const std::string before(6 << 20, 'o');
    const std::string after(7 << 20, 'n');
    writeFile(dir / "dst/video.mp4", "old copy");
    const FolderHandle dst = files.openFolder(dir / "dst");
    const auto rewrite = [&](const std::string& content) {
        std::fstream file(dir / "video.mp4", std::ios::in | std::ios::out | std::ios::binary);
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
    };

    writeFile(dir / "video.mp4", before);
    int reports = 0;
    // The first report rewrites the source. The copy must notice, read the whole file again, and
    // put only the new version in place.
    EXPECT_TRUE(files.copyFile(dir / "video.mp4", dst, "video.mp4", [&](std::uint64_t) {
        if (++reports == 1) {
            rewrite(after); // in place, as an editor saving over it would
        }
        return true;
    }));
    EXPECT_TRUE(readFile(dir / "dst/video.mp4") == after) << "one version whole, never a mix";

    writeFile(dir / "video.mp4", before);
    try {
        // reports keeps counting from the first copy. Each report writes a new letter at the same
        // size, so every reading differs, and the copy gives up with an error naming the source.
        // The destination keeps the previous copy.
        files.copyFile(dir / "video.mp4", dst, "video.mp4", [&](std::uint64_t) {
            rewrite(std::string(before.size(), static_cast<char>('a' + reports++ % 26)));
            return true;
        });
        ADD_FAILURE() << "a source that changes at every reading is not copied";
    } catch (const PlatformError& error) {
        EXPECT_THAT(error.what(), HasSubstr("changed while it was copied"));
        EXPECT_THAT(error.what(), HasSubstr(dir / "video.mp4"));
    }
    EXPECT_TRUE(readFile(dir / "dst/video.mp4") == after);
    EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());
}

TEST(PosixFileSystemCopy, KeepsTheHolesOfASparseFile) {
    TempFolder dir;
    PosixFileSystem files;
    // A 64 MiB file holds data only at offset 0 and at 32 MiB. ftruncate adds a hole at the end.
    constexpr off_t kSize = 64 << 20;
    {
        FileDescriptorForTest fd(::open((dir / "disk.img").c_str(), O_WRONLY | O_CREAT, 0644));
        ASSERT_EQ(::pwrite(fd.get(), "boot", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd.get(), "middle", 6, kSize / 2), 6);
        ASSERT_EQ(::ftruncate(fd.get(), kSize), 0); // a hole at the end as well
    }
    fs::create_directory(dir / "dst");
    EXPECT_TRUE(files.copyFile(dir / "disk.img", files.openFolder(dir / "dst"), "disk.img", {}));

    struct stat st {};
    ASSERT_EQ(::stat((dir / "dst/disk.img").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kSize);
    // st_blocks counts 512-byte units, so fewer than 4 MiB allocated means the holes were not
    // filled with written zeros.
    EXPECT_LT(st.st_blocks * 512, 4 << 20) << "the holes were written out";
    std::string copy(kSize, 'x');
    std::ifstream(dir / "dst/disk.img", std::ios::binary).read(copy.data(), kSize);
    std::string expected(kSize, '\0');
    expected.replace(0, 4, "boot");
    expected.replace(kSize / 2, 6, "middle");
    EXPECT_TRUE(copy == expected);
}

// Restores the file size limit and SIGXFSZ even when an assertion fails.
class FileSizeLimit {
public:
    // Lowers only the soft limit and keeps the hard one. Ignoring SIGXFSZ makes a write past the
    // limit fail with an error instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    // The limits as they were before the constructor, put back by the destructor.
    struct rlimit saved_ {};
    // The SIGXFSZ handler that was in place before, restored by the destructor.
    void (*previous_)(int) = nullptr;
};

TEST(PosixFileSystemAppend, ALineCutShortByTheFileSizeLimitIsAFailure) {
    TempFolder dir;
    PosixFileSystem files;
    const std::string log = dir / "history.log";
    files.appendToFile(log, "F:\\ was copied to E:\\ at 12/7/2026\r\n");
    const auto before = fs::file_size(log);
    {
        // The limit sits 10 bytes past the current end, so only the first 10 bytes of the next
        // line fit. The write comes back short, and the append must report that as a failure
        // naming the log.
        const FileSizeLimit limit(before + 10);
        try {
            files.appendToFile(log, "G:\\ was copied to E:\\ at 12/7/2026\r\n");
            ADD_FAILURE() << "a line cut short must fail";
        } catch (const PlatformError& error) {
            EXPECT_THAT(error.what(), HasSubstr(log));
        }
        // At the limit itself nothing more can be written: a failure too.
        EXPECT_THROW(files.appendToFile(log, "H:\\ was copied to E:\\ at 12/7/2026\r\n"), PlatformError);
    }
    // The 10 bytes that fit stay in the file: the size proves the limit fell inside the line.
    EXPECT_EQ(fs::file_size(log), before + 10); // the limit fell inside the line
}

TEST(PosixFileSystemCopy, AFailureOrCancelInTheMiddleLeavesTheOldFileAndNoTemporary) {
    // The limit falls inside a write, so the write comes back short before it fails, as on a full drive.
    // From tmpfs the kernel refuses the in-kernel copy to another file system and the user-space path
    // (read and write) runs; within one file system the in-kernel path does.
    TempFolder dir;
    // A second source on tmpfs is added only when /dev/shm exists.
    std::unique_ptr<TempFolder> memory;
    if (fs::is_directory("/dev/shm")) {
        memory = std::make_unique<TempFolder>("/dev/shm");
    }
    PosixFileSystem files;
    const std::string big(12 << 20, 'n');
    writeFile(dir / "dst/photo.jpg", "old content");
    const FolderHandle dst = files.openFolder(dir / "dst");
    std::vector<std::string> sources = {dir / "src/photo.jpg"};
    if (memory) {
        sources.push_back(*memory / "photo.jpg");
    }
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        // The limit inside the last write too: a short write there is the whole failure, with no later
        // write to fail instead.
        for (const std::size_t size : {big.size(), std::size_t{(1 << 20) + (1 << 18)}}) {
            SCOPED_TRACE(size);
            writeFile(source, big.substr(0, size));
            // Declared inside the loop, so the limit is lifted again before the cancel and
            // truncation checks below.
            FileSizeLimit limit((1 << 20) + (1 << 17));
            try {
                files.copyFile(source, dst, "photo.jpg", {});
                ADD_FAILURE() << "the copy must fail";
            } catch (const PlatformError& error) {
                EXPECT_THAT(error.what(), HasSubstr(dir / "dst/photo.jpg"));
                EXPECT_THAT(error.what(), HasSubstr("File too large"));
            }
        }
        EXPECT_EQ(readFile(dir / "dst/photo.jpg"), "old content");
        EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());
        writeFile(source, big);

        int reports = 0;
        // The callback refuses on its first report. The copy must return false after exactly one
        // report, before all bytes are done.
        EXPECT_FALSE(files.copyFile(source, dst, "photo.jpg", [&](std::uint64_t done) {
            ++reports;
            EXPECT_LT(done, big.size());
            return false;
        }));
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(readFile(dir / "dst/photo.jpg"), "old content");
        EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());

        // A source cut short while it is copied, and again when it is read once more, is no copy of either
        // version: a failure, the old file kept.
        try {
            // Every report shrinks the source to 1 MiB, so the copy must fail with "changed while
            // it was copied". writeFile restores the full source afterwards.
            files.copyFile(source, dst, "photo.jpg", [&](std::uint64_t) {
                fs::resize_file(source, 1 << 20);
                return true;
            });
            ADD_FAILURE() << "the copy must fail";
        } catch (const PlatformError& error) {
            EXPECT_THAT(error.what(), HasSubstr("changed while it was copied"));
        }
        EXPECT_EQ(readFile(dir / "dst/photo.jpg"), "old content");
        EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());
        writeFile(source, big);

        // And without a limit the whole file arrives on either path.
        EXPECT_TRUE(files.copyFile(source, dst, "whole.jpg", {}));
        EXPECT_EQ(readFile(dir / "dst/whole.jpg"), big);
    }
}

TEST(PosixFileSystemCopy, EveryWriterHasItsOwnTemporaryFile) {
    TempFolder dir;
    PosixFileSystem files;
    fs::create_directory(dir / "dst");
    const FolderHandle dst = files.openFolder(dir / "dst");
    // Two writers of one name at once: each rename puts one whole file in place, never a mix.
    constexpr int kRounds = 20;
    // In each of 20 rounds, two threads copy different 300000-byte files to one name. The result
    // must be one source whole, which needs a separate temporary file for each writer.
    for (int round = 0; round < kRounds; ++round) {
        writeFile(dir / "a", std::string(300000, 'a'));
        writeFile(dir / "b", std::string(300000, 'b'));
        std::thread other([&] { files.copyFile(dir / "a", dst, "same.jpg", {}); });
        files.copyFile(dir / "b", dst, "same.jpg", {});
        other.join();
        const std::string result = readFile(dir / "dst/same.jpg");
        ASSERT_TRUE(result == std::string(300000, 'a') || result == std::string(300000, 'b'));
    }
    EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());
}

TEST(TemporaryNames, OnlyTheNamesThisProgramWritesAreTakenForItsTemporaries) {
    // Characters 11 to 26 are the 16-character field after the 11-character prefix. Character 26
    // is its last.
    const std::string ours = TemporaryName(0x3e2f0c1a);
    const std::string digits = ours.substr(11, 16);
    EXPECT_TRUE(IsTemporaryName(ours));
    EXPECT_TRUE(IsTemporaryName(TemporaryName(0)));
    std::string otherMark = ours;
    otherMark[26] = otherMark[26] == '0' ? '1' : '0';
    std::string upper = ours;
    std::transform(upper.begin() + 11, upper.begin() + 27, upper.begin() + 11, ::toupper);
    // IsTemporaryName accepts only exactly what TemporaryName produces. It refuses a changed last
    // character, an upper-cased field, another extension, a field of 7, 9, 15 or 17 characters, a
    // missing leading dot, an extra prefix, and a plain .tmp name.
    for (const std::string& name : {
             std::string(".~ossaline-0123456789abcdef.tmp"), // a user's file of the old form: no mark
             std::string(".~ossaline-3e2f0c1a.tmp"),         // the 8-digit form of earlier versions
             otherMark,
             upper,
             ".~ossaline-" + digits + ".jpg",
             ".~ossaline-" + digits + ".tmp.jpg",
             ".~ossaline-" + digits.substr(0, 7) + ".tmp",
             ".~ossaline-" + digits.substr(0, 9) + ".tmp",
             ".~ossaline-" + digits.substr(0, 15) + ".tmp",
             ".~ossaline-" + digits + "0.tmp",
             "~ossaline-" + digits + ".tmp",
             "x.~ossaline-" + digits + ".tmp",
             std::string("photo.tmp"),
         }) {
        EXPECT_FALSE(IsTemporaryName(name)) << name;
    }
}

TEST(PosixFileSystemCopy, LeftoversGoUnlessARunningCopyStillWritesInTheFolder) {
    TempFolder dir;
    PosixFileSystem files;
    const std::string leftover = TemporaryName(0xdeadbeef);
    writeFile(dir / ("dst/" + leftover), "half a photo from a run that lost power");
    const FolderHandle dst = files.openFolder(dir / "dst");

    // Another run writing here holds the folder: its temporary files stay.
    FolderHandle writer = files.openFolder(dir / "dst");
    writeFile(dir / "src.jpg", "new");
    EXPECT_TRUE(files.copyFile(dir / "src.jpg", writer, "photo.jpg", {}));
    // While the writer handle on the same folder is open, removeLeftover leaves the leftover in
    // place.
    files.removeLeftover(dst, leftover);
    EXPECT_TRUE(fs::exists(dir / ("dst/" + leftover)));

    // Once it let go, the leftover is removed; anything not named like one is refused.
    writer.reset();
    files.removeLeftover(dst, leftover);
    EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());
    // A name that is not shaped like a temporary is refused, so the copied photo.jpg survives.
    EXPECT_THROW(files.removeLeftover(dst, "photo.jpg"), PlatformError);
    EXPECT_EQ(readFile(dir / "dst/photo.jpg"), "new");
}

TEST(PosixFileSystemCopy, RefusesWhatIsNotARegularFileWithoutBlocking) {
    TempFolder dir;
    PosixFileSystem files;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    writeFile(dir / "real", "x");
    fs::create_symlink(dir / "real", dir / "link");
    fs::create_directory(dir / "dst");
    const FolderHandle dst = files.openFolder(dir / "dst");
    HangGuard guard;

    // A FIFO, a link and a missing source each throw. symlink_status makes sure not even a
    // dangling link was created at the destination.
    for (const std::string name : {"fifo", "link", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(files.copyFile(dir / name, dst, name, {}), PlatformError);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ("dst/" + name))));
    }
    EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());
}

TEST(PosixFileSystemCopy, LinksAreRecreatedWithTheirTargetTextAndTheirOwnTime) {
    TempFolder dir;
    PosixFileSystem files;
    fs::create_directories(dir / "dst");
    fs::create_symlink("../../elsewhere/photo.jpg", dir / "relative");
    fs::create_symlink("/nowhere/at/all", dir / "absolute");
    fs::create_symlink("old-target", dir / "dst/relative"); // replaced
    setModificationTime(dir / "relative", 1'100'000'000);
    setModificationTime(dir / "absolute", 1'200'000'000);
    const FolderHandle dst = files.openFolder(dir / "dst");

    for (const std::string name : {"relative", "absolute"}) {
        SCOPED_TRACE(name);
        // The target text is copied as written, relative or absolute and never resolved. The
        // link's own time is kept, and an existing link at the destination is replaced.
        files.copySymlink(dir / name, dst, name);
        EXPECT_EQ(fs::read_symlink(dir / ("dst/" + name)), fs::read_symlink(dir / name));
        EXPECT_EQ(modificationTime(dir / ("dst/" + name)), modificationTime(dir / name));
    }
    EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());
    EXPECT_THROW(files.copySymlink(dir / "missing", dst, "missing"), PlatformError);
}

TEST(PosixFileSystemCopy, HardLinksGiveOneFileASecondNameReplacingWhatWasThere) {
    TempFolder dir;
    PosixFileSystem files;
    writeFile(dir / "dst/a/photo.jpg", "one file");
    writeFile(dir / "dst/b/photo.jpg", "an old file in the way");
    const FolderHandle a = files.openFolder(dir / "dst/a");
    const FolderHandle b = files.openFolder(dir / "dst/b");

    // The second run finds both names already on one file and must still return true.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run); // the second time they are one file already
        EXPECT_TRUE(files.linkFile(a, "photo.jpg", b, "photo.jpg"));
        EXPECT_TRUE(fs::equivalent(dir / "dst/a/photo.jpg", dir / "dst/b/photo.jpg"));
        EXPECT_EQ(readFile(dir / "dst/b/photo.jpg"), "one file");
        EXPECT_TRUE(temporaryFilesIn(dir / "dst/b").empty());
    }
    EXPECT_THROW(files.linkFile(a, "missing.jpg", b, "x.jpg"), PlatformError);
}

TEST(PosixFileSystemFolders, SubfoldersAreOpenedWithoutFollowingLinksAndMadeOnlyWhenAsked) {
    TempFolder dir;
    PosixFileSystem files;
    writeFile(dir / "outside/secret.txt", "s");
    fs::create_directories(dir / "root/real");
    fs::create_symlink(dir / "outside", dir / "root/link");
    writeFile(dir / "root/file", "f");
    // The trailing slash is dropped from the handle's path.
    const FolderHandle root = files.openFolder(dir / "root/");
    EXPECT_EQ(root->path(), dir / "root");

    EXPECT_EQ(files.openSubfolder(root, "real", false)->path(), dir / "root/real");
    const FolderHandle made = files.openSubfolder(root, "new", true);
    EXPECT_TRUE(fs::is_directory(dir / "root/new"));
    EXPECT_EQ(files.openSubfolder(made, "deeper", true)->path(), dir / "root/new/deeper");

    struct Case {
        std::string name;
        bool create;
        std::string reason;
    };
    // A link is refused even with create set, so the outside folder is never entered. A missing
    // name is refused when create is false. Names that are not a single component are refused too.
    const std::vector<Case> refused = {
        {"link", true, "symbolic link"},          {"file", true, "not a folder"},
        {"missing", false, "No such file"},       {"..", true, "not a plain folder name"},
        {"a/b", true, "not a plain folder name"}, {"", true, "not a plain"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            files.openSubfolder(root, c.name, c.create);
            ADD_FAILURE() << "must be refused";
        } catch (const PlatformError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.reason));
        }
    }
    // Afterwards nothing was made, the link is unchanged and outside still holds just its one
    // file.
    EXPECT_FALSE(fs::exists(dir / "root/missing"));
    EXPECT_EQ(fs::read_symlink(dir / "root/link"), dir / "outside");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), fs::directory_iterator()), 1);

    // A root is opened, never made.
    EXPECT_THROW(files.openFolder(dir / "gone"), PlatformError);
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST(PosixFileSystemFolders, AFolderMovedOrReplacedIsNoLongerInPlace) {
    TempFolder dir;
    PosixFileSystem files;
    fs::create_directories(dir / "target/Backup");
    const FolderHandle target = files.openFolder(dir / "target");
    const FolderHandle backup = files.openSubfolder(target, "Backup", false);
    EXPECT_TRUE(files.isStillInPlace(target));
    EXPECT_TRUE(files.isStillInPlace(backup));

    // As when a drive is unmounted and a bare folder stays (or is made again) at its mount point.
    fs::rename(dir / "target", dir / "unmounted");
    EXPECT_FALSE(files.isStillInPlace(target));
    EXPECT_FALSE(files.isStillInPlace(backup));
    fs::create_directories(dir / "target/Backup");
    EXPECT_FALSE(files.isStillInPlace(target));
    EXPECT_FALSE(files.isStillInPlace(backup));
}

TEST(PosixFileSystemNames, CaseFoldingAndTheNameKeyOfACaseSensitiveVolume) {
    for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
             {"IMG_0001.jpg", "img_0001.JPG"}, {"\xC3\xA4rger.txt", "\xC3\x84RGER.TXT"}, {"Straße", "STRAßE"}}) {
        // Spellings that differ only in case fold to the same name, non-ASCII UTF-8 included.
        EXPECT_EQ(CaseFoldedName(a), CaseFoldedName(b)) << a;
    }
    EXPECT_NE(CaseFoldedName("a.txt"), CaseFoldedName("b.txt"));
    // A byte that is not valid UTF-8 passes through unchanged while the ASCII letters around it
    // are upper-cased.
    EXPECT_EQ(CaseFoldedName("bad \xFF byte"), "BAD \xFF BYTE");

    TempFolder dir; // ext4 or tmpfs: case matters
    PosixFileSystem files;
    const FolderHandle folder = files.openFolder(dir.path().string());
    // On a case-sensitive volume the key is the name unchanged. The probe file used to find this
    // out must be removed afterwards.
    EXPECT_EQ(files.nameKey(folder, "Photo.JPG"), "Photo.JPG");
    EXPECT_TRUE(temporaryFilesIn(dir.path()).empty()) << "the probe file is removed";
}

TEST(PosixFileSystemFlush, FlushesTheVolumeOfAnOpenFolder) {
    TempFolder dir;
    PosixFileSystem files;
    // Flushing through a freshly opened folder handle must complete without throwing.
    EXPECT_NO_THROW(files.flushVolume(files.openFolder(dir.path().string())));
}

} // namespace
} // namespace ossaline
