#pragma once

#include "gui_win32/join_end_attention.h"
#include "platform/platform.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace ossaline::win32 {

// The user interface services of the platform on plain Win32: message boxes, the folder dialog, the progress
// window, the pointer picture. Runs on the user interface thread.
class Win32UserInterface : public UserInterface {
public:
    // longJoin: how long copying must have gone on for a box after it to ask a user who is looking elsewhere
    // for attention.
    explicit Win32UserInterface(HINSTANCE instance, std::chrono::milliseconds longJoin = JoinEndAttention::kLongJoin);
    ~Win32UserInterface() override;
    Win32UserInterface(const Win32UserInterface&) = delete;
    Win32UserInterface& operator=(const Win32UserInterface&) = delete;

    // Owner of the boxes and dialogs; set once the window exists.
    void setWindow(HWND window) { window_ = window; }
    // Told the cursor each time a pointer picture was loaded.
    void setPointerPictureHandler(std::function<void(HCURSOR)> handler) { pointerPictureHandler_ = std::move(handler); }
    // Told true when a copy starts and false when it has ended: the window's controls rest meanwhile.
    void setInputPauseHandler(std::function<void(bool)> handler) { inputPauseHandler_ = std::move(handler); }

    // Ends the process at once, saving nothing; a running copy is first cancelled, which takes a moment and
    // leaves no partial file behind.
    void endProcess();

    void showMessage(const std::string& title, const std::string& text, MessageIcon icon) override;
    // The details under "Show Details...", and "Save Report..." to write the whole report to a text file.
    void showMessageWithReport(const std::string& title, const std::string& text, MessageIcon icon,
                               const std::string& details, const std::function<std::string()>& wholeReport) override;
    void pumpEvents() override;
    std::string browseForFolder(const std::string& title, const std::string& initialFolder) override;
    void runWithProgress(const std::string& caption,
                         const std::function<void(const CopyProgressCallback&)>& work) override;
    void applySkin(const std::string& path) override;
    void loadPointerPicture(const std::string& path) override;

private:
    HINSTANCE instance_;
    HWND window_ = nullptr;
    HCURSOR pointerPicture_ = nullptr;
    std::function<void(HCURSOR)> pointerPictureHandler_;
    std::function<void(bool)> inputPauseHandler_;
    std::atomic<bool>* runningCopyCancelled_ = nullptr;
    bool endAfterCopy_ = false;
    JoinEndAttention attention_;
};

// The folder the browse dialog opens in: the initial folder when it is an existing absolute folder, a bare
// name under the user's profile folder when there is one, else none (the dialog's own choice).
std::wstring BrowseStartFolder(const std::wstring& initialFolder, const std::wstring& profileFolder);

} // namespace ossaline::win32
