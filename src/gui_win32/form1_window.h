#pragma once

#include "app/form1.h"
#include "gui_win32/form1_controls.h"

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace ossaline::win32 {

// The main window on plain Win32: shows the window model and forwards every user event to it. It holds no
// behaviour of its own; the model decides what each event does.
class Form1Window : public Form1Observer {
public:
    // The window is made hidden; show() shows it centred on the screen.
    Form1Window(HINSTANCE instance, Form1& form);
    ~Form1Window() override;
    Form1Window(const Form1Window&) = delete;
    Form1Window& operator=(const Form1Window&) = delete;

    HWND handle() const { return window_; }
    HWND control(ControlId id) const { return ::GetDlgItem(window_, id); }
    void show();

    // Shown for the hand pointer; without one the hand shows the arrow.
    void setHandCursor(HCURSOR cursor);
    // What closing the window does; without one it ends the process at once.
    void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }
    // Told once per burst of volume arrivals and removals (WM_DEVICECHANGE), after the broadcast was answered.
    void setVolumeChangeHandler(std::function<void()> handler) { volumeChangeHandler_ = std::move(handler); }
    // While a copy runs the controls take no input; the window still hears its close button.
    void pauseInput(bool paused);

    void formChanged() override { render(); }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK controlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR zone,
                                        DWORD_PTR self);
    static LRESULT CALLBACK frameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR self);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    void createControls();
    HWND createControl(const ControlLayout& layout);
    void addToolTip(HWND control, const wchar_t* text);
    int scaled(int pixels) const { return ::MulDiv(pixels, dpi_, 96); }

    void command(int id, int code);
    LRESULT notify(const NMHDR& header);
    void listSelectionChanged(ListId id);
    void mouseMoved(PointerZone zone);
    HBRUSH colourOf(HWND control, HDC dc);

    void render();
    void renderList(HWND list, const DriveList& rows);
    void renderLabel();
    void renderPointer();

    HINSTANCE instance_;
    Form1& form_;
    HWND window_ = nullptr;
    HWND toolTip_ = nullptr;
    int dpi_ = 96;
    HFONT windowFont_ = nullptr;
    HFONT buttonFont_ = nullptr;
    HBRUSH white_ = nullptr;
    HCURSOR handCursor_ = nullptr;
    std::function<void()> closeHandler_;
    std::function<void()> volumeChangeHandler_;
    bool rendering_ = false;
    bool renderAgain_ = false;
    bool paused_ = false;
    std::map<ListId, bool> selectionPending_;
    std::wstring shownSummary_;
    std::optional<Pointer> shownPointer_;
    std::optional<bool> shownButtonFace_;
};

} // namespace ossaline::win32
