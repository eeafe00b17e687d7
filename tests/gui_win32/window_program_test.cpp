// Starts ossaline.exe as a user would, over declared drives, and looks at its window from outside: the
// controls it made, the drives in its lists, a click; and what the program file carries. Runs under Wine.

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace ossaline {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path Program() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path() / "ossaline.exe";
}

std::wstring TextOf(HWND window) {
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// A list row's text, read through memory lent in the program's own address space.
std::wstring ItemText(HANDLE process, HWND list, int item, int column) {
    constexpr int kChars = 256;
    auto* remote = static_cast<char*>(::VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + kChars * sizeof(wchar_t),
                                                       MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    LVITEMW request{};
    request.iSubItem = column;
    request.cchTextMax = kChars;
    request.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
    ::WriteProcessMemory(process, remote, &request, sizeof request, nullptr);
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(remote));
    wchar_t text[kChars] = {};
    ::ReadProcessMemory(process, request.pszText, text, sizeof text - sizeof(wchar_t), nullptr);
    ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return text;
}

bool Ticked(HWND list, int item) {
    return ((::SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK) &
             LVIS_STATEIMAGEMASK) >>
            12) == 2;
}

struct Found {
    HWND window = nullptr;
    std::wstring box; // the text of a box the program shows instead
};

// The program's visible top-level window of the class, or the text of a box it shows first.
Found WaitForWindow(DWORD process, const wchar_t* className) {
    for (int attempt = 0; attempt < 3000; ++attempt) {
        for (HWND window = ::GetTopWindow(nullptr); window; window = ::GetWindow(window, GW_HWNDNEXT)) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner != process || !::IsWindowVisible(window)) {
                continue;
            }
            if (ClassOf(window) == className) {
                return {window, {}};
            }
            if (ClassOf(window) == L"#32770") {
                return {nullptr, TextOf(window) + L": " + TextOf(::GetDlgItem(window, 0xFFFF))};
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

struct Started {
    PROCESS_INFORMATION process{};
    std::string output;
    ~Started() {
        if (process.hProcess) {
            ::TerminateProcess(process.hProcess, 1);
            ::CloseHandle(process.hProcess);
            ::CloseHandle(process.hThread);
        }
    }
};

// Starts the program; its standard output is read when it was asked for (the program then ends by itself).
void Start(Started& started, const std::wstring& arguments, bool readOutput) {
    std::wstring commandLine = L"\"" + Program().wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (readOutput) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        ::CreatePipe(&readEnd, &writeEnd, &inherit, 0);
        ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
    }
    ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, readOutput, 0, nullptr, nullptr,
                                 &startup, &started.process));
    if (readOutput) {
        ::CloseHandle(writeEnd);
        char buffer[512];
        DWORD read = 0;
        while (::ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) {
            started.output.append(buffer, read);
        }
        ::CloseHandle(readEnd);
    }
}

