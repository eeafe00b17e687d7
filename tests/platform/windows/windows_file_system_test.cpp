// The Windows file system on the Wine prefix's drives: E: and F: are fresh folders for every run.

#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_support.h"

#include "host_fixture.h"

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
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Truly;
using ::testing::UnorderedElementsAre;

// Paths in the tests are UTF-8, like the core's; a narrow std::filesystem path would be read in the ANSI
// code page.
fs::path P(const std::string& utf8) {
    // Building the path from u8string keeps a UTF-8 name such as Köln as UTF-8; a narrow
    // std::string would be read in the ANSI code page.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// Turns a path back into UTF-8 bytes, the inverse of P, so names can be compared with the UTF-8
// literals in the tests.
std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A fresh folder on drive E: (or another root), removed with everything in it.
class DriveFolder {
public:
    // The process id and the shared counter make every name unique, both across test processes
    // running side by side and across the several folders one test makes.
    explicit DriveFolder(const std::string& root = "E:\\") {
        static std::atomic<int> counter{0};
        path_ = root + "fs-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
        fs::create_directories(path_);
    }
    // Errors are ignored so that the destructor never throws. Tests that leave names Win32 would
    // clean, or move the folder, remove their own leftovers first.
    ~DriveFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    DriveFolder(const DriveFolder&) = delete;
    DriveFolder& operator=(const DriveFolder&) = delete;

    // Joins a name with a backslash: dir / "file.txt" gives E:\fs-test-<pid>-<n>\file.txt.
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Parent folders are made first, so a name such as "sub\\inner.txt" also makes sub.
void WriteFile(const std::string& path, const std::string& content) {
    fs::create_directories(P(path).parent_path());
    std::ofstream(P(path), std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(P(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives file names as UTF-8 in the order the folder yields them, which is why the tests compare
// them unordered.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(P(folder))) {
        names.push_back(Utf8(entry.path().filename()));
    }
    return names;
}

// Returns 0 when the attributes cannot be read; otherwise it joins the two halves into one count
// of 100 ns ticks since 1601.
std::uint64_t WriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Each byte is widened on its own, and every path passed here is ASCII.
    const std::wstring wide(path.begin(), path.end());
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

void SetWriteTime(const std::string& path, std::uint64_t time) {
    const std::wstring wide(path.begin(), path.end());
    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder as well, so this also stamps
    // source / "A" in the folder-time test.
    HANDLE handle = ::CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // FILETIME stores the low half first, then the high half.
    FILETIME written{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    ASSERT_TRUE(::SetFileTime(handle, nullptr, nullptr, &written));
    ::CloseHandle(handle);
}

// 2001-01-01 00:00:00 UTC in FILETIME units.
constexpr std::uint64_t kOldTime = 126227808000000000ull;

// Absolute paths go to the system literally: only separators, "." and ".." are cleaned, as Win32 would.
TEST(WindowsPaths, AbsolutePathsAreTakenLiterally) {
    const std::pair<std::string, std::wstring> cases[] = {
        {"E:\\Docs\\report.", L"\\\\?\\E:\\Docs\\report."},
        {"E:/Docs/./old/../trail ", L"\\\\?\\E:\\Docs\\trail "},
        {"E:\\", L"\\\\?\\E:\\"},
        {"E:\\Docs\\\\NUL\\", L"\\\\?\\E:\\Docs\\NUL"},
        {"E:\\..\\AUX.txt", L"\\\\?\\E:\\AUX.txt"},
        {"\\\\server\\share\\..\\..\\CON", L"\\\\?\\UNC\\server\\share\\CON"},
        {"\\\\?\\E:\\a/b.", L"\\\\?\\E:\\a/b."},
        {"\\\\.\\E:", L"\\\\.\\E:"},
        {"relative\\a.", L"relative\\a."},
    };
    for (const auto& [path, wide] : cases) {
        EXPECT_EQ(windows::WidePath(path), wide) << path;
    }
}

// A stick made on Linux holds names that Win32's clean-up takes for others or for devices: each is its own file.
TEST(WindowsFileSystemQueries, LinuxMadeNamesAreTheirOwnFiles) {
    // HostFixture is empty outside the test prefix, and the test then skips.
    const std::string source = testing::HostFixture("linux\\Made on Linux");
    if (source.empty() || !fs::exists(P(source))) {
        GTEST_SKIP() << "no fixture of Linux-made names here";
    }
    WindowsFileSystem files;
    std::map<std::string, std::uint64_t> sizes;
    for (const FolderEntry& entry : files.listFolder(source)) {
        EXPECT_EQ(entry.kind, EntryKind::File) << entry.name;
        sizes[entry.name] = entry.size;
    }
    DriveFolder target("F:\\");
    const FolderHandle folder = files.openFolder(target.path());
    // If Win32 cleaned these names, they would reach another file or a device. Each must reach the
    // file itself, whose content is "bytes of [name]": for NUL that is 14 bytes.
    for (const std::string name : {"report", "report.", "trail", "trail ", "NUL", "CON", "COM1", "AUX.txt"}) {
        SCOPED_TRACE(name);
        const std::string path = source + "\\" + name;
        EXPECT_EQ(sizes[name], ("bytes of [" + name + "]").size());
        EXPECT_TRUE(files.fileFound(path));
        EXPECT_TRUE(files.isExistingFile(path));
        EXPECT_FALSE(files.folderExists(path));
        EXPECT_EQ(files.readTextFile(path), "bytes of [" + name + "]");
        // An empty progress function copies without reporting.
        EXPECT_TRUE(files.copyFile(path, folder, name, {}));
        EXPECT_EQ(files.readTextFile(target / name), "bytes of [" + name + "]");
        EXPECT_EQ(files.existingFile(folder, name)->size, sizes[name]);
    }
    std::error_code ignored;
    fs::remove_all(P("\\\\?\\" + target.path()), ignored);
}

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
    // A trailing backslash still finds the folder, and the drive root counts as a folder. A
    // missing name and a drive that does not exist are simply not found, with no exception. Only
    // the plain file is an openable file.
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

    // listFiles gives files only: sub is left out.
    EXPECT_THAT(files.listFiles(dir.path()), UnorderedElementsAre("a.txt", "K\xC3\xB6ln.jpg", "hidden.txt"));
    // listFiles answers a missing folder with an empty list, while listFolder below throws for
    // one.
    EXPECT_TRUE(files.listFiles(dir / "missing").empty()) << "a missing folder has no files";

    std::map<std::string, std::pair<EntryKind, std::uint64_t>> entries;
    for (const FolderEntry& entry : files.listFolder(dir.path())) {
        entries[entry.name] = {entry.kind, entry.size};
    }
    // Four entries: the three files and sub. inner.txt is not reached, because the listing does
    // not descend into sub.
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries["a.txt"], std::make_pair(EntryKind::File, std::uint64_t{5}));
    EXPECT_EQ(entries["sub"].first, EntryKind::Folder);
    EXPECT_EQ(entries["K\xC3\xB6ln.jpg"].first, EntryKind::File);
    EXPECT_THROW(files.listFolder(dir / "missing"), PlatformError);
}

TEST(WindowsFileSystemFolders, OpensExistingFoldersAndMakesOneLevelOnlyWhenAsked) {
    DriveFolder dir;
    WriteFile(dir / "plain", "x");
    WindowsFileSystem files;
    EXPECT_THROW(files.openFolder("Q:\\"), PlatformError) << "a drive that is not there is never made";
    EXPECT_THROW(files.openFolder(dir / "missing"), PlatformError) << "openFolder never creates";
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // "E:" without a separator opens the root and reports it as E:\. A folder given with a
    // trailing backslash reports its path without one.
    const FolderHandle root = files.openFolder("E:");
    EXPECT_EQ(root->path(), "E:\\");
    const FolderHandle folder = files.openFolder(dir.path() + "\\");
    EXPECT_EQ(folder->path(), dir.path());
    // Without create, a missing subfolder throws; with create, exactly one level is made.
    EXPECT_THROW(files.openSubfolder(folder, "new", false), PlatformError);
    const FolderHandle made = files.openSubfolder(folder, "new", true);
    EXPECT_EQ(made->path(), dir / "new");
    EXPECT_TRUE(fs::is_directory(dir / "new"));
    // The identity from an open handle equals the identity looked up by path.
    EXPECT_EQ(files.folderIdentity(made), files.folderIdentity(dir / "new"));
    // Opening "NEW" with create finds the existing "new" rather than making a second folder.
    EXPECT_EQ(files.folderIdentity(files.openSubfolder(folder, "NEW", true)), files.folderIdentity(made))
        << "names ignore case";

    try {
        // With create set, a file of that name is neither replaced nor opened; the error says it
        // is not a folder.
        files.openSubfolder(folder, "plain", true);
        ADD_FAILURE() << "opened a file as a folder";
    } catch (const PlatformError& error) {
        EXPECT_THAT(error.what(), HasSubstr("not a folder"));
    }
    // A separator or a colon (a stream of the file before it) would reach past the one name.
    for (const char* name : {"", ".", "..", "new\\below", "new/below", "plain:stream"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(files.openSubfolder(folder, name, true), PlatformError);
    }
    EXPECT_THAT(Names(dir.path()), UnorderedElementsAre("plain", "new"));
}

// Held folders cannot be renamed or removed (no delete sharing); where the system still lets a folder above
// one be moved (Wine does), the held folder is no longer in place, and what is written there follows the
// handle, never the old path.
TEST(WindowsFileSystemFolders, AHeldFolderStaysInPlaceOrIsToldGone) {
    DriveFolder dir;
    WriteFile(dir / "source.txt", "through the handle");
    WindowsFileSystem files;
    // held is the Backup folder, made inside the DriveFolder and kept open, with Photos made below
    // it.
    const FolderHandle held = files.openSubfolder(files.openFolder(dir.path()), "Backup", true);
    files.openSubfolder(held, "Photos", true);
    EXPECT_TRUE(files.isStillInPlace(held));
    // The move and the removal by path fail while the handle is held, and the folder is still in
    // place afterwards.
    EXPECT_FALSE(::MoveFileExW(P(dir / "Backup").c_str(), P(dir / "Moved").c_str(), 0));
    EXPECT_FALSE(::RemoveDirectoryW(P(dir / "Backup").c_str()));
    EXPECT_TRUE(files.isStillInPlace(held));

    DriveFolder outer;
    fs::create_directories(outer / "Backup");
    const FolderHandle inner = files.openFolder(outer / "Backup");
    // The folder above the held one is moved; on systems that refuse this, the rest is skipped.
    if (!::MoveFileExW(P(outer.path()).c_str(), P(outer.path() + "-moved").c_str(), 0)) {
        GTEST_SKIP() << "this system keeps the folders above an open one in place";
    }
    // The path now resolves again, so isStillInPlace cannot answer from whether the path exists.
    fs::create_directories(outer / "Backup"); // a bare folder where the held one was
    EXPECT_FALSE(files.isStillInPlace(inner));
    // Written into the moved folder, or refused: Wine renames and deletes by a folder's old path, so there
    // the temporary file stays behind for the next run to clean.
    try {
        // A copy through the handle lands in the moved folder, under outer-moved\Backup.
        EXPECT_TRUE(files.copyFile(dir / "source.txt", inner, "copy.txt", {}));
        EXPECT_EQ(ReadFile(outer.path() + "-moved\\Backup\\copy.txt"), "through the handle");
    } catch (const PlatformError& error) {
        // If the copy is refused, only files with temporary names may be left in the moved folder.
        EXPECT_THAT(Names(outer.path() + "-moved\\Backup"), Each(Truly(IsTemporaryName))) << error.what();
    }
    // Nothing reaches the bare folder at the old path, whichever branch ran.
    EXPECT_TRUE(fs::is_empty(outer / "Backup"));
    std::error_code ignored;
    // DriveFolder removes only its first path, so the moved folder is removed here.
    fs::remove_all(outer.path() + "-moved", ignored);
}

// prefix.sh leaves a host symbolic link, host\target\Backup -> ..\elsewhere, beside the drive folders.
TEST(WindowsFileSystemFolders, ALinkOnTheWayIsRefusedAndNothingWrittenWhereItLeads) {
    const std::string target = testing::HostFixture("target");
    const std::string elsewhere = testing::HostFixture("elsewhere");
    if (target.empty() || !fs::exists(P(elsewhere))) {
        GTEST_SKIP() << "no link fixture here";
    }
    WindowsFileSystem files;
    const FolderHandle folder = files.openFolder(target);
    // Both opening and creating refuse to go through the link.
    for (const bool create : {false, true}) {
        try {
            files.openSubfolder(folder, "Backup", create);
            ADD_FAILURE() << "followed the link";
        } catch (const PlatformError& error) {
            EXPECT_THAT(error.what(), HasSubstr("symbolic link"));
        }
    }
    std::map<std::string, EntryKind> kinds;
    for (const FolderEntry& entry : files.listFolder(folder)) {
        kinds[entry.name] = entry.kind;
    }
    // The listing reports the link itself as Symlink, not as the folder it leads to.
    EXPECT_EQ(kinds["Backup"], EntryKind::Symlink);
    // elsewhere stays empty, so even the attempt with create set made nothing there.
    EXPECT_TRUE(fs::is_empty(P(elsewhere)));
}

TEST(WindowsFileSystemFolders, AnOpenFolderListsItsEntriesAndStampsItsFiles) {
    DriveFolder dir;
    WriteFile(dir / "a.txt", "12345");
    WriteFile(dir / "K\xC3\xB6ln.jpg", "");
    fs::create_directories(dir / "sub");
    // 1234567 ticks of 100 ns are 0.1234567 s beyond kOldTime, which is the 123456700 ns checked
    // below.
    SetWriteTime(dir / "a.txt", kOldTime + 1234567);
    WindowsFileSystem files;
    const FolderHandle folder = files.openFolder(dir.path());

    std::map<std::string, EntryKind> kinds;
    for (const FolderEntry& entry : files.listFolder(folder)) {
        kinds[entry.name] = entry.kind;
    }
    EXPECT_EQ(kinds,
              (std::map<std::string, EntryKind>{
                  {"a.txt", EntryKind::File}, {"K\xC3\xB6ln.jpg", EntryKind::File}, {"sub", EntryKind::Folder}}));

    // The stamp of the destination file agrees with the source listing's, so the quick check can match them.
    const std::optional<FileStamp> stamp = files.existingFile(folder, "a.txt");
    ASSERT_TRUE(stamp.has_value());
    FolderEntry listed;
    for (const FolderEntry& entry : files.listFolder(dir.path())) {
        if (entry.name == "a.txt") {
            listed = entry;
        }
    }
    EXPECT_EQ(stamp->size, 5u);
    EXPECT_EQ(listed.size, 5u);
    EXPECT_EQ(stamp->modified.seconds, 978307200); // 2001-01-01 00:00:00 UTC
    // The FILETIME ticks are turned into seconds since the Unix epoch plus nanoseconds, and no
    // precision finer than 100 ns is lost.
    EXPECT_EQ(stamp->modified.nanoseconds, 123456700u);
    EXPECT_EQ(listed.modified.seconds, stamp->modified.seconds);
    EXPECT_EQ(listed.modified.nanoseconds, stamp->modified.nanoseconds);
    // A folder, a missing name and a name that reaches outside the folder all give no stamp.
    for (const char* other : {"sub", "missing", "..\\a.txt"}) {
        EXPECT_EQ(files.existingFile(folder, other), std::nullopt) << other;
    }
    EXPECT_EQ(files.timeResolution(folder), TimeResolution::Fine) << "Wine's drives say NTFS";
}

// Win32 names ignore case: two names with one key are one file.
TEST(WindowsFileSystemFolders, NameKeysFoldCase) {
    DriveFolder dir;
    WindowsFileSystem files;
    const FolderHandle folder = files.openFolder(dir.path());
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    // Case is folded, so Photo.JPG matches photo.jpg, and ö in Köln matches Ö in KÖLN. Accents are
    // kept: été and ete get different keys.
    for (const Case& c : {Case{"Photo.JPG", "photo.jpg", true}, Case{"K\xC3\xB6ln", "K\xC3\x96LN", true},
                          Case{"a.txt", "b.txt", false}, Case{"\xC3\xA9t\xC3\xA9", "ete", false}}) {
        SCOPED_TRACE(c.a + " " + c.b);
        EXPECT_EQ(files.nameKey(folder, c.a) == files.nameKey(folder, c.b), c.same);
    }
}

TEST(WindowsFileSystemIdentity, TellsTheSameFolderFromAnother) {
    DriveFolder dir;
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    WriteFile(dir / "file", "x");
    WindowsFileSystem files;
    ASSERT_TRUE(files.folderIdentity(dir / "one").has_value());
    // A trailing separator, or a path through two\.. to one, names the same folder.
    EXPECT_EQ(files.folderIdentity(dir / "one"), files.folderIdentity(dir / "one\\"));
    EXPECT_EQ(files.folderIdentity(dir / "one"), files.folderIdentity(dir / "two\\..\\one"));
    EXPECT_NE(files.folderIdentity(dir / "one"), files.folderIdentity(dir / "two"));
    // A file has no folder identity, and neither does a path that does not exist.
    EXPECT_EQ(files.folderIdentity(dir / "file"), std::nullopt);
    EXPECT_EQ(files.folderIdentity(dir / "missing"), std::nullopt);
}

TEST(WindowsFileSystemAppend, WritesTheAnsiCodePageAndAppendsWholeLines) {
    // The expected bytes below hold only in code page 1252.
    ASSERT_EQ(::GetACP(), 1252u) << "the test prefix runs with an en-US locale";
    DriveFolder dir;
    WindowsFileSystem files;
    const std::string log = dir / "Ossaline.txt";
    // Text goes in as UTF-8 and is written in the ANSI code page: ö becomes the byte F6, and €
    // becomes 80.
    files.appendToFile(log, "E:\\ was copied to F:\\K\xC3\xB6ln at 12/7/2026 5:21:18 AM\r\n");
    files.appendToFile(log, "second \xE2\x82\xAC\r\n");
    // What the code page lacks becomes its default character, never a look-alike (best fit would write O and 8).
    files.appendToFile(log, "F:\\\xCE\xA9\xE2\x88\x9E\r\n");
    EXPECT_EQ(ReadFile(log), "E:\\ was copied to F:\\K\xF6ln at 12/7/2026 5:21:18 AM\r\nsecond \x80\r\nF:\\??\r\n");
    // readTextFile gives back the bytes as they are in the file.
    EXPECT_EQ(files.readTextFile(log), ReadFile(log));

    fs::create_directories(dir / "folder");
    // A folder in place of the file, or a missing folder above it, throws; appendToFile makes no
    // folders.
    EXPECT_THROW(files.appendToFile(dir / "folder", "x"), PlatformError);
    EXPECT_THROW(files.appendToFile(dir / "missing\\Ossaline.txt", "x"), PlatformError);
}

TEST(WindowsFileSystemAppend, ThreadsNeverInterleaveInsideALine) {
    DriveFolder dir;
    const std::string log = dir / "Ossaline.txt";
    constexpr int kLines = 200;
    const auto writer = [&log](char letter) {
        // Each thread has its own WindowsFileSystem, so the objects share nothing through which
        // the lines could be kept whole.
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
    // Each line is 300 letters plus CR LF, 302 bytes, so two writers with 200 lines each give
    // 120800 bytes.
    ASSERT_EQ(text.size(), 2u * kLines * 302);
    // Every 302-byte slice must be one writer's whole line; a line split by the other thread would
    // shift every later slice.
    for (std::size_t at = 0; at < text.size(); at += 302) {
        const std::string line = text.substr(at, 302);
        EXPECT_TRUE(line == std::string(300, 'a') + "\r\n" || line == std::string(300, 'b') + "\r\n") << at;
    }
}

TEST(WindowsFileSystemCopy, ReplacesTheDestinationKeepingContentAndTime) {
    DriveFolder source;
    DriveFolder target("F:\\");
    // 3 MiB and 17 bytes make the copy report progress at least three times, and the last report
    // must be the full 3145745.
    const std::string content(3 * 1024 * 1024 + 17, 'p');
    WriteFile(source / "photo.jpg", content);
    SetWriteTime(source / "photo.jpg", kOldTime);
    WriteFile(target / "photo.jpg", "old");
    WindowsFileSystem files;
    const FolderHandle folder = files.openFolder(target.path());

    std::vector<std::uint64_t> reports;
    EXPECT_TRUE(files.copyFile(source / "photo.jpg", folder, "photo.jpg", [&](std::uint64_t done) {
        reports.push_back(done);
        return true;
    }));
    EXPECT_EQ(ReadFile(target / "photo.jpg"), content);
    // The destination takes the source's write time, not the time of the copy.
    EXPECT_EQ(WriteTime(target / "photo.jpg"), kOldTime);
    // The old photo.jpg was replaced, and no temporary name remains beside it.
    EXPECT_THAT(Names(target.path()), UnorderedElementsAre("photo.jpg")) << "no temporary file left";
    ASSERT_GE(reports.size(), 3u) << "progress within the file";
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), content.size());

    WriteFile(source / "empty", "");
    ::SetFileAttributesW(P(source / "empty").c_str(), FILE_ATTRIBUTE_READONLY);
    // An empty, read-only source is copied, and its read-only attribute goes with it.
    EXPECT_TRUE(files.copyFile(source / "empty", folder, "empty", {}));
    EXPECT_EQ(ReadFile(target / "empty"), "");
    EXPECT_NE(::GetFileAttributesW(P(target / "empty").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    ::SetFileAttributesW(P(source / "empty").c_str(), FILE_ATTRIBUTE_NORMAL);
    ::SetFileAttributesW(P(target / "empty").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A copy of a read-only file is read-only, which no file system renames or links over: the next copy clears
// the attribute and replaces it.
TEST(WindowsFileSystemCopy, AReadOnlyCopyIsReplacedByTheNextOne) {
    DriveFolder source;
    DriveFolder target("F:\\");
    const auto setReadOnly = [](const std::string& path, bool readOnly) {
        ::SetFileAttributesW(P(path).c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
    };
    const auto readOnly = [](const std::string& path) {
        return (::GetFileAttributesW(P(path).c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
    };
    WriteFile(source / "locked.txt", "first");
    setReadOnly(source / "locked.txt", true);
    WindowsFileSystem files;
    const FolderHandle folder = files.openFolder(target.path());
    // The first copy is read-only, just like its source.
    EXPECT_TRUE(files.copyFile(source / "locked.txt", folder, "locked.txt", {}));
    ASSERT_TRUE(readOnly(target / "locked.txt"));

    setReadOnly(source / "locked.txt", false);
    WriteFile(source / "locked.txt", "second, longer");
    setReadOnly(source / "locked.txt", true);
    // The second copy must replace that read-only file with the longer content, and keep the
    // attribute.
    EXPECT_TRUE(files.copyFile(source / "locked.txt", folder, "locked.txt", {}));
    EXPECT_EQ(ReadFile(target / "locked.txt"), "second, longer");
    EXPECT_TRUE(readOnly(target / "locked.txt"));

    WriteFile(target / "other.txt", "old");
    setReadOnly(target / "other.txt", true);
    // linkFile replaces the read-only other.txt with a second name for locked.txt.
    EXPECT_TRUE(files.linkFile(folder, "locked.txt", folder, "other.txt"));
    EXPECT_EQ(ReadFile(target / "other.txt"), "second, longer");
    EXPECT_THAT(Names(target.path()), UnorderedElementsAre("locked.txt", "other.txt"));
    // The attribute is cleared so that DriveFolder's removal can delete the files.
    for (const std::string& path : {source / "locked.txt", target / "locked.txt", target / "other.txt"}) {
        setReadOnly(path, false);
    }
}

TEST(WindowsFileSystemCopy, ACancelOrFailureLeavesTheOldFileAndNoTemporary) {
    DriveFolder source;
    DriveFolder target("F:\\");
    WriteFile(source / "big.bin", std::string(3 * 1024 * 1024, 'n'));
    WriteFile(target / "big.bin", "old content");
    fs::create_directories(target / "taken");
    WindowsFileSystem files;
    const FolderHandle folder = files.openFolder(target.path());

    // A progress function that returns false cancels the copy, and copyFile returns false rather
    // than throwing.
    EXPECT_FALSE(files.copyFile(source / "big.bin", folder, "big.bin", [](std::uint64_t) { return false; }));
    EXPECT_THROW(files.copyFile(source / "missing", folder, "big.bin", {}), PlatformError);
    // taken is a folder, and "taken\\big.bin" would reach into it through a separator; both are
    // refused, and taken stays empty.
    EXPECT_THROW(files.copyFile(source / "big.bin", folder, "taken", {}), PlatformError) << "a folder is in the way";
    EXPECT_THROW(files.copyFile(source / "big.bin", folder, "taken\\big.bin", {}), PlatformError);
    EXPECT_EQ(ReadFile(target / "big.bin"), "old content");
    EXPECT_THAT(Names(target.path()), UnorderedElementsAre("big.bin", "taken"));
    EXPECT_TRUE(fs::is_empty(target / "taken"));

    // A source that ends before the size it had when opened, as one cut short while it is copied does (no
    // writer gets in beside the copy here, so a host's sysfs file stands in: it claims a page and holds a
    // line): no copy of either version, a failure, the old file kept.
    const std::string shorter = "Z:\\sys\\devices\\system\\cpu\\online";
    // The file's claimed size is read with an error code, so that a host without it skips instead
    // of failing.
    std::error_code error;
    const std::uintmax_t claimed = fs::file_size(P(shorter), error);
    // The test runs only where the file claims more bytes than reading it gives.
    if (error || claimed <= ReadFile(shorter).size()) {
        GTEST_SKIP() << "no host file here that holds less than its size";
    }
    try {
        files.copyFile(shorter, folder, "big.bin", {});
        ADD_FAILURE() << "the copy must fail";
    } catch (const PlatformError& failure) {
        EXPECT_THAT(failure.what(),
                    HasSubstr("Cannot copy \"" + shorter + "\": it became shorter while it was copied"));
    }
    EXPECT_EQ(ReadFile(target / "big.bin"), "old content");
    EXPECT_THAT(Names(target.path()), UnorderedElementsAre("big.bin", "taken"));
}

// Every writer cleans leftovers in its folders: a temporary file another copy is still writing is left alone.
TEST(WindowsFileSystemCopy, LeftoversAreRemovedButNotATemporaryFileBeingWritten) {
    DriveFolder source;
    DriveFolder target("F:\\");
    const std::string content(3 * 1024 * 1024, 'w');
    WriteFile(source / "photo.jpg", content);
    // A file with a temporary name that no copy is writing stands for one left by a copy cut off
    // earlier.
    WriteFile(target / TemporaryName(0xdeadbeef), "left by a copy that was cut off");
    WindowsFileSystem files;
    const FolderHandle folder = files.openFolder(target.path());

    int cleaned = 0;
    // The progress function runs while the copy is still going, and tries to remove every
    // temporary name it lists, including the copy's own file.
    EXPECT_TRUE(files.copyFile(source / "photo.jpg", folder, "photo.jpg", [&](std::uint64_t) {
        for (const FolderEntry& entry : files.listFolder(folder)) {
            if (IsTemporaryName(entry.name)) {
                files.removeLeftover(folder, entry.name);
                ++cleaned;
            }
        }
        return true;
    }));
    // Both removals were tried, yet the copy still finishes with the whole content: the file being
    // written is left alone.
    EXPECT_GE(cleaned, 2) << "the leftover and the running copy's own temporary file were both tried";
    EXPECT_EQ(ReadFile(target / "photo.jpg"), content);
    EXPECT_THAT(Names(target.path()), UnorderedElementsAre("photo.jpg"));

    // Removing a leftover that is already gone does not throw, while a name that is not temporary
    // is refused and photo.jpg is kept whole.
    EXPECT_NO_THROW(files.removeLeftover(folder, TemporaryName(0xdeadbeef))) << "already gone";
    EXPECT_THROW(files.removeLeftover(folder, "photo.jpg"), PlatformError) << "only temporary files";
    EXPECT_EQ(ReadFile(target / "photo.jpg"), content);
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
    // Each thread copies ten times to same.bin with its own object. It records under the mutex the
    // temporary names seen during progress and the messages of failed copies.
    const auto copy = [&](const std::string& from) {
        WindowsFileSystem files;
        const FolderHandle folder = files.openFolder(target.path());
        for (int i = 0; i < 10; ++i) {
            try {
                files.copyFile(from, folder, "same.bin", [&](std::uint64_t) {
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
    // The file holds one writer's content whole, never a mix of the two.
    EXPECT_TRUE(result == first || result == second) << "one writer's whole content";
    // No temporary file remains, even from the copies that failed.
    EXPECT_THAT(Names(target.path()), UnorderedElementsAre("same.bin"));
    // The temporary files were seen while the copies ran.
    EXPECT_FALSE(temporaries.empty());
    // A move refused while the other writer replaces the file is a reported failure, never a mix.
    EXPECT_LE(failures.size(), 2u) << failures.front();
}

TEST(WindowsFileSystemCopy, TemporaryNamesAreRecognisedByTheirPattern) {
    // A name from TemporaryName is recognised. Names that follow its shape but lack the mark, hold
    // a non-hex 'g', or have only four digits are not, and neither is an ordinary .tmp name.
    EXPECT_TRUE(IsTemporaryName(TemporaryName(0x01234567)));
    EXPECT_FALSE(IsTemporaryName(".~ossaline-0123456789abcdef.tmp")) << "no mark";
    EXPECT_FALSE(IsTemporaryName(".~ossaline-0123456789abcdeg.tmp"));
    EXPECT_FALSE(IsTemporaryName(".~ossaline-0123.tmp"));
    EXPECT_FALSE(IsTemporaryName("photo.tmp"));
}

TEST(WindowsFileSystemCopy, HardLinksShareOneFile) {
    DriveFolder target("F:\\");
    WriteFile(target / "a\\photo.jpg", "one file, two names");
    WriteFile(target / "b\\photo.jpg", "old");
    WindowsFileSystem files;
    const FolderHandle root = files.openFolder(target.path());
    const FolderHandle a = files.openSubfolder(root, "a", false);
    const FolderHandle b = files.openSubfolder(root, "b", false);

    // The old b\photo.jpg is replaced by a second name for a\photo.jpg.
    EXPECT_TRUE(files.linkFile(a, "photo.jpg", b, "photo.jpg"));
    EXPECT_EQ(ReadFile(target / "b\\photo.jpg"), "one file, two names");
    // Linking two names that already share a file still succeeds.
    EXPECT_TRUE(files.linkFile(a, "photo.jpg", b, "photo.jpg")) << "already linked";
    // A write through one name shows through the other, so they are one file.
    WriteFile(target / "a\\photo.jpg", "changed through one name");
    EXPECT_EQ(ReadFile(target / "b\\photo.jpg"), "changed through one name");
    // A missing source throws and leaves b with its one name.
    EXPECT_THROW(files.linkFile(a, "missing.jpg", b, "x.jpg"), PlatformError);
    EXPECT_THAT(Names(target / "b"), UnorderedElementsAre("photo.jpg"));
}

TEST(WindowsFileSystemCopy, FolderTimesAreKeptAndTheVolumeFlushed) {
    DriveFolder source;
    DriveFolder target("F:\\");
    fs::create_directories(source / "A");
    fs::create_directories(target / "A");
    SetWriteTime(source / "A", kOldTime);
    WindowsFileSystem files;
    const FolderHandle folder = files.openFolder(target / "A");
    // The folder's time is taken from the source path and set through the open handle; a missing
    // source throws.
    files.copyFolderTime(source / "A", folder);
    EXPECT_EQ(WriteTime(target / "A"), kOldTime);
    EXPECT_THROW(files.copyFolderTime(source / "missing", folder), PlatformError);
    EXPECT_NO_THROW(files.flushVolume(folder));
}

// The engine names the file it listed: the copy is of that file, or refused as changed. The listing gives
// each file its number; without one, size and time tell.
TEST(WindowsFileSystemSource, TheFileCopiedIsTheOneListed) {
    DriveFolder source;
    DriveFolder target("F:\\");
    for (const char* name : {"kept.txt", "replaced.txt", "rewritten.txt"}) {
        WriteFile(source / name, "as listed");
    }
    WindowsFileSystem files;
    const FolderHandle from = files.openFolder(source.path());
    const FolderHandle to = files.openFolder(target.path());
    std::map<std::string, FolderEntry> listed;
    // listSource gives each file a nonzero number, which is kept with its entry.
    for (const FolderEntry& entry : files.listSource(from)) {
        EXPECT_NE(entry.fileId, 0u) << entry.name;
        listed[entry.name] = entry;
    }
    // Another file renamed over one name; the same file written anew under another.
    WriteFile(source / "other.txt", "another file");
    const std::string other = source / "other.txt";
    const std::string replaced = source / "replaced.txt";
    // Another file is renamed over replaced.txt, so the name stays but the file number changes.
    ASSERT_TRUE(::MoveFileExW(std::wstring(other.begin(), other.end()).c_str(),
                              std::wstring(replaced.begin(), replaced.end()).c_str(), MOVEFILE_REPLACE_EXISTING));
    // rewritten.txt is the same file with new content: its number is kept, while its size goes
    // from 9 bytes to 20.
    WriteFile(source / "rewritten.txt", "written anew, longer");
    // This copy of the entry has its number cleared, so that size and time must decide.
    FolderEntry unnumbered = listed["rewritten.txt"];
    unnumbered.fileId = 0;

    struct Case {
        std::string name;
        const FolderEntry* entry;
        std::string arrives; // empty: refused as changed
    };
    // kept.txt arrives as listed. replaced.txt is refused, since another file now has its name.
    // rewritten.txt without its number is refused, since the size differs. With its number it
    // arrives with the new content, as it is still the same file.
    for (const Case& c : {Case{"kept.txt", &listed["kept.txt"], "as listed"},
                          Case{"replaced.txt", &listed["replaced.txt"], ""}, Case{"rewritten.txt", &unnumbered, ""},
                          Case{"rewritten.txt", &listed["rewritten.txt"], "written anew, longer"}}) {
        SCOPED_TRACE(c.name + (c.entry->fileId == 0 ? " without its number" : ""));
        // The item names the open source folder, the file's name, its full path and the entry it
        // was listed with.
        const SourceItem item{from, c.name, source / c.name, c.entry};
        if (c.arrives.empty()) {
            try {
                files.stageCopy(item, to, c.name, {});
                ADD_FAILURE() << "copied although it is not the file listed";
            } catch (const PlatformError& error) {
                EXPECT_THAT(error.what(), HasSubstr("changed while it was copied"));
            }
            // A refused copy leaves nothing under the name in the target.
            EXPECT_FALSE(fs::exists(P(target / c.name)));
        } else {
            // Once stageCopy returns a result that is not null, the target name holds the content.
            ASSERT_NE(files.stageCopy(item, to, c.name, {}), nullptr);
            EXPECT_EQ(ReadFile(target / c.name), c.arrives);
        }
    }
    EXPECT_THAT(Names(target.path()), UnorderedElementsAre("kept.txt", "rewritten.txt"));
}

// Further names of one file show as such in the source's listing, so the copy can link them as well.
TEST(WindowsFileSystemSource, NamesOfOneFileShareOneIdentityInTheListing) {
    DriveFolder source;
    WriteFile(source / "a.jpg", "one file, two names");
    WriteFile(source / "c.jpg", "a file of its own");
    // b.jpg is a hard link, a second name for the same file as a.jpg.
    fs::create_hard_link(P(source / "a.jpg"), P(source / "b.jpg"));
    WindowsFileSystem files;
    std::map<std::string, std::optional<FolderIdentity>> shared;
    for (const FolderEntry& entry : files.listSource(files.openFolder(source.path()))) {
        shared[entry.name] = entry.sharedFile;
    }
    // a.jpg has an identity shared with b.jpg, and c.jpg, a separate file, has a different one.
    ASSERT_TRUE(shared["a.jpg"].has_value());
    EXPECT_EQ(shared["b.jpg"], shared["a.jpg"]);
    EXPECT_NE(shared["c.jpg"], shared["a.jpg"]);
}

// The quick check's stamps come from one listing of the folder, read again once a copy took a name there.
TEST(WindowsFileSystemFolders, StampsFollowTheCopiesPutInPlace) {
    DriveFolder source;
    DriveFolder target("F:\\");
    WriteFile(source / "a.txt", "new content");
    WriteFile(target / "a.txt", "old");
    WindowsFileSystem files;
    const FolderHandle folder = files.openFolder(target.path());
    ASSERT_TRUE(files.existingFile(folder, "a.txt").has_value());
    EXPECT_EQ(files.existingFile(folder, "a.txt")->size, 3u);
    // A different case finds the same stamp as the name it spells.
    EXPECT_EQ(files.existingFile(folder, "A.TXT")->size, 3u) << "another spelling of the name";
    EXPECT_EQ(files.existingFile(folder, "b.txt"), std::nullopt);

    ASSERT_TRUE(files.copyFile(source / "a.txt", folder, "a.txt", {}));
    ASSERT_TRUE(files.copyFile(source / "a.txt", folder, "b.txt", {}));
    // The stamps now show the 11 bytes of "new content" in place of "old"; b.txt, which did not
    // exist before, is found as well.
    EXPECT_EQ(files.existingFile(folder, "a.txt")->size, 11u);
    EXPECT_EQ(files.existingFile(folder, "b.txt")->size, 11u);
}

} // namespace
} // namespace ossaline
