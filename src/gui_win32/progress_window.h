#pragma once

#include "platform/platform.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

namespace ossaline::win32 {

// The window a copy shows while it runs: what is copied where, the whole run's place when it has more than
// one copy, the figures, speed and time left, the file being copied, and Cancel. Cancelling (the button,
// Escape, Enter or the close button) asks the work to stop; the window stays until the work has returned.
class ProgressWindow {
public:
    ProgressWindow(HINSTANCE instance, HWND owner, const std::string& caption, std::atomic<bool>& cancelled);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    HWND handle() const { return window_; }
    void show(const CopyProgress& progress);

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND addRow(const wchar_t* className, DWORD style, const std::wstring& text);
    void layout();
    void cancel();
    void askToCancel();
    int scaled(int pixels) const { return ::MulDiv(pixels, dpi_, 96); }

    std::atomic<bool>& cancelled_;
    HWND window_ = nullptr;
    int dpi_ = 96;
    HFONT font_ = nullptr;
    HFONT bold_ = nullptr;
    HWND caption_ = nullptr;
    HWND position_ = nullptr; // the whole run, shown when it has more than one copy
    HWND runBar_ = nullptr;
    HWND bar_ = nullptr;
    HWND counts_ = nullptr;
    HWND rate_ = nullptr;
    HWND file_ = nullptr;
    HWND cancel_ = nullptr;
    std::string title_;
    bool asking_ = false;
    bool runShown_ = false;
    std::optional<bool> busy_;
    std::optional<std::chrono::steady_clock::time_point> copying_;
};

} // namespace ossaline::win32
