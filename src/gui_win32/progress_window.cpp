/*
 * Shows a copy's progress in a small owned window and lets the user stop it through a shared
 * atomic flag. The constructor registers the class once, builds fonts and a stack of rows, sizes
 * the window with layout() and centres it over its owner. show() is called with each CopyProgress
 * and fills the rows; the per-run rows appear only once a run has more than one copy. The Cancel
 * button and the close button set the flag at once, while Escape first asks through a message box.
 */
#include "gui_win32/progress_window.h"

#include "app/progress_words.h"
#include "gui_win32/win32_text.h"
#include "platform/windows/wide_text.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <array>
#include <string>

namespace ossaline::win32 {

namespace {

constexpr const wchar_t* kWindowClass = L"OssalineProgress";
// Layout sizes, all passed through scaled() before use.
constexpr int kMargin = 12, kWidth = 496, kRow = 18, kGap = 6, kButtonWidth = 96, kButtonHeight = 26;
// Not IDCANCEL: Escape sends that, and Escape asks first.
constexpr int kCancelButton = 100;

// Counts as plain numbers, sizes in the units and the number form of the user's settings ("1.50 MB").
const NumberWords& SystemNumbers() {
    // Built on the first call and kept; the byte form is written by StrFormatByteSizeW into a
    // 64-character buffer and then narrowed.
    static const NumberWords numbers{[](std::uint64_t count) { return std::to_string(count); },
                                     [](std::uint64_t bytes) {
                                         std::array<wchar_t, 64> text{};
                                         ::StrFormatByteSizeW(static_cast<LONGLONG>(bytes), text.data(),
                                                              static_cast<UINT>(text.size()));
                                         return windows::Narrow(text.data());
                                     }};
    return numbers;
}

void SetText(HWND control, const std::string& text) {
    ::SetWindowTextW(control, ToWide(text).c_str());
}

} // namespace

ProgressWindow::ProgressWindow(HINSTANCE instance, HWND owner, const std::string& caption, std::atomic<bool>& cancelled)
    : cancelled_(cancelled) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // The class is registered by the first window of this instance; later ones find it and reuse
    // it.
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
    // The screen's vertical DPI; without a screen DC, dpi_ keeps its initial value.
    if (HDC screen = ::GetDC(nullptr)) {
        dpi_ = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
    }
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // The message font and a bold copy of it, used by every row and by the caption row; both are
    // deleted in the destructor.
    font_ = ::CreateFontIndirectW(&metrics.lfMessageFont);
    metrics.lfMessageFont.lfWeight = FW_BOLD;
    bold_ = ::CreateFontIndirectW(&metrics.lfMessageFont);

    title_ = caption;
    const std::wstring title = ToWide(caption);
    // this is passed as the create parameter so windowProc can store it at WM_NCCREATE. The size
    // is zero until layout() sets it, and WS_EX_CONTROLPARENT lets the message loop turn Escape
    // into IDCANCEL.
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
    rate_ = addRow(WC_STATICW, SS_LEFT | SS_NOPREFIX, ToWide(kSpeedMeasuring));
    file_ = addRow(WC_STATICW, SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, L"");
    cancel_ = addRow(WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, ToWide(kCancelText));
    ::SetWindowLongPtrW(cancel_, GWLP_ID, kCancelButton);
    // Both bars count in thousandths: a fraction of 0.25 becomes position 250.
    for (HWND bar : {runBar_, bar_}) {
        ::SendMessageW(bar, PBM_SETRANGE32, 0, 1000);
    }
    ::ShowWindow(position_, SW_HIDE);
    ::ShowWindow(runBar_, SW_HIDE);
    // The first layout leaves out the hidden run rows.
    layout();

    RECT ownerFrame{}, frame{};
    // Without a visible owner the work area is used instead. With a work area 1920 wide and a
    // frame 540 wide, the window's left edge is (1920 − 540) / 2 = 690.
    if (!owner || !::IsWindowVisible(owner) || !::GetWindowRect(owner, &ownerFrame)) {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &ownerFrame, 0);
    }
    ::GetWindowRect(window_, &frame);
    ::SetWindowPos(window_, nullptr,
                   ownerFrame.left + (ownerFrame.right - ownerFrame.left - (frame.right - frame.left)) / 2,
                   ownerFrame.top + (ownerFrame.bottom - ownerFrame.top - (frame.bottom - frame.top)) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(window_, SW_SHOW);
    // Return must not stop a whole run: the focus starts on the window, not on Cancel, which is no default.
    ::SetForegroundWindow(window_);
    ::SetFocus(window_);
}

// The pointer is cleared first, so messages sent during destruction go to DefWindowProcW and never
// reach a half-destroyed object.
ProgressWindow::~ProgressWindow() {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
    ::DeleteObject(font_);
    ::DeleteObject(bold_);
}

