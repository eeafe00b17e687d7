#include "platform/linux/posix_file_system.h"

#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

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

std::vector<std::string> temporaryFilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(".~ossaline-", 0) == 0) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

void setModificationTime(const std::string& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

time_t modificationTime(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mtim.tv_sec;
}

// A FIFO that blocks an open or a read would hang the test; the alarm turns that into a failure.
struct HangGuard {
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
    EXPECT_THROW(files.readTextFile(dir / "fifo"), PlatformError);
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
    EXPECT_THROW(files.listFolder(dir / "missing"), PlatformError);

    // listFiles: files only (a link to a folder counts as a folder), hidden ones included.
    EXPECT_THAT(files.listFiles(dir.path().string()),
                ::testing::UnorderedElementsAre("photo.jpg", ".hidden", "dangling", "fifo"));
    EXPECT_TRUE(files.listFiles(dir / "missing").empty());
}

TEST(PosixFileSystemFolders, CreatesMissingParentsAndNamesTheReason) {
    TempFolder dir;
    PosixFileSystem files;
    files.createFolder(dir / "a/b/c/");
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_NO_THROW(files.createFolder(dir / "a/b")); // already there

    writeFile(dir / "blocker", "x");
    try {
        files.createFolder(dir / "blocker/sub");
        FAIL() << "a file in the way must fail";
    } catch (const PlatformError& error) {
        EXPECT_THAT(error.what(), HasSubstr(dir / "blocker"));
        EXPECT_THAT(error.what(), HasSubstr("Not a directory"));
    }
    EXPECT_THROW(files.createFolder(dir / "blocker"), PlatformError);
}

TEST(PosixFileSystemAppend, TwoProcessesNeverInterleaveInsideALine) {
    TempFolder dir;
    PosixFileSystem files;
    const std::string log = dir / "history.log";
    constexpr int kLines = 1000;
    std::vector<pid_t> children;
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
        ASSERT_GE(line.size(), 202u) << line;
        const char writer = line[0];
        EXPECT_EQ(line.substr(0, 200), std::string(200, writer)) << "line " << total << " was torn";
        ++counts[writer];
    }
    EXPECT_EQ(total, 2 * kLines);
    EXPECT_EQ(counts['A'], kLines);
    EXPECT_EQ(counts['B'], kLines);
    EXPECT_THROW(files.appendToFile(dir / "missing/history.log", "x\n"), PlatformError);
}

TEST(PosixFileSystemCopy, ReplacesTheDestinationKeepingContentTimeAndMode) {
    TempFolder dir;
    PosixFileSystem files;
    // Larger than one chunk, so progress is reported within the file.
    std::string content(9 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 7 + i / 4096);
    }
    writeFile(dir / "src/photo.jpg", content);
    setModificationTime(dir / "src/photo.jpg", 1'000'000'000);
    fs::permissions(dir / "src/photo.jpg", fs::perms::owner_read | fs::perms::group_read);
    writeFile(dir / "dst/photo.jpg", "old");

    std::vector<std::uint64_t> reports;
    EXPECT_TRUE(files.copyFile(dir / "src/photo.jpg", dir / "dst/photo.jpg", [&](std::uint64_t done) {
        reports.push_back(done);
        return true;
    }));
    EXPECT_EQ(readFile(dir / "dst/photo.jpg"), content);
    EXPECT_EQ(modificationTime(dir / "dst/photo.jpg"), 1'000'000'000);
    EXPECT_EQ(fs::status(dir / "dst/photo.jpg").permissions(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());
    ASSERT_GE(reports.size(), 2u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), content.size());

    // An empty file is a file too.
    writeFile(dir / "src/empty", "");
    EXPECT_TRUE(files.copyFile(dir / "src/empty", dir / "dst/empty", {}));
    EXPECT_TRUE(fs::is_regular_file(dir / "dst/empty"));
}

// Restores the file size limit and SIGXFSZ even when an assertion fails.
class FileSizeLimit {
public:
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
    struct rlimit saved_ {};
    void (*previous_)(int) = nullptr;
};

TEST(PosixFileSystemCopy, AFailureOrCancelInTheMiddleLeavesTheOldFileAndNoTemporary) {
    TempFolder dir;
    PosixFileSystem files;
    const std::string big(12 << 20, 'n');
    writeFile(dir / "src/photo.jpg", big);
    writeFile(dir / "dst/photo.jpg", "old content");

    {
        // The write fails with EFBIG past 1 MiB, as a full or failing drive would fail it mid-way.
        FileSizeLimit limit(1 << 20);
        try {
            files.copyFile(dir / "src/photo.jpg", dir / "dst/photo.jpg", {});
            ADD_FAILURE() << "the copy must fail";
        } catch (const PlatformError& error) {
            EXPECT_THAT(error.what(), HasSubstr(dir / "dst/photo.jpg"));
            EXPECT_THAT(error.what(), HasSubstr("File too large"));
        }
    }
    EXPECT_EQ(readFile(dir / "dst/photo.jpg"), "old content");
    EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());

    int reports = 0;
    EXPECT_FALSE(files.copyFile(dir / "src/photo.jpg", dir / "dst/photo.jpg", [&](std::uint64_t done) {
        ++reports;
        EXPECT_LT(done, big.size());
        return false;
    }));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(readFile(dir / "dst/photo.jpg"), "old content");
    EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());
}

