/*
 * Runs the native main window as a view of a Form1 model. It creates the controls from the layout
 * table, passes user events (commands, list notifications, pointer moves, drive changes, closing)
 * to the model, and after each event calls render(). render() writes the model back into the
 * controls, touching only what differs. The rendering_ flag drops notifications raised by render's
 * own changes and gathers nested render requests into another pass. Drive arrivals are debounced
 * by a timer, and closing goes to the close handler or ends the process.
 */
#include "gui_win32/form1_window.h"

#include "gui_win32/fitted_text.h"
#include "gui_win32/win32_text.h"
#include "platform/platform.h"
#include "platform/windows/device_change.h"

#include <commctrl.h>

#include <cstdlib>
#include <vector>

namespace ossaline::win32 {

namespace {

constexpr const wchar_t* kWindowClass = L"OssalineForm1";
// Posted rather than handled at once, so both halves of a click's selection change have arrived
// before the selection is read.
constexpr UINT kSelectionChanged = WM_APP + 1; // wParam: the ListId whose selection the user changed
// Calling SetTimer again with this id restarts the countdown, so a burst yields one WM_TIMER 300
// ms after its last message.
constexpr UINT_PTR kVolumeSettleTimer = 1;
// A stick with several partitions arrives as a burst of messages: one refresh after the last.
constexpr UINT kVolumeSettleMilliseconds = 300;
constexpr int kWindowPoints = 9;
// 11.25 points for push buttons, against 9 points for everything else.
constexpr int kPushButtonCentipoints = 1125;

// Any identifier other than kListView1 is taken as the target list.
ListId listOf(int id) {
    return id == kListView1 ? ListId::Sources : ListId::Targets;
}

// A negative height asks for the character height rather than the cell height: 900 centipoints at
// 96 dpi gives -MulDiv(900, 96, 7200) = -12 pixels, and 1125 gives -15.
HFONT ArialBold(int centipoints, int dpi) {
    return ::CreateFontW(-::MulDiv(centipoints, dpi, 7200), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Arial");
}

void RegisterWindowClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // An already registered class is reused, so making a second window does not fail on
    // registration.
    if (::GetClassInfoExW(instance, kWindowClass, &existing)) {
        return;
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // Icon resource 1 of the instance serves both the large icon and the small one, loaded at the
    // system's small-icon size.
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hIconSm =
        static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                        ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    ::RegisterClassExW(&windowClass);
}

// Fixed single border with a minimise button and no maximise button: the user cannot resize it. Each
// control paints its own place (a frame its inside too), so a frame's new caption cannot wipe the controls in it.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

} // namespace

Form1Window::Form1Window(HINSTANCE instance, Form1& form)
    : instance_(instance)
    , form_(form) {
    RegisterWindowClass(instance, &Form1Window::windowProc);
    // The screen's vertical dots per inch, read once; both fonts below are sized from it.
    if (HDC screen = ::GetDC(nullptr)) {
        dpi_ = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
    }
    windowFont_ = ArialBold(kWindowPoints * 100, dpi_);
    buttonFont_ = ArialBold(kPushButtonCentipoints, dpi_);
    white_ = ::CreateSolidBrush(RGB(255, 255, 255));

    // The client size is turned into the outer window size for this style, so the client area ends
    // up exactly the table's size.
    RECT frame{0, 0, scaled(kClientWidth), scaled(kClientHeight)};
    ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, WS_EX_CONTROLPARENT);
    // Passing this as the creation parameter lets windowProc bind the object at WM_NCCREATE,
    // before most other messages arrive.
    window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, L"", kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
    if (!window_) {
        throw PlatformError("Cannot create the main window");
    }
    // Made before the window knew its fixed size (see WM_GETMINMAXINFO), it may have been cut to the screen.
    ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The controls need window_ as their parent, so they come after the window exists.
    createControls();
    render();
}

Form1Window::~Form1Window() {
    // Clearing GWLP_USERDATA first sends the messages raised during destruction to DefWindowProcW
    // instead of handle(). The fonts and brush are deleted only after the window and its controls
    // are gone.
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    ::DeleteObject(windowFont_);
    ::DeleteObject(buttonFont_);
    ::DeleteObject(white_);
}

void Form1Window::createControls() {
    for (const ControlLayout& layout : Form1Controls()) {
        createControl(layout);
    }
    for (ControlId id : {kListView1, kListView2}) {
        HWND list = control(id);
        // The tick boxes added here supply the state images that notify() reads to tell a tick.
        ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
        int index = 0;
        for (const ColumnSpec& column : ColumnsOf(id)) {
            LVCOLUMNW item{};
            item.mask = LVCF_TEXT | LVCF_WIDTH;
            item.pszText = const_cast<wchar_t*>(column.caption);
            item.cx = scaled(column.width);
            ListView_InsertColumn(list, index++, &item);
        }
        // Moves over the column headings are moves over the list.
        ::SetWindowSubclass(ListView_GetHeader(list), &Form1Window::controlProc,
                            static_cast<UINT_PTR>(PointerZone::Surface), reinterpret_cast<DWORD_PTR>(this));
    }
    // The tool tip window is owned by the main window and shared by every tool added below.
    toolTip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                 instance_, nullptr);
    ::SendMessageW(toolTip_, TTM_SETMAXTIPWIDTH, 0, scaled(480));
    addToolTip(control(kListView1), kListToolTip);
    addToolTip(control(kListView2), kListToolTip);
    // The summary's tip starts empty; renderLabel() fills it with the whole summary.
    addToolTip(control(kLabel1), L"");
    addToolTip(control(kVerifyCopies), kVerifyCopiesToolTip);
}

