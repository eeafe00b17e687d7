// A task dialog: the one system box with buttons of its own and details that unfold under the text. The
// report is saved through the system's save dialog, to the name the user gives, as the bytes it is.

#include "gui_win32/report_box.h"

#include "gui_win32/win32_text.h"
#include "platform/windows/wide_text.h"

#include <commctrl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>

namespace ossaline::win32 {

namespace {

constexpr int kSaveReport = 100;

struct Releaser {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class Interface> using ComPointer = std::unique_ptr<Interface, Releaser>;

// The file the user names for the report, "Ossaline report.txt" in the profile folder at first; empty when
// the dialog is cancelled or cannot be shown.
std::wstring ChosenReportFile(HWND owner) {
    IFileSaveDialog* created = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&created)))) {
        return {};
    }
    const ComPointer<IFileSaveDialog> dialog(created);
    const COMDLG_FILTERSPEC types[] = {{L"Text files (*.txt)", L"*.txt"}, {L"All files (*)", L"*.*"}};
    dialog->SetFileTypes(2, types);
    dialog->SetDefaultExtension(L"txt");
    dialog->SetTitle(L"Save Report");
    dialog->SetFileName(L"Ossaline report.txt");
    PWSTR profile = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &profile))) {
        IShellItem* folder = nullptr;
        if (SUCCEEDED(::SHCreateItemFromParsingName(profile, nullptr, IID_PPV_ARGS(&folder)))) {
            const ComPointer<IShellItem> held(folder);
            dialog->SetFolder(folder);
        }
    }
    ::CoTaskMemFree(profile);
    IShellItem* chosen = nullptr;
    if (FAILED(dialog->Show(owner)) || FAILED(dialog->GetResult(&chosen))) {
        return {};
    }
    const ComPointer<IShellItem> item(chosen);
    PWSTR path = nullptr;
    std::wstring file;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        file = path;
    }
    ::CoTaskMemFree(path);
    return file;
}

// Replaces the file with the report; 0 or the reason it could not.
DWORD WriteReport(const std::wstring& file, const std::string& report) {
    const HANDLE handle =
        ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return ::GetLastError();
    }
    DWORD written = 0;
    DWORD error = 0;
    if (!::WriteFile(handle, report.data(), static_cast<DWORD>(report.size()), &written, nullptr)) {
        error = ::GetLastError();
    } else if (written != report.size()) {
        error = ERROR_DISK_FULL;
    }
    if (!::CloseHandle(handle) && error == 0) {
        error = ::GetLastError();
    }
    return error;
}

} // namespace

void ShowReportBox(HWND owner, const std::string& title, const std::string& text, bool warning,
                   const std::string& details, const std::function<std::string()>& wholeReport) {
    const std::wstring caption = ToWide(title);
    const std::wstring content = LineBreaksOf(text);
    const std::wstring expanded = LineBreaksOf(details);
    const TASKDIALOG_BUTTON save{kSaveReport, L"Save Report..."};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = caption.c_str();
    config.pszMainIcon = warning ? TD_WARNING_ICON : nullptr;
    config.pszContent = content.c_str();
    config.cButtons = 1;
    config.pButtons = &save;
    config.nDefaultButton = IDOK;
    config.pszExpandedInformation = expanded.empty() ? nullptr : expanded.c_str();
    config.pszCollapsedControlText = L"Show Details...";
    config.pszExpandedControlText = L"Hide Details...";
    for (;;) {
        int pressed = IDOK;
        if (FAILED(::TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
            // No task dialog here (common controls before version 6): the box alone.
            ::MessageBoxW(owner, content.c_str(), caption.c_str(),
                          MB_OK | (warning ? MB_ICONWARNING : 0) | (owner ? 0 : MB_TASKMODAL));
            return;
        }
        if (pressed != kSaveReport) {
            return;
        }
        const std::wstring file = ChosenReportFile(owner);
        if (file.empty()) {
            continue; // back to the box
        }
        if (const DWORD error = WriteReport(file, wholeReport())) {
            const std::wstring message =
                L"Cannot save the report to \"" + file + L"\": " + ToWide(windows::ErrorText(error));
            ::MessageBoxW(owner, message.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING | (owner ? 0 : MB_TASKMODAL));
        }
    }
}

} // namespace ossaline::win32