// Rows start at zero size and get their place from layout().
HWND ProgressWindow::addRow(const wchar_t* className, DWORD style, const std::wstring& text) {
    HWND row = ::CreateWindowExW(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                                 nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(row, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return row;
}

// The rows shown, one under the other; the window takes their height.
void ProgressWindow::layout() {
    // Each row moves y down by scaled(kRow + kGap); at 96 DPI that is 24, so five rows starting at
    // 12 leave the Cancel button at y = 132.
    int y = scaled(kMargin);
    for (HWND row : {caption_, position_, runBar_, bar_, counts_, rate_, file_}) {
        // The position text and the run bar take space only while visible; every other row always
        // does.
        if (::IsWindowVisible(row) || (row != position_ && row != runBar_)) {
            ::MoveWindow(row, scaled(kMargin), y, scaled(kWidth), scaled(kRow), FALSE);
            y += scaled(kRow + kGap);
        }
    }
    ::MoveWindow(cancel_, scaled(kMargin + kWidth - kButtonWidth), y, scaled(kButtonWidth), scaled(kButtonHeight),
                 FALSE);
    // The client size is grown to the outer size. In the five-row example the client is 520 wide
    // and 132 + 26 + 12 = 170 high.
    RECT frame{0, 0, scaled(kMargin * 2 + kWidth), y + scaled(kButtonHeight + kMargin)};
    ::AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME);
    ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(window_, nullptr, TRUE);
}

void ProgressWindow::show(const CopyProgress& progress) {
    const NumberWords& numbers = SystemNumbers();
    // The run rows appear on the first update of a run with more than one copy, and nothing here
    // hides them again.
    if (progress.run.copyCount > 1) {
        SetText(position_, RunPositionText(progress, numbers));
        ::SendMessageW(runBar_, PBM_SETPOS, static_cast<WPARAM>(1000 * progress.runFraction()), 0);
        if (!runShown_) {
            runShown_ = true;
            ::ShowWindow(position_, SW_SHOWNA);
            ::ShowWindow(runBar_, SW_SHOWNA);
            layout();
        }
    }
    // Busy while the totals are not known yet, and while the drive takes in the rest.
    const bool busy = progress.counting || (progress.flushing && !progress.verifying);
    // The marquee style is switched only when the busy state changes, not on every update.
    if (busy_ != busy) {
        busy_ = busy;
        const LONG_PTR style = ::GetWindowLongPtrW(bar_, GWL_STYLE);
        ::SetWindowLongPtrW(bar_, GWL_STYLE, busy ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
        ::SendMessageW(bar_, PBM_SETMARQUEE, busy, 0);
    }
    SetText(counts_, CountsText(progress, numbers));
    // While counting, only the counts text changes; the bar, rate and activity wait for the
    // totals.
    if (progress.counting) {
        return;
    }
    // The rate clock starts at the first update after counting.
    if (!copying_) {
        copying_ = std::chrono::steady_clock::now();
    }
    ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(1000 * progress.fraction()), 0);
    // Measured from the end of the counting, so the first second already gives a fair figure.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - *copying_;
    // Without a new rate the row keeps its previous text, which starts as the measuring text.
    if (const auto rate = RateText(progress, elapsed.count(), numbers)) {
        SetText(rate_, *rate);
    }
    SetText(file_, ActivityText(progress, numbers));
}

void ProgressWindow::askToCancel() {
    // This keeps Escape from opening a second question, or any question after cancelling.
    if (cancelled_ || asking_) {
        return;
    }
    asking_ = true;
    // MB_DEFBUTTON2 makes No the default answer.
    const int answer = ::MessageBoxW(window_, LineBreaksOf(kStopQuestion).c_str(), ToWide(title_).c_str(),
                                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    asking_ = false;
    if (answer == IDYES) {
        cancel();
    }
}

void ProgressWindow::cancel() {
    // The button is disabled and relabelled so it cannot be pressed twice; the window stays open.
    cancelled_ = true;
    ::EnableWindow(cancel_, FALSE);
    SetText(cancel_, kCancellingText);
}

LRESULT CALLBACK ProgressWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages sent before WM_NCCREATE find no pointer and go to DefWindowProcW.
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
        return 0; // no default button: Return presses nothing
    case WM_COMMAND:
        if (LOWORD(wParam) == kCancelButton) {
            self->cancel();
        } else if (LOWORD(wParam) == IDCANCEL) {
            self->askToCancel(); // Escape is pressed by mistake more easily than Cancel
        }
        return 0;
    // The close button stops the copy without asking.
    case WM_CLOSE:
        self->cancel();
        return 0;
    // Static rows are painted on the same face colour as the window's class brush.
    case WM_CTLCOLORSTATIC:
        ::SetBkColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace ossaline::win32