HWND Form1Window::createControl(const ControlLayout& layout) {
    // Push buttons, options, checks and frames all use the button class; only the kind-specific
    // style sets them apart.
    const wchar_t* className = WC_BUTTONW;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | (layout.tabStop ? WS_TABSTOP : 0);
    DWORD extended = 0;
    std::optional<PointerZone> zone;
    switch (layout.kind) {
    case ControlKind::List:
        className = WC_LISTVIEWW;
        // Only the source list is limited to one selected row.
        style |= LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | (layout.id == kListView1 ? LVS_SINGLESEL : 0);
        extended = WS_EX_CLIENTEDGE;
        // Only lists and push buttons get a pointer zone and so report moves to the model.
        zone = PointerZone::Surface;
        break;
    case ControlKind::PushButton:
        style |= BS_PUSHBUTTON;
        zone = PointerZone::Button;
        break;
    case ControlKind::Option:
        // The model says which option is on (neither, after some stored settings): no automatic checking.
        style |= BS_RADIOBUTTON | (layout.id == kOption4 ? WS_GROUP : 0);
        break;
    case ControlKind::Check:
        // The model says whether it is ticked: no automatic checking.
        style |= BS_CHECKBOX | WS_GROUP;
        break;
    case ControlKind::Text:
        className = WC_EDITW;
        style |= ES_AUTOHSCROLL | WS_GROUP;
        extended = WS_EX_CLIENTEDGE;
        break;
    case ControlKind::Frame:
        // A group box lets moves through to the window beneath, which sets the default pointer as a frame does.
        style |= BS_GROUPBOX | WS_GROUP;
        break;
    case ControlKind::Label:
        // SS_NOTIFY keeps moves over the summary from reaching the frame: the label leaves the pointer alone.
        className = WC_STATICW;
        style |= SS_LEFT | SS_EDITCONTROL | SS_NOPREFIX | SS_NOTIFY;
        break;
    }
    // The control identifier travels as the HMENU, which is how WM_COMMAND and WM_NOTIFY name the
    // sender.
    HWND child = ::CreateWindowExW(extended, className, layout.caption, style, scaled(layout.x), scaled(layout.y),
                                   scaled(layout.width), scaled(layout.height), window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)), instance_, nullptr);
    if (!child) {
        throw PlatformError("Cannot create the main window's controls");
    }
    ::SendMessageW(child, WM_SETFONT,
                   reinterpret_cast<WPARAM>(layout.kind == ControlKind::PushButton ? buttonFont_ : windowFont_), FALSE);
    if (zone) {
        ::SetWindowSubclass(child, &Form1Window::controlProc, static_cast<UINT_PTR>(*zone),
                            reinterpret_cast<DWORD_PTR>(this));
    }
    if (layout.kind == ControlKind::Frame) {
        ::SetWindowSubclass(child, &Form1Window::frameProc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    return child;
}

void Form1Window::addToolTip(HWND control, const wchar_t* text) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND makes the whole control the tool; TTF_SUBCLASS lets the tip watch the control's
    // mouse messages itself.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<wchar_t*>(text);
    ::SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Centres the window in the work area; a window larger than the work area gets a negative offset
// and starts beyond its top-left corner.
void Form1Window::show() {
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame{};
    ::GetWindowRect(window_, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    ::SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::UpdateWindow(window_);
}

void Form1Window::setHandCursor(HCURSOR cursor) {
    handCursor_ = cursor;
    // Forgetting the shown pointer makes renderPointer() apply the new hand picture even when
    // MousePointer has not changed.
    shownPointer_.reset();
    render();
}

void Form1Window::pauseInput(bool paused) {
    // paused_ reaches the model through takesInput() on the next render.
    paused_ = paused;
    render();
}

LRESULT CALLBACK Form1Window::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, find no object and go to
    // DefWindowProcW, which is why the constructor sets the size again afterwards.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Form1Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (auto* self = reinterpret_cast<Form1Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->handle(message, wParam, lParam);
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// The subclass identifier carries the PointerZone the control reports on each move.
LRESULT CALLBACK Form1Window::controlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR zone,
                                          DWORD_PTR self) {
    switch (message) {
    case WM_MOUSEMOVE:
        reinterpret_cast<Form1Window*>(self)->mouseMoved(static_cast<PointerZone>(zone));
        break;
    case WM_GETDLGCODE:
        // Outside a dialog a push button answers only the space bar; Enter presses it as well.
        if (static_cast<PointerZone>(zone) == PointerZone::Button && lParam != 0 &&
            reinterpret_cast<const MSG*>(lParam)->message == WM_KEYDOWN &&
            reinterpret_cast<const MSG*>(lParam)->wParam == VK_RETURN) {
            // DLGC_WANTMESSAGE makes Enter arrive at the button as WM_KEYDOWN instead of being
            // taken by the window's keyboard handling.
            return ::DefSubclassProc(control, message, wParam, lParam) | DLGC_WANTMESSAGE;
        }
        break;
    case WM_KEYDOWN:
        if (static_cast<PointerZone>(zone) == PointerZone::Button && wParam == VK_RETURN) {
            ::SendMessageW(control, BM_CLICK, 0, 0);
            return 0;
        }
        break;
    case WM_NCDESTROY:
        ::RemoveWindowSubclass(control, &Form1Window::controlProc, zone);
        break;
    default:
        break;
    }
    return ::DefSubclassProc(control, message, wParam, lParam);
}

LRESULT CALLBACK Form1Window::frameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR self) {
    if (message == WM_ERASEBKGND) {
        // A group box draws its border and caption only; the controls above it are clipped out of its place.
        RECT inside{};
        ::GetClientRect(frame, &inside);
        const auto dc = reinterpret_cast<HDC>(wParam);
        ::FillRect(dc, &inside, reinterpret_cast<Form1Window*>(self)->colourOf(frame, dc));
        return 1;
    }
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(frame, &Form1Window::frameProc, id);
    }
    return ::DefSubclassProc(frame, message, wParam, lParam);
}

