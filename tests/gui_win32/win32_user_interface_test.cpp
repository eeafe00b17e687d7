// The user interface services on Win32: boxes, the progress window and its Cancel, the pointer picture, the
// browse dialog's starting folder, the attention after a long join. Runs headless under Wine.

#include "gui_win32/join_end_attention.h"
#include "gui_win32/win32_user_interface.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace ossaline::win32 {
namespace {

using namespace std::chrono_literals;

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Polls for a top-level window of this process with the class, for up to ten seconds.
HWND WaitForWindow(const wchar_t* className) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        HWND found = nullptr;
        while ((found = ::FindWindowExW(nullptr, found, className, nullptr))) {
            DWORD process = 0;
            ::GetWindowThreadProcessId(found, &process);
            if (process == ::GetCurrentProcessId() && ::IsWindowVisible(found)) {
                return found;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

std::vector<std::wstring> ChildTexts(HWND window) {
    std::vector<std::wstring> texts;
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (::IsWindowVisible(child)) {
            texts.push_back(TextOf(child));
        }
    }
    return texts;
}

std::filesystem::path ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

TEST(Win32UserInterface, AMessageBoxShowsTitleTextAndIconAndBreaksTheReportsLines) {
    struct Case {
        MessageIcon icon;
        bool iconShown;
    };
    for (const Case c : {Case{MessageIcon::Warning, true}, Case{MessageIcon::None, false}}) {
        Win32UserInterface ui(::GetModuleHandleW(nullptr));
        std::wstring title, text;
        bool iconShown = false;
        std::thread reader([&] {
            HWND box = WaitForWindow(L"#32770");
            if (!box) {
                return;
            }
            title = TextOf(box);
            text = TextOf(::GetDlgItem(box, 0xFFFF));
            for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
                const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
                iconShown = iconShown || ((style & SS_TYPEMASK) == SS_ICON && (style & WS_VISIBLE) &&
                                          ::SendMessageW(child, STM_GETICON, 0, 0) != 0);
            }
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        });
        ui.showMessage("Ossaline", "Cannot read E:\\\r\nin step 100\r\rPlease write", c.icon);
        reader.join();
        EXPECT_EQ(title, L"Ossaline");
        EXPECT_EQ(text, L"Cannot read E:\\\r\nin step 100\r\n\r\nPlease write");
        EXPECT_EQ(iconShown, c.iconShown);
    }
}

TEST(Win32UserInterface, TheProgressWindowShowsTheFiguresAndCancelStopsTheWork) {
    Win32UserInterface ui(::GetModuleHandleW(nullptr));
    std::vector<bool> pauses;
    ui.setInputPauseHandler([&](bool paused) { pauses.push_back(paused); });
    std::vector<std::wstring> shown, verifying, flushing;
    std::wstring cancelButton;
    bool stopped = false;
    ui.runWithProgress("E:\\ -> F:\\Backup\\", [&](const CopyProgressCallback& progress) {
        CopyProgress figures;
        figures.filesDone = 1;
        figures.filesTotal = 3;
        figures.bytesDone = 1024;
        figures.bytesTotal = 3072;
        figures.currentFile = "E:\\Photos\\lake.jpg";
        figures.run = {2, 3, 0, 0, "F:\\"};
        HWND window = nullptr;
        // The window takes the latest report at its next refresh: the texts once one of them is the line. Wine
        // on a busy machine may take seconds to refresh.
        const auto showing = [&](const std::wstring& line) {
            std::vector<std::wstring> texts;
            for (int attempt = 0; attempt < 2000; ++attempt) {
                progress(figures);
                window = window ? window : WaitForWindow(L"OssalineProgress");
                texts = window ? ChildTexts(window) : texts;
                if (std::find(texts.begin(), texts.end(), line) != texts.end()) {
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
            return texts;
        };
        shown = showing(L"E:\\Photos\\lake.jpg");
        figures.verifying = true;
        figures.filesVerified = 1234;
        figures.filesToVerify = 5000;
        verifying = showing(L"Verifying 1234 of 5000");
        figures.verifying = false;
        figures.flushing = true;
        flushing = showing(L"Writing the rest to F:\u2026");
        if (!window) {
            return;
        }
        ::PostMessageW(window, WM_CLOSE, 0, 0); // the close button cancels, as Cancel and Escape do
        for (int attempt = 0; attempt < 500 && !stopped; ++attempt) {
            stopped = !progress(figures);
            std::this_thread::sleep_for(10ms);
        }
        cancelButton = TextOf(::FindWindowExW(window, nullptr, L"Button", nullptr));
    });
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"E:\\ -> F:\\Backup\\", L"Copy 2 of 3, 1.00 KB copied in this run",
                                                L"", L"", L"1 of 3 files, 1.00 KB of 3.00 KB", L"Speed: measuring...",
                                                L"E:\\Photos\\lake.jpg", L"Cancel"}));
    EXPECT_EQ(verifying.at(6), L"Verifying 1234 of 5000");
    // While the drive takes in the rest there is no time left to count down.
    EXPECT_EQ(flushing.at(6), L"Writing the rest to F:\u2026");
    EXPECT_EQ(flushing.at(5).find(L"left"), std::wstring::npos) << flushing.at(5);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(cancelButton, L"Cancelling...");
    EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(::FindWindowW(L"OssalineProgress", nullptr), nullptr);
}

