// The window program on Windows: composes the real services of the system (or the declared demo drives)
// with the window model and its native view.

#include "app/form1.h"
#include "gui_win32/form1_window.h"
#include "gui_win32/message_loop.h"
#include "gui_win32/win32_text.h"
#include "gui_win32/win32_user_interface.h"
#include "platform/platform_choice.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr const char* kUsage = "Usage: ossaline [options]\n"
                               "Joins the contents of several USB drives onto target drives.\n"
                               "\n"
                               "Options:\n"
                               "  -h, --help     Displays help on commandline options.\n"
                               "  -v, --version  Displays version information.\n";

// A window program has no console of its own: the text goes where its output was sent, else to the console
// it was started from.
void Print(const std::string& text) {
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if ((output == nullptr || output == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        output = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    if (output != nullptr && output != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ::WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

// --help and --version are answered before any window exists; any other argument is refused with the usage.
std::optional<int> AnsweredOnTheTerminal() {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::optional<int> exitCode;
    for (int i = 1; arguments && i < count && !exitCode; ++i) {
        const std::wstring argument = arguments[i];
        if (argument == L"--help" || argument == L"-h" || argument == L"/?") {
            Print(kUsage);
            exitCode = 0;
        } else if (argument == L"--version" || argument == L"-v") {
            Print(std::string("Ossaline ") + OSSALINE_VERSION + "\n");
            exitCode = 0;
        } else {
            Print("ossaline: unknown option\n" + std::string(kUsage));
            exitCode = 1;
        }
    }
    ::LocalFree(arguments);
    return exitCode;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    using namespace ossaline;
    if (const auto exitCode = AnsweredOnTheTerminal()) {
        return *exitCode;
    }
    // The folder dialog is a COM object of the shell.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES |
                                                       ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    ::InitCommonControlsEx(&controls);

    win32::Win32UserInterface ui(instance);
    std::unique_ptr<PlatformChoice> choice;
    std::unique_ptr<Form1> form;
    std::unique_ptr<win32::Form1Window> window;
    try {
        choice = std::make_unique<PlatformChoice>(ui);
        form = std::make_unique<Form1>(choice->platform());
        window = std::make_unique<win32::Form1Window>(instance, *form);
    } catch (const std::exception& failure) {
        ::MessageBoxW(nullptr, win32::ToWide(std::string("ossaline: ") + failure.what()).c_str(), L"Ossaline",
                      MB_OK | MB_ICONERROR);
        return 2;
    }
    ui.setWindow(window->handle());
    ui.setPointerPictureHandler([&window](HCURSOR cursor) { window->setHandCursor(cursor); });
    ui.setInputPauseHandler([&window](bool paused) { window->pauseInput(paused); });
    window->setCloseHandler([&ui] { ui.endProcess(); });
    form->setObserver(window.get());
    form->Form_Load();
    // Windows tells the window itself when a drive arrives or leaves; declared drives never come or go.
    if (choice->realDrives()) {
        window->setVolumeChangeHandler([&form] { form->SysInfo1_DeviceChange(kVolumeDeviceType); });
    }
    window->show();

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        win32::DispatchUserInterfaceMessage(message);
    }
    return static_cast<int>(message.wParam);
}
