#include "gui_win32/progress_window.h"

#include "gui_win32/win32_text.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <array>
#include <cwchar>

namespace ossaline::win32 {

namespace {

constexpr const wchar_t* kWindowClass = L"OssalineProgress";
constexpr int kMargin = 12, kWidth = 496, kRow = 18, kGap = 6, kButtonWidth = 96, kButtonHeight = 26;

std::wstring Format(const wchar_t* pattern, auto... values) {
    std::array<wchar_t, 512> text{};
    std::swprintf(text.data(), text.size(), pattern, values...);
    return text.data();
}

} // namespace

std::wstring SizeText(std::uint64_t bytes) {
    std::array<wchar_t, 64> text{};
    ::StrFormatByteSizeW(static_cast<LONGLONG>(bytes), text.data(), static_cast<UINT>(text.size()));
    return text.data();
}

std::wstring DurationText(double seconds) {
    if (seconds < 60) {
        return Format(L"%d s", static_cast<int>(seconds + 0.5));
    }
    if (seconds < 3600) {
        return Format(L"%d min", static_cast<int>(seconds / 60 + 0.5));
    }
    return Format(L"%d h %d min", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60) % 60);
}

ProgressWindow::ProgressWindow(HINSTANCE instance, HWND owner, const std::string& caption, std::atomic<bool>& cancelled)
    : cancelled_(cancelled) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (!::GetClassInfoExW(instance, kWindowClass, &windowClass)) {
        windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &ProgressWindow::windowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kWindowClass;
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
        ::RegisterClassExW(&windowClass);
    }
    if (HDC screen = ::GetDC(nullptr)) {
        dpi_ = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
    }
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    font_ = ::CreateFontIndirectW(&metrics.lfMessageFont);
    metrics.lfMessageFont.lfWeight = FW_BOLD;
    bold_ = ::CreateFontIndirectW(&metrics.lfMessageFont);

    const std::wstring title = ToWide(caption);
    window_ = ::CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kWindowClass, title.c_str(),
                                WS_POPUP | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, owner, nullptr,
                                instance, this);
    if (!window_) {
        throw PlatformError("Cannot create the progress window");
    }
    // A long path gives up its middle, and shows whole in the title.
    caption_ = addRow(WC_STATICW, SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, title);
    ::SendMessageW(caption_, WM_SETFONT, reinterpret_cast<WPARAM>(bold_), FALSE);
    position_ = addRow(WC_STATICW, SS_LEFT | SS_NOPREFIX, L"");
    runBar_ = addRow(PROGRESS_CLASSW, 0, L"");
    bar_ = addRow(PROGRESS_CLASSW, 0, L"");
    counts_ = addRow(WC_STATICW, SS_LEFT | SS_NOPREFIX, L"");
    rate_ = addRow(WC_STATICW, SS_LEFT | SS_NOPREFIX, L"Speed: measuring...");
    file_ = addRow(WC_STATICW, SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, L"");
    cancel_ = addRow(WC_BUTTONW, BS_DEFPUSHBUTTON | WS_TABSTOP, L"Cancel");
    ::SetWindowLongPtrW(cancel_, GWLP_ID, IDCANCEL);
    for (HWND bar : {runBar_, bar_}) {
        ::SendMessageW(bar, PBM_SETRANGE32, 0, 1000);
    }
    ::ShowWindow(position_, SW_HIDE);
    ::ShowWindow(runBar_, SW_HIDE);
    layout();

    RECT ownerFrame{}, frame{};
    if (!owner || !::IsWindowVisible(owner) || !::GetWindowRect(owner, &ownerFrame)) {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &ownerFrame, 0);
    }
    ::GetWindowRect(window_, &frame);
    ::SetWindowPos(window_, nullptr,
                   ownerFrame.left + (ownerFrame.right - ownerFrame.left - (frame.right - frame.left)) / 2,
                   ownerFrame.top + (ownerFrame.bottom - ownerFrame.top - (frame.bottom - frame.top)) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(window_, SW_SHOW);
    // Escape and Enter reach Cancel.
    ::SetForegroundWindow(window_);
    ::SetFocus(cancel_);
}