// Return must not stop a whole run, and Escape asks first: "No" goes on, "Yes" stops.
TEST(Win32UserInterface, ReturnInTheProgressWindowGoesOnAndEscapeAsksFirst) {
    Win32UserInterface ui(::GetModuleHandleW(nullptr));
    bool stoppedByReturn = false, stoppedAfterNo = false, stoppedAfterYes = false;
    ui.runWithProgress("E:\\ -> F:\\", [&](const CopyProgressCallback& progress) {
        const CopyProgress figures;
        progress(figures);
        HWND window = WaitForWindow(L"OssalineProgress");
        if (!window) {
            return;
        }
        // Whether the work is told to stop within a while.
        const auto stopsWithin = [&](std::chrono::milliseconds bound) {
            for (const auto end = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < end;) {
                if (!progress(figures)) {
                    return true;
                }
                std::this_thread::sleep_for(10ms);
            }
            return false;
        };
        const auto press = [&](WPARAM key) {
            ::PostMessageW(window, WM_KEYDOWN, key, 0);
            ::PostMessageW(window, WM_KEYUP, key, 0);
        };
        const auto answer = [&](int button) {
            HWND box = WaitForWindow(L"#32770");
            ASSERT_NE(box, nullptr) << "Escape did not ask";
            ::PostMessageW(box, WM_COMMAND, button, 0);
        };
        press(VK_RETURN);
        stoppedByReturn = stopsWithin(500ms);
        press(VK_ESCAPE);
        answer(IDNO);
        stoppedAfterNo = stopsWithin(500ms);
        press(VK_ESCAPE);
        answer(IDYES);
        stoppedAfterYes = stopsWithin(5000ms);
    });
    EXPECT_FALSE(stoppedByReturn);
    EXPECT_FALSE(stoppedAfterNo);
    EXPECT_TRUE(stoppedAfterYes);
}

TEST(Win32UserInterface, AFailureOfTheWorkReachesTheCaller) {
    Win32UserInterface ui(::GetModuleHandleW(nullptr));
    EXPECT_THROW(ui.runWithProgress("E:\\ -> F:\\", [](const CopyProgressCallback&) { throw PlatformError("gone"); }),
                 PlatformError);
}

TEST(Win32UserInterface, LoadsTheHandPointerAndRefusesAFileThatIsNoCursor) {
    Win32UserInterface ui(::GetModuleHandleW(nullptr));
    HCURSOR told = nullptr;
    ui.setPointerPictureHandler([&](HCURSOR cursor) { told = cursor; });
    ui.loadPointerPicture((ProgramFolder() / "HAND-M.CUR").string());
    EXPECT_NE(told, nullptr);
    testing::TemporaryFolder temp;
    testing::writeFile(temp.path() / "not-a-cursor.cur", "text");
    EXPECT_THROW(ui.loadPointerPicture((temp.path() / "not-a-cursor.cur").string()), PlatformError);
}

TEST(Win32UserInterface, TheFolderDialogOpensWithItsTitleAndCancellingItChoosesNothing) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Win32UserInterface ui(::GetModuleHandleW(nullptr));
    std::wstring title;
    std::thread user([&] {
        if (HWND dialog = WaitForWindow(L"#32770")) {
            title = TextOf(dialog);
            ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    });
    EXPECT_EQ(ui.browseForFolder("Please select folder:", "Photos"), "");
    user.join();
    EXPECT_EQ(title, L"Please select folder:");
    ::CoUninitialize();
}

