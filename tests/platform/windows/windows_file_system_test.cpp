// The Windows file system on the Wine prefix's drives: E: and F: are fresh folders for every run.

#include "platform/windows/windows_file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include <windows.h>

namespace ossaline {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Paths in the tests are UTF-8, like the core's; a narrow std::filesystem path would be read in the ANSI
// code page.
fs::path P(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A fresh folder on drive E: (or another root), removed with everything in it.
class DriveFolder {
public:
    explicit DriveFolder(const std::string& root = "E:\\") {
        static std::atomic<int> counter{0};
        path_ = root + "fs-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
        fs::create_directories(path_);
    }
    ~DriveFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    DriveFolder(const DriveFolder&) = delete;
    DriveFolder& operator=(const DriveFolder&) = delete;

    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& content) {
    fs::create_directories(P(path).parent_path());
    std::ofstream(P(path), std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(P(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(P(folder))) {
        names.push_back(Utf8(entry.path().filename()));
    }
    return names;
}

std::uint64_t WriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const std::wstring wide(path.begin(), path.end());
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

void SetWriteTime(const std::string& path, std::uint64_t time) {
    const std::wstring wide(path.begin(), path.end());
    HANDLE handle = ::CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    FILETIME written{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    ASSERT_TRUE(::SetFileTime(handle, nullptr, nullptr, &written));
    ::CloseHandle(handle);
}

// 2001-01-01 00:00:00 UTC in FILETIME units.
constexpr std::uint64_t kOldTime = 126227808000000000ull;

TEST(WindowsFileSystemQueries, KindsOfPathsAnswerEachQuery) {
    DriveFolder dir;
    WriteFile(dir / "file.txt", "text");
    fs::create_directories(dir / "folder");
    WindowsFileSystem files;

    struct Case {
        std::string path;
        bool found;
        bool folder;
        bool openableFile;
    };
    for (const Case& c : {Case{dir / "file.txt", true, false, true}, Case{dir / "folder", true, true, false},
                          Case{dir / "folder\\", true, true, false}, Case{dir / "missing", false, false, false},
                          Case{"Q:\\nothing", false, false, false}, Case{"E:\\", true, true, false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(files.fileFound(c.path), c.found);
        EXPECT_EQ(files.folderExists(c.path), c.folder);
        EXPECT_EQ(files.isExistingFile(c.path), c.openableFile);
    }
}

TEST(WindowsFileSystemListing, FilesAndEntriesWithKindsAndSizes) {
    DriveFolder dir;
    WriteFile(dir / "a.txt", "12345");
    WriteFile(dir / "K\xC3\xB6ln.jpg", "");
    WriteFile(dir / "sub\\inner.txt", "x");
    WriteFile(dir / "hidden.txt", "h");
    ::SetFileAttributesW(P(dir / "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    WindowsFileSystem files;

    EXPECT_THAT(files.listFiles(dir.path()), UnorderedElementsAre("a.txt", "K\xC3\xB6ln.jpg", "hidden.txt"));
    EXPECT_TRUE(files.listFiles(dir / "missing").empty()) << "a missing folder has no files";

    std::map<std::string, std::pair<EntryKind, std::uint64_t>> entries;
    for (const FolderEntry& entry : files.listFolder(dir.path())) {
        entries[entry.name] = {entry.kind, entry.size};
    }
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries["a.txt"], std::make_pair(EntryKind::File, std::uint64_t{5}));
    EXPECT_EQ(entries["sub"].first, EntryKind::Folder);
    EXPECT_EQ(entries["K\xC3\xB6ln.jpg"].first, EntryKind::File);
    EXPECT_THROW(files.listFolder(dir / "missing"), PlatformError);
}

TEST(WindowsFileSystemFolders, CreatesMissingParentsButNeverADrive) {
    DriveFolder dir;
    WindowsFileSystem files;
    files.createFolder(dir / "a\\b\\c");
    EXPECT_TRUE(fs::is_directory(dir / "a\\b\\c"));
    files.createFolder(dir / "a\\b\\c\\") /* already there */;

    WriteFile(dir / "plain", "x");
    try {
        files.createFolder(dir / "plain\\below");
        ADD_FAILURE() << "created a folder below a file";
    } catch (const PlatformError& error) {
        EXPECT_THAT(error.what(), HasSubstr("plain"));
    }
    try {
        files.createFolder("Q:\\Joined\\Photos");
        ADD_FAILURE() << "created a folder on a drive that is not there";
    } catch (const PlatformError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Q:"));
    }
    EXPECT_FALSE(files.folderExists("Q:\\"));
}

TEST(WindowsFileSystemIdentity, TellsTheSameFolderFromAnother) {
    DriveFolder dir;
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    WriteFile(dir / "file", "x");
    WindowsFileSystem files;
    ASSERT_TRUE(files.folderIdentity(dir / "one").has_value());
    EXPECT_EQ(files.folderIdentity(dir / "one"), files.folderIdentity(dir / "one\\"));
    EXPECT_EQ(files.folderIdentity(dir / "one"), files.folderIdentity(dir / "two\\..\\one"));
    EXPECT_NE(files.folderIdentity(dir / "one"), files.folderIdentity(dir / "two"));
    EXPECT_EQ(files.folderIdentity(dir / "file"), std::nullopt);
    EXPECT_EQ(files.folderIdentity(dir / "missing"), std::nullopt);
}

TEST(WindowsFileSystemAppend, WritesTheAnsiCodePageAndAppendsWholeLines) {
    ASSERT_EQ(::GetACP(), 1252u) << "the test prefix runs with an en-US locale";
    DriveFolder dir;
    WindowsFileSystem files;
    const std::string log = dir / "Ossaline.txt";
    files.appendToFile(log, "E:\\ was copied to F:\\K\xC3\xB6ln at 12/7/2026 5:21:18 AM\r\n");
    files.appendToFile(log, "second \xE2\x82\xAC\r\n");
    EXPECT_EQ(ReadFile(log), "E:\\ was copied to F:\\K\xF6ln at 12/7/2026 5:21:18 AM\r\nsecond \x80\r\n");
    EXPECT_EQ(files.readTextFile(log), ReadFile(log));

    fs::create_directories(dir / "folder");
    EXPECT_THROW(files.appendToFile(dir / "folder", "x"), PlatformError);
    EXPECT_THROW(files.appendToFile(dir / "missing\\Ossaline.txt", "x"), PlatformError);
}

TEST(WindowsFileSystemAppend, ThreadsNeverInterleaveInsideALine) {
    DriveFolder dir;
    const std::string log = dir / "Ossaline.txt";
    constexpr int kLines = 200;
    const auto writer = [&log](char letter) {
        WindowsFileSystem files;
        const std::string line = std::string(300, letter) + "\r\n";
        for (int i = 0; i < kLines; ++i) {
            files.appendToFile(log, line);
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    const std::string text = ReadFile(log);
    ASSERT_EQ(text.size(), 2u * kLines * 302);
    for (std::size_t at = 0; at < text.size(); at += 302) {
        const std::string line = text.substr(at, 302);
        EXPECT_TRUE(line == std::string(300, 'a') + "\r\n" || line == std::string(300, 'b') + "\r\n") << at;
    }
}

TEST(WindowsFileSystemCopy, ReplacesTheDestinationKeepingContentAndTime) {
    DriveFolder source;
    DriveFolder target("F:\\");
    const std::string content(3 * 1024 * 1024 + 17, 'p');
    WriteFile(source / "photo.jpg", content);
    SetWriteTime(source / "photo.jpg", kOldTime);
    WriteFile(target / "photo.jpg", "old");
    WindowsFileSystem files;

    std::vector<std::uint64_t> reports;
    EXPECT_TRUE(files.copyFile(source / "photo.jpg", target / "photo.jpg", [&](std::uint64_t done) {
        reports.push_back(done);
        return true;
    }));
    EXPECT_EQ(ReadFile(target / "photo.jpg"), content);
    EXPECT_EQ(WriteTime(target / "photo.jpg"), kOldTime);
    EXPECT_THAT(Names(target.path()), UnorderedElementsAre("photo.jpg")) << "no temporary file left";
    ASSERT_GE(reports.size(), 3u) << "progress within the file";
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), content.size());

    WriteFile(source / "empty", "");
    EXPECT_TRUE(files.copyFile(source / "empty", target / "empty", {}));
    EXPECT_EQ(ReadFile(target / "empty"), "");
}

TEST(WindowsFileSystemCopy, ACancelOrFailureLeavesTheOldFileAndNoTemporary) {
    DriveFolder source;
    DriveFolder target("F:\\");
    WriteFile(source / "big.bin", std::string(3 * 1024 * 1024, 'n'));
    WriteFile(target / "big.bin", "old content");
    WindowsFileSystem files;

    EXPECT_FALSE(files.copyFile(source / "big.bin", target / "big.bin", [](std::uint64_t) { return false; }));
    EXPECT_EQ(ReadFile(target / "big.bin"), "old content");
    EXPECT_THAT(Names(target.path()), UnorderedElementsAre("big.bin"));

    EXPECT_THROW(files.copyFile(source / "missing", target / "big.bin", {}), PlatformError);
    EXPECT_THROW(files.copyFile(source / "big.bin", target / "no-folder\\big.bin", {}), PlatformError);
    fs::create_directories(target / "taken");
    EXPECT_THROW(files.copyFile(source / "big.bin", target / "taken", {}), PlatformError) << "a folder is in the way";
    EXPECT_EQ(ReadFile(target / "big.bin"), "old content");
    EXPECT_THAT(Names(target.path()), UnorderedElementsAre("big.bin", "taken"));
}

TEST(WindowsFileSystemCopy, TwoWritersOfOneDestinationEachUseTheirOwnTemporaryFile) {
    DriveFolder source;
    DriveFolder target("F:\\");
    const std::string first(2 * 1024 * 1024, '1');
    const std::string second(2 * 1024 * 1024, '2');
    WriteFile(source / "one", first);
    WriteFile(source / "two", second);
    std::vector<std::string> temporaries;
    std::vector<std::string> failures;
    std::mutex mutex;
    const auto copy = [&](const std::string& from) {
        WindowsFileSystem files;
        for (int i = 0; i < 10; ++i) {
            try {
                files.copyFile(from, target / "same.bin", [&](std::uint64_t) {
                    std::lock_guard<std::mutex> lock(mutex);
                    for (const auto& name : Names(target.path())) {
                        if (IsTemporaryName(name)) {
                            temporaries.push_back(name);
                        }
                    }
                    return true;
                });
            } catch (const PlatformError& error) {
                std::lock_guard<std::mutex> lock(mutex);
                failures.push_back(error.what());
            }
        }
    };
    std::thread a(copy, source / "one");
    std::thread b(copy, source / "two");
    a.join();
    b.join();
    const std::string result = ReadFile(target / "same.bin");
    EXPECT_TRUE(result == first || result == second) << "one writer's whole content";
    EXPECT_THAT(Names(target.path()), UnorderedElementsAre("same.bin"));
    EXPECT_FALSE(temporaries.empty());
    // A move refused while the other writer replaces the file is a reported failure, never a mix.
    EXPECT_LE(failures.size(), 2u) << failures.front();
}

TEST(WindowsFileSystemCopy, TemporaryNamesAreRecognisedByTheirPattern) {
    EXPECT_TRUE(IsTemporaryName(".~ossaline-0123456789abcdef.tmp"));
    EXPECT_FALSE(IsTemporaryName(".~ossaline-0123456789abcdeg.tmp"));
    EXPECT_FALSE(IsTemporaryName(".~ossaline-0123.tmp"));
    EXPECT_FALSE(IsTemporaryName("photo.tmp"));
}

TEST(WindowsFileSystemCopy, FolderTimesAreKeptAndTheVolumeFlushed) {
    DriveFolder source;
    DriveFolder target("F:\\");
    fs::create_directories(source / "A");
    fs::create_directories(target / "A");
    SetWriteTime(source / "A", kOldTime);
    WindowsFileSystem files;
    files.copyFolderTime(source / "A", target / "A");
    EXPECT_EQ(WriteTime(target / "A"), kOldTime);
    EXPECT_THROW(files.copyFolderTime(source / "missing", target / "A"), PlatformError);
    EXPECT_NO_THROW(files.flushVolume(target / "A"));
}

} // namespace
} // namespace ossaline
