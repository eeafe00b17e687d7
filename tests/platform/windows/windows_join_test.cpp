// The core over the real Windows services, on the Wine prefix's drives (wine/prefix.sh): the drive lists,
// and a join from one Wine drive onto another with its history line.

#include "app/form1.h"
#include "app/settings.h"
#include "app/start_joining.h"
#include "join/copy_all_folders.h"
#include "join/history_log.h"
#include "platform/fake/fake_platform.h"
#include "platform/windows/windows_platform.h"

#include "host_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <windows.h>

namespace ossaline {
namespace {

namespace fs = std::filesystem;

fs::path P(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

void WriteFile(const std::string& path, const std::string& content) {
    fs::create_directories(P(path).parent_path());
    std::ofstream(P(path), std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(P(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WindowsJoin : public ::testing::Test {
protected:
    ~WindowsJoin() override {
        std::error_code ignored;
        for (const char* folder : {"E:\\Photos", "F:\\Photos", "F:\\K\xC3\xB6ln"}) {
            fs::remove_all(P(folder), ignored);
        }
    }

    std::vector<std::string> roots(const DriveList& list) const {
        std::vector<std::string> result;
        for (const auto& row : list.rows()) {
            result.push_back(row.root);
        }
        return result;
    }
    // Joins E: onto F:\Köln, as the window does with these choices.
    void join() {
        form.ApplicationTitle = "Ossaline";
        form.HistoryLogPath = MakeHistoryLogPath(services.environment, PathFlavour::Windows, kProductName);
        form.ListView1.clear();
        form.ListView2.clear();
        form.ListView1.append("E:\\").ticked = true;
        form.ListView2.append("F:\\").selected = true;
        form.Option3 = true;
        form.Option4 = false;
        form.Text1 = "K\xC3\xB6ln";
        form.PushButton17_Click();
    }
    std::vector<bool> ticks(const DriveList& list) const {
        std::vector<bool> result;
        for (const auto& row : list.rows()) {
            result.push_back(row.ticked);
        }
        return result;
    }

    WindowsServices services;
    fake::FakeUserInterface ui;
    Platform platform = services.platform(ui);
    Form1 form{platform};
};

TEST_F(WindowsJoin, TheListsShowTheRemovableDrivesAsTickedSourcesAndEveryDriveAsATarget) {
    form.ListDrives1();
    form.ListDrives2();

    EXPECT_EQ(roots(form.ListView1), (std::vector<std::string>{"E:\\", "F:\\"}));
    EXPECT_EQ(ticks(form.ListView1), (std::vector<bool>{true, true}));
    EXPECT_EQ(form.ListView1.at(1).label, "PHOTOS");
    EXPECT_EQ(form.ListView1.at(2).label, "");
    // Z: is where Wine shows the host's root folder.
    EXPECT_EQ(roots(form.ListView2), (std::vector<std::string>{"C:\\", "D:\\", "E:\\", "F:\\", "Z:\\"}));
    EXPECT_EQ(ticks(form.ListView2), (std::vector<bool>{false, false, true, true, false}));
    EXPECT_TRUE(ui.messages.empty()) << ui.messageTexts().front();
}

TEST_F(WindowsJoin, AJoinFromOneWineDriveOntoAnotherWritesTheFilesAndOneHistoryLine) {
    WriteFile("E:\\Photos\\a.jpg", "first photo");
    WriteFile("E:\\Photos\\2026\\b.jpg", std::string(2 * 1024 * 1024, 'b'));
    WriteFile("E:\\root-file.txt", "root files stay behind");
    WriteFile("F:\\K\xC3\xB6ln\\Photos\\a.jpg", "replaced by the join");
    fs::remove(P(MakeHistoryLogPath(services.environment, PathFlavour::Windows, kProductName)));

    const std::string before = services.clock.nowAsGeneralDate();
    join();
    const std::string after = services.clock.nowAsGeneralDate();

    // F: is a removable drive: the closing box says it can be unplugged.
    EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done.\nF: can be unplugged now."});
    EXPECT_EQ(ReadFile("F:\\K\xC3\xB6ln\\Photos\\a.jpg"), "first photo");
    EXPECT_EQ(ReadFile("F:\\K\xC3\xB6ln\\Photos\\2026\\b.jpg"), std::string(2 * 1024 * 1024, 'b'));
    EXPECT_FALSE(fs::exists(P("F:\\K\xC3\xB6ln\\root-file.txt")));
    fs::remove(P("E:\\root-file.txt"));

    EXPECT_EQ(form.HistoryLogPath, *services.environment.variable("TEMP") + "\\Ossaline.txt");
    // One line in the ANSI code page (1252 under the prefix's locale), the date in the regional general
    // form, CR LF.
    const std::string log = ReadFile(form.HistoryLogPath);
    const std::string start = "E:\\ was copied to F:\\K\xF6ln at ";
    EXPECT_TRUE(log == start + before + "\r\n" || log == start + after + "\r\n") << log;
}

// A copy is renamed into place, so a file copied again gets a new file index; one the quick check skipped keeps
// its own.
std::uint64_t FileIndex(const std::string& path) {
    const std::wstring wide = P(path).wstring();
    HANDLE file = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &information);
    ::CloseHandle(file);
    return read ? (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow : 0;
}

TEST_F(WindowsJoin, ASecondJoinCopiesOnlyWhatChanged) {
    WriteFile("E:\\Photos\\same.jpg", "unchanged photo");
    WriteFile("E:\\Photos\\edited.jpg", "first version");
    join();
    const std::string same = "F:\\K\xC3\xB6ln\\Photos\\same.jpg";
    const std::string edited = "F:\\K\xC3\xB6ln\\Photos\\edited.jpg";
    const std::uint64_t sameIndex = FileIndex(same);
    const std::uint64_t editedIndex = FileIndex(edited);
    ASSERT_NE(sameIndex, 0u);
    WriteFile("E:\\Photos\\edited.jpg", "second version, longer");

    join();

    EXPECT_EQ(ui.messageTexts(),
              (std::vector<std::string>{"Done.\nF: can be unplugged now.", "Done.\nF: can be unplugged now."}));
    EXPECT_EQ(FileIndex(same), sameIndex) << "an unchanged file is not copied again";
    EXPECT_NE(FileIndex(edited), editedIndex);
    EXPECT_EQ(ReadFile(edited), "second version, longer");
}

// A file with two names on the stick arrives as one file with two names.
TEST_F(WindowsJoin, FurtherNamesOfOneFileArriveAsLinksToIt) {
    WriteFile("E:\\Photos\\a.jpg", "one file, two names");
    WriteFile("E:\\Photos\\c.jpg", "a file of its own");
    fs::create_directories(P("E:\\Photos\\2026"));
    fs::create_hard_link(P("E:\\Photos\\a.jpg"), P("E:\\Photos\\2026\\a.jpg"));

    join();

    EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done.\nF: can be unplugged now."});
    const std::string to = "F:\\K\xC3\xB6ln\\Photos\\";
    EXPECT_EQ(ReadFile(to + "2026\\a.jpg"), "one file, two names");
    ASSERT_NE(FileIndex(to + "a.jpg"), 0u);
    EXPECT_EQ(FileIndex(to + "2026\\a.jpg"), FileIndex(to + "a.jpg"));
    EXPECT_NE(FileIndex(to + "c.jpg"), FileIndex(to + "a.jpg"));
}

// Names from a stick whose file system tells case apart, onto a Windows drive that does not: one is copied,
// the other listed, never written over the first.
TEST_F(WindowsJoin, NamesThatDifferOnlyInCaseAreListedNotMerged) {
    const std::string source = testing::HostFixture("cased");
    if (source.empty() || !fs::exists(P(source + "\\Photos"))) {
        GTEST_SKIP() << "no fixture of names differing in case here";
    }
    fs::create_directories(P("F:\\Photos"));

    const CopyOutcome outcome = CopyAllFolders(services.files, PathFlavour::Windows, source, "F:\\", CopyOptions{}, {});

    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_THAT(outcome.failures[0].reason, ::testing::HasSubstr("differ only in case"));
    EXPECT_EQ(outcome.filesCopied, 1u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(P("F:\\Photos"))) {
        names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(ReadFile("F:\\Photos\\" + names[0]), names[0] == "Photo.jpg" ? "upper" : "lower");
}

// Another tool (regedit, a policy) may store "Copy All" as a number: 1 asks for every file again, as "1"
// does in the Linux settings file.
TEST_F(WindowsJoin, CopyAllStoredAsANumberIsHonoured) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsRegistryKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    const std::wstring name = P(SettingKey::CopyAll).wstring();
    for (const DWORD value : {1u, 0u}) {
        ::RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        EXPECT_EQ(PlanWithSettings(platform, JoinPlan{}).copyAll, value != 0) << value;
    }
    ::RegDeleteValueW(key, name.c_str());
    ::RegCloseKey(key);
}

// The bytes at path, taken literally (\\?\): a trailing dot or blank, or a device's name, stays in the name.
std::string ReadLiteral(const std::string& path) {
    const std::wstring wide = L"\\\\?\\" + P(path).wstring();
    HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "(cannot open " + path + ")";
    }
    char buffer[256];
    DWORD count = 0;
    const bool read = ::ReadFile(file, buffer, sizeof buffer, &count, nullptr);
    ::CloseHandle(file);
    return read ? std::string(buffer, count) : "(cannot read " + path + ")";
}

// A stick made on Linux holds names that Win32's path clean-up takes for other files ("report." for
// "report", "trail " for "trail") or for devices: each is copied with its own bytes.
TEST_F(WindowsJoin, NamesWin32WouldCleanUpKeepTheirOwnBytes) {
    const std::string source = testing::HostFixture("linux");
    if (source.empty() || !fs::exists(P(source + "\\Made on Linux"))) {
        GTEST_SKIP() << "no fixture of Linux-made names here";
    }
    fs::create_directories(P("F:\\Made on Linux"));

    const CopyOutcome outcome = CopyAllFolders(services.files, PathFlavour::Windows, source, "F:\\", CopyOptions{}, {});

    for (const CopyFailure& failure : outcome.failures) {
        ADD_FAILURE() << failure.path << ": " << failure.reason;
    }
    EXPECT_EQ(outcome.filesCopied, 8u);
    for (const char* name : {"report", "report.", "trail", "trail ", "NUL", "CON", "COM1", "AUX.txt"}) {
        EXPECT_EQ(ReadLiteral("F:\\Made on Linux\\" + std::string(name)), "bytes of [" + std::string(name) + "]");
    }
    std::error_code ignored;
    fs::remove_all(P("\\\\?\\F:\\Made on Linux"), ignored);
}

} // namespace
} // namespace ossaline