LRESULT Form1Window::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // A zero lParam means a menu or accelerator command; only commands from controls are
        // handled.
        if (lParam != 0) {
            command(LOWORD(wParam), HIWORD(wParam));
        }
        return 0;
    case WM_NOTIFY:
        return notify(*reinterpret_cast<const NMHDR*>(lParam));
    case kSelectionChanged:
        listSelectionChanged(static_cast<ListId>(wParam));
        return 0;
    case WM_MOUSEMOVE:
        mouseMoved(PointerZone::Surface);
        return 0;
    case WM_SETCURSOR:
        // One pointer for the whole window while it is busy or the hand; by default each control shows its own.
        if (form_.MousePointer == Pointer::Busy || form_.MousePointer == Pointer::Hand) {
            // Outside the client area (title bar, borders) the default handling chooses the
            // pointer.
            if (LOWORD(lParam) != HTCLIENT) {
                break;
            }
            ::SetCursor(form_.MousePointer == Pointer::Busy ? ::LoadCursorW(nullptr, IDC_WAIT)
                        : handCursor_                       ? handCursor_
                                                            : ::LoadCursorW(nullptr, IDC_ARROW));
            return TRUE;
        }
        break;
    case WM_GETMINMAXINFO: {
        // A fixed size, also on a screen smaller than the window.
        RECT frame{0, 0, scaled(kClientWidth), scaled(kClientHeight)};
        ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, WS_EX_CONTROLPARENT);
        auto& limits = *reinterpret_cast<MINMAXINFO*>(lParam);
        // Equal minimum and maximum track sizes leave the user no size but this one.
        limits.ptMinTrackSize = limits.ptMaxTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT client{};
        ::GetClientRect(window_, &client);
        ::FillRect(reinterpret_cast<HDC>(wParam), &client, colourOf(window_, reinterpret_cast<HDC>(wParam)));
        return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // The edit box keeps its default colours.
        if (reinterpret_cast<HWND>(lParam) == control(kText1)) {
            break;
        }
        // The returned brush paints the backgrounds of labels, options, checks and frames.
        return reinterpret_cast<LRESULT>(colourOf(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)));
    case WM_DEVICECHANGE:
        // The drive queries of a refresh must not run inside the system's broadcast, which waits for every
        // window to answer: they run from the timer.
        if (volumeChangeHandler_ && VolumeDeviceChange(message, wParam, lParam)) {
            ::SetTimer(window_, kVolumeSettleTimer, kVolumeSettleMilliseconds, nullptr);
        }
        break;
    case WM_TIMER:
        if (wParam == kVolumeSettleTimer) {
            ::KillTimer(window_, kVolumeSettleTimer);
            if (volumeChangeHandler_) {
                volumeChangeHandler_();
            }
            return 0;
        }
        break;
    case WM_CLOSE:
        // A join may be running in a nested message loop; closing ends the process, saving nothing.
        if (closeHandler_) {
            closeHandler_();
        } else {
            // _Exit runs no destructors or exit handlers, so nothing is saved.
            std::_Exit(0);
        }
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(window_, message, wParam, lParam);
}