// Every text shown in a window and its children, at any depth.
void CollectTexts(HWND window, std::vector<std::wstring>& texts) {
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (::IsWindowVisible(child)) {
            texts.push_back(TextOf(child));
            CollectTexts(child, texts);
        }
    }
}

HWND ChildWithText(HWND window, const std::wstring& text) {
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (TextOf(child) == text) {
            return child;
        }
        if (HWND found = ChildWithText(child, text)) {
            return found;
        }
    }
    return nullptr;
}

// Polls for a visible box of this process other than the one given, for up to ten seconds.
HWND WaitForAnotherBox(HWND other) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        HWND found = nullptr;
        while ((found = ::FindWindowExW(nullptr, found, L"#32770", nullptr))) {
            DWORD process = 0;
            ::GetWindowThreadProcessId(found, &process);
            if (found != other && process == ::GetCurrentProcessId() && ::IsWindowVisible(found)) {
                return found;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

// The box that ends a join with a report: "Save Report..." asks where, writes the whole report there, and
// the box comes back until OK; a cancelled save dialog writes nothing.
TEST(Win32UserInterface, TheReportBoxShowsTheDetailsOnRequestAndSavesTheReport) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Win32UserInterface ui(::GetModuleHandleW(nullptr));
    std::vector<std::wstring> texts;
    std::vector<std::wstring> dialogTitles;
    std::wstring saved;
    std::thread user([&] {
        HWND box = WaitForWindow(L"#32770");
        if (!box) {
            return;
        }
        CollectTexts(box, texts);
        // Save, cancelled; then save under the offered name; then OK.
        for (const int answer : {IDCANCEL, IDOK}) {
            ::PostMessageW(ChildWithText(box, L"Save Report..."), BM_CLICK, 0, 0);
            HWND dialog = WaitForAnotherBox(box);
            if (!dialog) {
                return;
            }
            dialogTitles.push_back(TextOf(dialog));
            std::this_thread::sleep_for(200ms);
            ::PostMessageW(dialog, WM_COMMAND, answer, 0);
            for (int attempt = 0; attempt < 1000 && ::IsWindow(dialog); ++attempt) {
                std::this_thread::sleep_for(10ms);
            }
            box = WaitForWindow(L"#32770");
        }
        ::PostMessageW(ChildWithText(box, L"OK"), BM_CLICK, 0, 0);
    });
    int asked = 0;
    ui.showMessageWithReport("Ossaline", "Finished with problems.", MessageIcon::Warning, "E:\\a.jpg: cannot read",
                             [&] {
                                 ++asked;
                                 return std::string("the whole report\r\n");
                             });
    user.join();
    ::CoUninitialize();

    EXPECT_NE(std::find(texts.begin(), texts.end(), L"Finished with problems."), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"Save Report..."), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"Show Details..."), texts.end());
    EXPECT_EQ(dialogTitles, (std::vector<std::wstring>{L"Save Report", L"Save Report"}));
    EXPECT_EQ(asked, 1);
    PWSTR profile = nullptr;
    ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &profile)));
    const std::filesystem::path report = std::filesystem::path(profile) / L"Ossaline report.txt";
    ::CoTaskMemFree(profile);
    std::ifstream in(report, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the whole report\r\n");
    in.close();
    std::filesystem::remove(report);
}

TEST(BrowseStartFolder, AnExistingFolderOrABareNameUnderTheProfile) {
    testing::TemporaryFolder profile;
    std::filesystem::create_directories(profile.path() / "Photos");
    const std::wstring home = profile.path().wstring();
    struct Case {
        std::wstring initial, expected;
    };
    const std::vector<Case> cases = {
        {L"", L""},
        {home + L"\\Photos", home + L"\\Photos"},
        {home + L"\\Missing", L""},
        {L"Photos", home + L"\\Photos"},
        {L"Missing", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::filesystem::path(c.initial).string());
        EXPECT_EQ(BrowseStartFolder(c.initial, home), c.expected);
    }
}

TEST(JoinEndAttention, OnlyABoxAfterALongJoinAsksForAttention) {
    HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    JoinEndAttention attention(0ms);
    EXPECT_FALSE(attention.boxShowing(window)); // no copy before it
    attention.copyStarting();
    EXPECT_TRUE(attention.boxShowing(window));
    EXPECT_FALSE(attention.boxShowing(window)); // the clock stopped at the first box

    JoinEndAttention patient(1h);
    patient.copyStarting();
    EXPECT_FALSE(patient.boxShowing(window));
    ::DestroyWindow(window);
}

} // namespace
} // namespace ossaline::win32