TEST(PosixFileSystemCopy, ATemporaryFileLeftByAnInterruptedRunIsReplaced) {
    TempFolder dir;
    PosixFileSystem files;
    writeFile(dir / "src/photo.jpg", "new");
    const std::string stale = dir / ("dst/" + TemporaryNameFor("photo.jpg"));
    writeFile(stale, "half a photo from a run that lost power");

    EXPECT_TRUE(files.copyFile(dir / "src/photo.jpg", dir / "dst/photo.jpg", {}));
    EXPECT_EQ(readFile(dir / "dst/photo.jpg"), "new");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());
}

TEST(PosixFileSystemCopy, TemporaryNamesAreStableShortAndLegalOnFat) {
    EXPECT_EQ(TemporaryNameFor("IMG_0001.JPG"), TemporaryNameFor("IMG_0001.JPG"));
    EXPECT_NE(TemporaryNameFor("IMG_0001.JPG"), TemporaryNameFor("IMG_0002.JPG"));
    for (const std::string& name : std::vector<std::string>{"IMG_0001.JPG", "", std::string(255, 'x')}) {
        const std::string temporary = TemporaryNameFor(name);
        EXPECT_LE(temporary.size(), 32u);
        EXPECT_EQ(temporary.find_first_of("\\/:*?\"<>|"), std::string::npos) << temporary;
    }
}

TEST(PosixFileSystemCopy, RefusesWhatIsNotARegularFileWithoutBlocking) {
    TempFolder dir;
    PosixFileSystem files;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    writeFile(dir / "real", "x");
    fs::create_symlink(dir / "real", dir / "link");
    fs::create_directory(dir / "dst");
    HangGuard guard;

    for (const std::string name : {"fifo", "link", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(files.copyFile(dir / name, dir / ("dst/" + name), {}), PlatformError);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ("dst/" + name))));
    }
    EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());
}

TEST(PosixFileSystemCopy, LinksAreRecreatedWithTheirTargetText) {
    TempFolder dir;
    PosixFileSystem files;
    fs::create_directories(dir / "dst");
    fs::create_symlink("../../elsewhere/photo.jpg", dir / "relative");
    fs::create_symlink("/nowhere/at/all", dir / "absolute");
    fs::create_symlink("old-target", dir / "dst/relative"); // replaced

    for (const std::string name : {"relative", "absolute"}) {
        SCOPED_TRACE(name);
        files.copySymlink(dir / name, dir / ("dst/" + name));
        EXPECT_EQ(fs::read_symlink(dir / ("dst/" + name)), fs::read_symlink(dir / name));
    }
    EXPECT_TRUE(temporaryFilesIn(dir / "dst").empty());
    EXPECT_THROW(files.copySymlink(dir / "missing", dir / "dst/missing"), PlatformError);
}

TEST(PosixFileSystemFlush, FlushesTheVolumeOfAFolderAndNamesAMissingOne) {
    TempFolder dir;
    PosixFileSystem files;
    EXPECT_NO_THROW(files.flushVolume(dir.path().string()));
    try {
        files.flushVolume(dir / "missing");
        FAIL() << "a missing folder must fail";
    } catch (const PlatformError& error) {
        EXPECT_THAT(error.what(), HasSubstr(dir / "missing"));
    }
}

} // namespace
} // namespace ossaline