HBRUSH Form1Window::colourOf(HWND control, HDC dc) {
    // Label1 is white whatever the rest of the window shows.
    const bool buttonFace = form_.ButtonFaceBackground && control != this->control(kLabel1);
    ::SetBkColor(dc, buttonFace ? ::GetSysColor(COLOR_BTNFACE) : RGB(255, 255, 255));
    return buttonFace ? ::GetSysColorBrush(COLOR_BTNFACE) : white_;
}

void Form1Window::command(int id, int code) {
    // Notifications raised by render's own changes, such as EN_CHANGE after it sets Text1, are
    // dropped so they do not echo back into the model.
    if (rendering_) {
        return;
    }
    if (id == kText1) {
        if (code == EN_CHANGE) {
            // The model is updated on each edit, not only when the box loses focus.
            form_.setText1(WindowText(control(kText1)));
            render();
        }
        return;
    }
    if (code != BN_CLICKED) {
        return;
    }
    switch (id) {
    case kPushButton1:
        form_.PushButton1_Click();
        break;
    case kPushButton2:
        form_.PushButton2_Click();
        break;
    case kPushButton15:
        form_.PushButton15_Click();
        break;
    case kPushButton16:
        form_.PushButton16_Click();
        break;
    case kPushButton4:
        form_.PushButton4_Click();
        break;
    case kPushButton5:
        form_.PushButton5_Click();
        break;
    case kPushButton6:
        form_.PushButton6_Click();
        break;
    case kPushButton7:
        form_.PushButton7_Click();
        break;
    case kPushButton9:
        form_.PushButton9_Click();
        break;
    case kPushButton17:
        form_.PushButton17_Click();
        break;
    case kOption3:
        // The options have no automatic checking, so this call and the render after it are what
        // tick them.
        form_.setOption3(true);
        break;
    case kOption4:
        form_.setOption4(true);
        break;
    case kVerifyCopies:
        // Toggled from the model's value, not from the control's check state.
        form_.setVerifyCopies(!form_.VerifyCopies);
        break;
    default:
        // Clicks from unknown controls return without rendering.
        return;
    }
    // Every forwarded event is followed by a render, so the controls never drift from the model even when
    // a handler changes nothing.
    render();
}