DWORD ExitCode(Started& started) {
    EXPECT_EQ(::WaitForSingleObject(started.process.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(started.process.hProcess, &code);
    return code;
}

TEST(WindowProgram, OpensItsWindowOverTheDeclaredDrivesAndAnswersClicks) {
    testing::TemporaryFolder temp;
    testing::writeFile(temp.path() / "stick" / "Photos" / "lake.jpg", "lake");
    fs::create_directories(temp.path() / "disk");
    testing::writeFile(
        temp.path() / "drives.txt",
        "root=E:\\\ttype=2\tlabel=HOLIDAY\tmedium=" + (temp.path() / "stick").string() + "\tcapacity=1073741824\n" +
            "root=F:\\\ttype=3\tlabel=DISK\tmedium=" + (temp.path() / "disk").string() + "\tcapacity=1073741824\n");
    // A first start: the stored choices are gone.
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Vantrel\\Ossaline Software");
    ::SetEnvironmentVariableW(L"OSSALINE_FAKE_DRIVES", (temp.path() / "drives.txt").wstring().c_str());
    Started started;
    Start(started, L"", false);
    ::SetEnvironmentVariableW(L"OSSALINE_FAKE_DRIVES", nullptr);
    const Found found = WaitForWindow(started.process.dwProcessId, L"OssalineForm1");
    ASSERT_NE(found.window, nullptr) << "box instead of the window: " << fs::path(found.box).string();
    HWND window = found.window;
    EXPECT_EQ(TextOf(window), L"Ossaline Software");

    std::multimap<std::wstring, std::wstring> controls; // class, caption
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        controls.emplace(ClassOf(child), TextOf(child));
    }
    const std::multimap<std::wstring, std::wstring> buttons = {{L"Button", L"Refresh List"},
                                                               {L"Button", L"Refresh List"},
                                                               {L"Button", L"Clear List"},
                                                               {L"Button", L"Clear List"},
                                                               {L"Button", L"Check All"},
                                                               {L"Button", L"Check All"},
                                                               {L"Button", L"Uncheck All"},
                                                               {L"Button", L"Uncheck All"},
                                                               {L"Button", L"Start Joining"},
                                                               {L"Button", L"..."},
                                                               {L"Button", L"Root Folder"},
                                                               {L"Button", L"This Subfolder"},
                                                               {L"Button", L"Summary"},
                                                               {L"SysListView32", L"Source drives"},
                                                               {L"SysListView32", L"Target drives"},
                                                               {L"Edit", L""}};
    for (const auto& [className, caption] : buttons) {
        EXPECT_GE(controls.count(className), buttons.count(className)) << fs::path(className).string();
        bool present = false;
        for (auto [at, end] = controls.equal_range(className); at != end; ++at) {
            present = present || at->second == caption;
        }
        EXPECT_TRUE(present) << fs::path(caption).string();
    }
    EXPECT_EQ(controls.count(L"Static"), 1u); // the summary

    HWND sources = ::FindWindowExW(window, nullptr, L"SysListView32", L"Source drives");
    HWND targets = ::FindWindowExW(window, nullptr, L"SysListView32", L"Target drives");
    ASSERT_EQ(::SendMessageW(sources, LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_EQ(ItemText(started.process.hProcess, sources, 0, 0), L"E:\\");
    EXPECT_EQ(ItemText(started.process.hProcess, sources, 0, 1), L"HOLIDAY");
    EXPECT_TRUE(Ticked(sources, 0));
    ASSERT_EQ(::SendMessageW(targets, LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(ItemText(started.process.hProcess, targets, 1, 0), L"F:\\");
    EXPECT_EQ(ItemText(started.process.hProcess, targets, 1, 1), L"DISK");

    // A first start is in root mode: the subfolder row takes no input.
    HWND root = ::FindWindowExW(window, nullptr, L"Button", L"Root Folder");
    EXPECT_EQ(::SendMessageW(root, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(::IsWindowEnabled(::FindWindowExW(window, nullptr, L"Edit", nullptr)));

    // "Uncheck All" under the sources (the first of the two) unticks E:\.
    ::SendMessageW(::FindWindowExW(window, nullptr, L"Button", L"Uncheck All"), BM_CLICK, 0, 0);
    EXPECT_FALSE(Ticked(sources, 0));

    // Closing the window ends the program.
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ExitCode(started), 0u);
}

TEST(WindowProgram, AnswersVersionAndHelpWithoutAWindowAndRefusesOtherArguments) {
    struct Case {
        const wchar_t* arguments;
        DWORD exitCode;
        const char* output;
    };
    for (const Case& c : {Case{L"--version", 0, "Ossaline " OSSALINE_VERSION "\n"},
                          Case{L"--help", 0, "Usage: ossaline [options]"}, Case{L"--frobnicate", 1, "Usage:"}}) {
        SCOPED_TRACE(fs::path(c.arguments).string());
        Started started;
        Start(started, c.arguments, true);
        EXPECT_EQ(ExitCode(started), c.exitCode);
        EXPECT_NE(started.output.find(c.output), std::string::npos) << started.output;
    }
}

TEST(WindowProgram, CarriesItsIconVersionAndManifest) {
    HMODULE program = ::LoadLibraryExW(Program().wstring().c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    EXPECT_NE(::FindResourceW(program, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
    HRSRC manifest = ::FindResourceW(program, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    const std::string text(static_cast<const char*>(::LockResource(::LoadResource(program, manifest))),
                           ::SizeofResource(program, manifest));
    for (const char* wanted :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
          "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"}) {
        EXPECT_NE(text.find(wanted), std::string::npos) << wanted;
    }
    ::FreeLibrary(program);

    DWORD ignored = 0;
    std::vector<char> version(::GetFileVersionInfoSizeW(Program().wstring().c_str(), &ignored));
    ASSERT_FALSE(version.empty());
    ASSERT_TRUE(
        ::GetFileVersionInfoW(Program().wstring().c_str(), 0, static_cast<DWORD>(version.size()), version.data()));
    wchar_t* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(version.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                                 reinterpret_cast<void**>(&value), &length));
    EXPECT_EQ(std::wstring(value), L"" OSSALINE_VERSION);
}

} // namespace
} // namespace ossaline
