/*
 * Provides the platform's user interface services on Win32: boxes, the shell folder picker, the
 * progress run, ending the process and the pointer cursor. runWithProgress runs the work on a
 * worker thread while this thread pumps messages and shows the latest report in a ProgressWindow
 * after each message. runWithProgress and endProcess share runningCopyCancelled_ and
 * endAfterCopy_, so ending while a copy runs only cancels it, and the exit comes once the worker
 * has returned.
 */
#include "gui_win32/win32_user_interface.h"

#include "app/join_words.h"
#include "gui_win32/message_loop.h"
#include "gui_win32/progress_window.h"
#include "gui_win32/report_box.h"
#include "gui_win32/win32_text.h"
#include "platform/windows/wide_text.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ossaline::win32 {

namespace {

struct Releaser {
    void operator()(IUnknown* object) const { object->Release(); }
};
// Release runs when the pointer goes out of scope, so every interface obtained here is released on
// each return and throw path.
template <class Interface> using ComPointer = std::unique_ptr<Interface, Releaser>;

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so a missing path must be
    // ruled out before the bit test.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring ProfileFolder() {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path))) {
        folder = path;
    }
    ::CoTaskMemFree(path);
    return folder;
}

[[noreturn]] void FailDialog(HRESULT result) {
    throw PlatformError("The folder dialog failed: " + windows::ErrorText(static_cast<DWORD>(result)));
}

// While a copy runs the window takes no input, yet unlike behind a modal dialog it still hears its own close
// button, which cancels the run and ends the program.
class InputPause {
public:
    explicit InputPause(const std::function<void(bool)>& pause)
        : pause_(pause) {
        if (pause_) {
            pause_(true);
        }
    }
    ~InputPause() {
        if (pause_) {
            pause_(false);
        }
    }
    InputPause(const InputPause&) = delete;
    InputPause& operator=(const InputPause&) = delete;

private:
    // Only a reference is kept: the handler must outlive the pause. An empty handler means neither
    // call is made.
    const std::function<void(bool)>& pause_;
};

} // namespace

std::wstring BrowseStartFolder(const std::wstring& initialFolder, const std::wstring& profileFolder) {
    if (initialFolder.empty()) {
        return {};
    }
    // "C:\x" and "C:/x" count as absolute; "C:x" does not, so it goes on to the profile test.
    const bool absolute = initialFolder.size() >= 3 && initialFolder[1] == L':' &&
                          (initialFolder[2] == L'\\' || initialFolder[2] == L'/');
    const bool unc = initialFolder.rfind(L"\\\\", 0) == 0;
    if (absolute || unc) {
        return IsFolder(initialFolder) ? initialFolder : std::wstring();
    }
    if (!profileFolder.empty() && IsFolder(profileFolder + L"\\" + initialFolder)) {
        return profileFolder + L"\\" + initialFolder;
    }
    return {};
}

Win32UserInterface::Win32UserInterface(HINSTANCE instance, std::chrono::milliseconds longJoin)
    : instance_(instance)
    , attention_(longJoin) {}

Win32UserInterface::~Win32UserInterface() {
    if (pointerPicture_) {
        ::DestroyCursor(pointerPicture_);
    }
}

void Win32UserInterface::showMessage(const std::string& title, const std::string& text, MessageIcon icon) {
    attention_.boxShowing(window_);
    ::MessageBoxW(window_, LineBreaksOf(text).c_str(), ToWide(title).c_str(),
                  MB_OK | (icon == MessageIcon::Warning ? MB_ICONWARNING : 0) | (window_ ? 0 : MB_TASKMODAL));
}

void Win32UserInterface::showMessageWithReport(const std::string& title, const std::string& text, MessageIcon icon,
                                               const std::string& details,
                                               const std::function<std::string()>& wholeReport) {
    attention_.boxShowing(window_);
    ShowReportBox(window_, title, text, icon == MessageIcon::Warning, details, wholeReport);
}

void Win32UserInterface::pumpEvents() {
    ProcessWaitingMessages();
}