ProgressWindow::~ProgressWindow() {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
    ::DeleteObject(font_);
    ::DeleteObject(bold_);
}

HWND ProgressWindow::addRow(const wchar_t* className, DWORD style, const std::wstring& text) {
    HWND row = ::CreateWindowExW(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                                 nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(row, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return row;
}

// The rows shown, one under the other; the window takes their height.
void ProgressWindow::layout() {
    int y = scaled(kMargin);
    for (HWND row : {caption_, position_, runBar_, bar_, counts_, rate_, file_}) {
        if (::IsWindowVisible(row) || (row != position_ && row != runBar_)) {
            ::MoveWindow(row, scaled(kMargin), y, scaled(kWidth), scaled(kRow), FALSE);
            y += scaled(kRow + kGap);
        }
    }
    ::MoveWindow(cancel_, scaled(kMargin + kWidth - kButtonWidth), y, scaled(kButtonWidth), scaled(kButtonHeight),
                 FALSE);
    RECT frame{0, 0, scaled(kMargin * 2 + kWidth), y + scaled(kButtonHeight + kMargin)};
    ::AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME);
    ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(window_, nullptr, TRUE);
}

void ProgressWindow::show(const CopyProgress& progress) {
    if (progress.run.copyCount > 1) {
        ::SetWindowTextW(position_, (Format(L"Copy %zu of %zu", progress.run.copyNumber, progress.run.copyCount) +
                                     L", " + SizeText(progress.runBytesDone()) + L" copied in this run")
                                        .c_str());
        ::SendMessageW(runBar_, PBM_SETPOS, static_cast<WPARAM>(1000 * progress.runFraction()), 0);
        if (!runShown_) {
            runShown_ = true;
            ::ShowWindow(position_, SW_SHOWNA);
            ::ShowWindow(runBar_, SW_SHOWNA);
            layout();
        }
    }
    if (counting_ != progress.counting) {
        // Busy while the totals are not known yet.
        counting_ = progress.counting;
        const LONG_PTR style = ::GetWindowLongPtrW(bar_, GWL_STYLE);
        ::SetWindowLongPtrW(bar_, GWL_STYLE, progress.counting ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
        ::SendMessageW(bar_, PBM_SETMARQUEE, progress.counting, 0);
    }
    if (progress.counting) {
        ::SetWindowTextW(counts_,
                         (Format(L"Counting: %llu files, ", static_cast<unsigned long long>(progress.filesTotal)) +
                          SizeText(progress.bytesTotal) + L" so far")
                             .c_str());
        return;
    }
    if (!copying_) {
        copying_ = std::chrono::steady_clock::now();
    }
    ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(1000 * progress.fraction()), 0);
    ::SetWindowTextW(counts_, (Format(L"%llu of %llu files, ", static_cast<unsigned long long>(progress.filesDone),
                                      static_cast<unsigned long long>(progress.filesTotal)) +
                               SizeText(progress.bytesDone) + L" of " + SizeText(progress.bytesTotal))
                                  .c_str());
    // Measured from the end of the counting, so the first second already gives a fair figure.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - *copying_;
    if (const auto rate = RateOf(progress, elapsed.count())) {
        ::SetWindowTextW(rate_, (L"Speed: " + SizeText(static_cast<std::uint64_t>(rate->bytesPerSecond)) +
                                 L"/s, about " + DurationText(rate->secondsLeft) + L" left")
                                    .c_str());
    }
    ::SetWindowTextW(file_, ToWide(progress.currentFile).c_str());
}

void ProgressWindow::cancel() {
    cancelled_ = true;
    ::EnableWindow(cancel_, FALSE);
    ::SetWindowTextW(cancel_, L"Cancelling...");
}

LRESULT CALLBACK ProgressWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<ProgressWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
    case DM_GETDEFID:
        return MAKELRESULT(IDCANCEL, DC_HASDEFID);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            self->cancel();
        }
        return 0;
    case WM_CLOSE:
        self->cancel();
        return 0;
    case WM_CTLCOLORSTATIC:
        ::SetBkColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace ossaline::win32