LRESULT Form1Window::notify(const NMHDR& header) {
    const int id = static_cast<int>(header.idFrom);
    if (rendering_ || (id != kListView1 && id != kListView2)) {
        return 0;
    }
    const ListId list = listOf(id);
    switch (header.code) {
    case LVN_ITEMCHANGED: {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        // iItem below 0 means a change to every row at once, and only state changes are of
        // interest.
        if (change.iItem < 0 || !(change.uChanged & LVIF_STATE)) {
            break;
        }
        const UINT changed = change.uOldState ^ change.uNewState;
        // A tick box shows state image 2 when ticked, 1 when not (0: not yet given one).
        if ((changed & LVIS_STATEIMAGEMASK) && (change.uOldState & LVIS_STATEIMAGEMASK)) {
            const bool ticked = ((change.uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2;
            // The model numbers rows from 1.
            form_.userTicks(list, static_cast<std::size_t>(change.iItem) + 1, ticked);
            render();
        }
        // A click deselects one row and selects another: the whole selection is read once both are told.
        if ((changed & LVIS_SELECTED) && !selectionPending_[list]) {
            // At most one message per list is in flight; later changes before it arrives are read
            // along with it.
            selectionPending_[list] = true;
            ::PostMessageW(window_, kSelectionChanged, static_cast<WPARAM>(list), 0);
        }
        break;
    }
    case NM_DBLCLK:
        if (list == ListId::Sources) {
            form_.ListView1_DblClick();
        } else {
            form_.ListView2_DblClick();
        }
        render();
        break;
    case LVN_KEYDOWN: {
        // The handlers expect the system's virtual-key codes, which these are.
        const int key = reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey;
        if (list == ListId::Sources) {
            form_.ListView1_KeyDown(key);
        } else {
            form_.ListView2_KeyDown(key);
        }
        render();
        break;
    }
    default:
        break;
    }
    return 0;
}

void Form1Window::listSelectionChanged(ListId id) {
    // Cleared first, so changes made from here on post a fresh message.
    selectionPending_[id] = false;
    HWND list = control(id == ListId::Sources ? kListView1 : kListView2);
    const int count = ListView_GetItemCount(list);
    std::vector<bool> selected;
    std::optional<std::size_t> lastSelected;
    for (int index = 0; index < count; ++index) {
        selected.push_back((ListView_GetItemState(list, index, LVIS_SELECTED) & LVIS_SELECTED) != 0);
        if (selected.back()) {
            lastSelected = static_cast<std::size_t>(index) + 1;
        }
    }
    // The row the user selected last: the focused one, else the one that was current before.
    std::optional<std::size_t> current;
    const auto previous = form_.list(id).currentRow();
    // Rows are 1-based in the model and 0-based in the control, hence the +1 and -1 here and
    // below.
    if (const int focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED); focused >= 0 && selected[focused]) {
        current = static_cast<std::size_t>(focused) + 1;
    } else if (previous && *previous <= selected.size() && selected[*previous - 1]) {
        current = previous;
    } else {
        current = lastSelected;
    }
    form_.userSelects(id, selected, current);
    render();
}

void Form1Window::mouseMoved(PointerZone zone) {
    form_.MouseMove(zone);
    render();
}

void Form1Window::render() {
    // The model pumps messages inside its handlers, so a render can be asked for while one runs.
    if (rendering_) {
        // The running pass will loop once more, so state changed mid-render is still written.
        renderAgain_ = true;
        return;
    }
    rendering_ = true;
    // Passes repeat until one ends with no new request.
    do {
        renderAgain_ = false;
        renderList(control(kListView1), form_.ListView1);
        renderList(control(kListView2), form_.ListView2);
        ::SendMessageW(control(kOption3), BM_SETCHECK, form_.Option3 ? BST_CHECKED : BST_UNCHECKED, 0);
        ::SendMessageW(control(kOption4), BM_SETCHECK, form_.Option4 ? BST_CHECKED : BST_UNCHECKED, 0);
        ::SendMessageW(control(kVerifyCopies), BM_SETCHECK, form_.VerifyCopies ? BST_CHECKED : BST_UNCHECKED, 0);
        for (const ControlLayout& layout : Form1Controls()) {
            const bool inFrame5 = layout.id == kText1 || layout.id == kPushButton9;
            // Text1 and PushButton9 sit in Frame5, which has its own input rule in the model.
            const bool enabled = form_.takesInput(inFrame5 ? ControlPlace::Frame5 : ControlPlace::Window, paused_);
            // Frames and labels keep their enabled state; other controls are compared first, so
            // unchanged ones get no EnableWindow call.
            if (layout.kind != ControlKind::Frame && layout.kind != ControlKind::Label &&
                (::IsWindowEnabled(control(layout.id)) != FALSE) != enabled) {
                ::EnableWindow(control(layout.id), enabled);
            }
        }
        // Set only when it differs, so typing is not overwritten with the same text, which would
        // reset the caret.
        if (WindowText(control(kText1)) != form_.Text1) {
            ::SetWindowTextW(control(kText1), ToWide(form_.Text1).c_str());
        }
        renderLabel();
        if (WindowText(control(kFrame2)) != form_.Frame2Caption) {
            ::SetWindowTextW(control(kFrame2), ToWide(form_.Frame2Caption).c_str());
        }
        if (WindowText(window_) != form_.Caption) {
            ::SetWindowTextW(window_, ToWide(form_.Caption).c_str());
        }
        // A change of background repaints the window and every control with erasing, since each
        // paints its own backdrop.
        if (shownButtonFace_ != form_.ButtonFaceBackground) {
            shownButtonFace_ = form_.ButtonFaceBackground;
            ::RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        }
        renderPointer();
    } while (renderAgain_);
    rendering_ = false;
}

void Form1Window::renderList(HWND list, const DriveList& rows) {
    // Extra rows are removed from the end and missing ones appended empty; the texts are filled in
    // below.
    const int count = static_cast<int>(rows.count());
    while (ListView_GetItemCount(list) > count) {
        ListView_DeleteItem(list, ListView_GetItemCount(list) - 1);
    }
    while (ListView_GetItemCount(list) < count) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = ListView_GetItemCount(list);
        item.pszText = const_cast<wchar_t*>(L"");
        ListView_InsertItem(list, &item);
    }
    // Cell text longer than 511 characters is read back truncated, so it compares unequal and is
    // set again on every render.
    std::wstring shown(512, L'\0');
    for (int index = 0; index < count; ++index) {
        const DriveRow& row = rows.rows()[static_cast<std::size_t>(index)];
        const std::string* texts[] = {&row.root, &row.label, &row.status};
        for (int column = 0; column < 3; ++column) {
            const std::wstring text = ToWide(*texts[column]);
            ListView_GetItemText(list, index, column, shown.data(), static_cast<int>(shown.size()));
            if (text != shown.c_str()) {
                ListView_SetItemText(list, index, column, const_cast<wchar_t*>(text.c_str()));
            }
        }
        // Changing the tick or selection raises LVN_ITEMCHANGED, which notify() ignores while
        // rendering_ is set.
        if ((ListView_GetCheckState(list, index) != FALSE) != row.ticked) {
            ListView_SetCheckState(list, index, row.ticked);
        }
        const UINT selected = row.selected ? LVIS_SELECTED : 0;
        if ((ListView_GetItemState(list, index, LVIS_SELECTED) & LVIS_SELECTED) != selected) {
            ListView_SetItemState(list, index, selected, LVIS_SELECTED);
        }
    }
    // A current row beyond the list's rows is ignored.
    if (const auto current = rows.currentRow(); current && *current <= static_cast<std::size_t>(count)) {
        const int index = static_cast<int>(*current) - 1;
        if (!(ListView_GetItemState(list, index, LVIS_FOCUSED) & LVIS_FOCUSED)) {
            ListView_SetItemState(list, index, LVIS_FOCUSED, LVIS_FOCUSED);
        }
    }
}