std::string Win32UserInterface::browseForFolder(const std::string& title, const std::string& initialFolder) {
    IFileOpenDialog* created = nullptr;
    HRESULT result = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&created));
    if (FAILED(result)) {
        FailDialog(result);
    }
    const ComPointer<IFileOpenDialog> dialog(created);
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // File-system folders only.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(ToWide(title).c_str());
    if (const std::wstring start = BrowseStartFolder(ToWide(initialFolder), ProfileFolder()); !start.empty()) {
        IShellItem* folder = nullptr;
        if (SUCCEEDED(::SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
            const ComPointer<IShellItem> held(folder);
            dialog->SetFolder(folder);
        }
    }
    result = dialog->Show(window_);
    // Cancel is no failure: an empty string, not an exception.
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        return {};
    }
    if (FAILED(result)) {
        FailDialog(result);
    }
    IShellItem* chosen = nullptr;
    if (FAILED(result = dialog->GetResult(&chosen))) {
        FailDialog(result);
    }
    const ComPointer<IShellItem> item(chosen);
    PWSTR path = nullptr;
    // An item without a file-system path gives no folder.
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        return {};
    }
    // Converted before CoTaskMemFree releases the shell's buffer.
    const std::string folder = windows::Narrow(path);
    ::CoTaskMemFree(path);
    return folder;
}

void Win32UserInterface::runWithProgress(const std::string& caption,
                                         const std::function<void(const CopyProgressCallback&)>& work) {
    attention_.copyStarting();
    // latest and fresh are guarded by lock; failure is written only by the worker and read only
    // after join.
    std::mutex lock;
    CopyProgress latest;
    bool fresh = false;
    std::atomic<bool> cancelled = false;
    std::atomic<bool> finished = false;
    std::exception_ptr failure;

    ProgressWindow window(instance_, window_, caption, cancelled);
    // Declared after window, so the pause ends before the progress window is destroyed.
    const InputPause pause(inputPauseHandler_);
    HWND wake = window.handle();
    // Reports come from the worker thread; the user interface thread picks up the latest one.
    constexpr UINT_PTR kRefreshTimer = 1;
    ::SetTimer(wake, kRefreshTimer, 150, nullptr);
    // Lets endProcess cancel this copy while it runs; cleared once the worker has been joined.
    runningCopyCancelled_ = &cancelled;
    std::thread worker([&] {
        try {
            work([&](const CopyProgress& progress) {
                {
                    const std::lock_guard guard(lock);
                    latest = progress;
                    fresh = true;
                }
                // Once cancelled is set, every further report returns false to the work.
                return !cancelled.load();
            });
        } catch (...) {
            failure = std::current_exception();
        }
        // Set before WM_NULL is posted, so the woken loop sees it and stops waiting.
        finished = true;
        ::PostMessageW(wake, WM_NULL, 0, 0);
    });
    std::optional<int> quit;
    while (!finished) {
        MSG message;
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        // 0 is WM_QUIT; -1 is an error and the message is not dispatched.
        if (got == 0) {
            // Asked to quit: the copy stops first, and the request goes on to the main loop.
            quit = static_cast<int>(message.wParam);
            cancelled = true;
            continue;
        }
        if (got > 0) {
            DispatchUserInterfaceMessage(message);
        }
        CopyProgress shown;
        {
            const std::lock_guard guard(lock);
            if (!fresh) {
                // No new report since the last one shown: the loop goes on to test finished again.
                continue;
            }
            shown = latest;
            fresh = false;
        }
        window.show(shown);
    }
    worker.join();
    runningCopyCancelled_ = nullptr;
    if (endAfterCopy_) {
        // endProcess came while the copy ran: the exit waits only for the worker, and skips the
        // rethrow below.
        std::_Exit(0);
    }
    ::KillTimer(wake, kRefreshTimer);
    if (quit) {
        ::PostQuitMessage(*quit);
    }
    if (failure) {
        // The work's exception reaches the caller on this thread, after the worker has been
        // joined.
        std::rethrow_exception(failure);
    }
}

void Win32UserInterface::endProcess() {
    if (!runningCopyCancelled_) {
        std::_Exit(0);
    }
    // The running copy is cancelled; runWithProgress exits once the worker returns.
    endAfterCopy_ = true;
    *runningCopyCancelled_ = true;
}

void Win32UserInterface::applySkin(const std::string&) {
    // The skin file is a style sheet for the Qt window; this window has no skin engine and keeps the system's
    // own look in the button-face colours the skin step chose.
}

void Win32UserInterface::loadPointerPicture(const std::string& path) {
    auto* cursor =
        static_cast<HCURSOR>(::LoadImageW(nullptr, windows::Widen(path).c_str(), IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE));
    if (!cursor) {
        throw PlatformError("Cannot load the pointer " + path + ": " + windows::ErrorText(::GetLastError()));
    }
    // The old cursor is destroyed only after the new one loaded, so a failed load keeps it.
    if (pointerPicture_) {
        ::DestroyCursor(pointerPicture_);
    }
    pointerPicture_ = cursor;
    if (pointerPictureHandler_) {
        // The handler is given the cursor, but this object still owns it and destroys it when it
        // is replaced or in the destructor.
        pointerPictureHandler_(cursor);
    }
}

} // namespace ossaline::win32