void Form1Window::renderLabel() {
    const std::wstring summary = ToWide(form_.Label1);
    // Fitting measures text, so it is skipped when the summary has not changed.
    if (summary == shownSummary_) {
        return;
    }
    shownSummary_ = summary;
    // Wrapped over the lines the frame holds; only what still does not fit is shortened, and the whole summary
    // stays on hover.
    HWND label = control(kLabel1);
    RECT box{};
    ::GetClientRect(label, &box);
    HDC dc = ::GetDC(label);
    // Measured in the window font, the font createControl gave the label, so the fit matches what
    // the label draws.
    const HGDIOBJ previous = ::SelectObject(dc, windowFont_);
    // The client rectangle starts at 0,0, so its right and bottom are the width and height.
    const std::wstring fitted = FittedText(dc, summary, {box.right, box.bottom});
    ::SelectObject(dc, previous);
    ::ReleaseDC(label, dc);
    ::SetWindowTextW(label, fitted.c_str());

    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(label);
    // The tip keeps the whole summary while the label shows the fitted one.
    tool.lpszText = const_cast<wchar_t*>(summary.c_str());
    ::SendMessageW(toolTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Form1Window::renderPointer() {
    if (shownPointer_ == form_.MousePointer) {
        return;
    }
    shownPointer_ = form_.MousePointer;
    // The new shape shows at once where the pointer rests over the window, not at its next move.
    POINT at{};
    ::GetCursorPos(&at);
    // The pointer is updated only when it rests over this window or one of its controls.
    HWND under = ::WindowFromPoint(at);
    if (under && (under == window_ || ::IsChild(window_, under))) {
        ::SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    }
}

} // namespace ossaline::win32
