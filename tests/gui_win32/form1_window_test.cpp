// The native main window over the window model on the fake platform: the controls it makes, what it shows
// of the model, and the user events it forwards. Runs headless under Wine.

#include "gui_win32/form1_window.h"
#include "gui_win32/message_loop.h"
#include "gui_win32/win32_text.h"
#include "support/form_fixture.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <dbt.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ossaline::win32 {
namespace {

// Class names longer than 63 characters are cut to fit the buffer.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    // The buffer is sized for the text plus its terminator, then shrunk to the count
    // GetWindowTextW copied, so the string carries no trailing null. An empty caption gives an
    // empty string.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// column is the subitem index. Texts longer than 255 characters are cut.
std::wstring ItemText(HWND list, int item, int column) {
    wchar_t text[256] = {};
    ListView_GetItemText(list, item, column, text, 256);
    return text;
}

// Lets posted messages and timers run for a while.
void ProcessMessagesFor(std::chrono::milliseconds time) {
    // Messages are pumped every 10 ms until the time is up, so timers the window set get to fire.
    // A single pump would miss any not yet due.
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        ProcessWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The fixture has three drives, two of them removable. The window is built over the fixture's form
// and made its observer before Form_Load, so the load's changes reach the controls.
class Form1WindowTest : public testing::FormFixture {
protected:
    void SetUp() override {
        addDrive("C:\\", DriveType::Fixed, "SYSTEM");
        addDrive("E:\\", DriveType::Removable, "PHOTOS");
        addDrive("F:\\", DriveType::Removable, "MUSIC");
        view = std::make_unique<Form1Window>(::GetModuleHandleW(nullptr), form);
        form.setObserver(view.get());
        form.Form_Load();
    }
    // view belongs to this class and is destroyed before the base fixture's form, so the form is
    // detached from it first.
    void TearDown() override { form.setObserver(nullptr); }

    HWND control(ControlId id) const { return view->control(id); }
    // A change the user made in a list: the control's own notifications reach the window.
    void userTicks(HWND list, int item, bool ticked) { ListView_SetCheckState(list, item, ticked); }

    std::unique_ptr<Form1Window> view;
};

TEST_F(Form1WindowTest, MakesEveryControlWithItsCaptionClassAndPlaceInTheKeyboardOrder) {
    RECT client{};
    ::GetClientRect(view->handle(), &client);
    // The client area is exactly kClientWidth by kClientHeight, and the window has neither a
    // maximize box nor a sizing frame.
    EXPECT_EQ(client.right, kClientWidth);
    EXPECT_EQ(client.bottom, kClientHeight);
    EXPECT_EQ(TextOf(view->handle()), L"Ossaline Software");
    EXPECT_FALSE(::GetWindowLongPtrW(view->handle(), GWL_STYLE) & (WS_MAXIMIZEBOX | WS_THICKFRAME));

    struct Expected {
        ControlId id;
        const wchar_t* className;
        const wchar_t* text;
        RECT place; // left, top, right, bottom in the client area
    };
    const std::vector<Expected> expected = {
        {kListView1, WC_LISTVIEWW, L"Source drives", {8, 8, 528, 215}},
        {kPushButton1, WC_BUTTONW, L"Refresh List", {8, 221, 264, 248}},
        {kPushButton2, WC_BUTTONW, L"Clear List", {272, 221, 528, 248}},
        {kPushButton15, WC_BUTTONW, L"Check All", {8, 255, 264, 282}},
        {kPushButton16, WC_BUTTONW, L"Uncheck All", {272, 255, 528, 282}},
        {kPushButton17, WC_BUTTONW, L"Start Joining", {8, 346, 528, 373}},
        {kPushButton4, WC_BUTTONW, L"Refresh List", {536, 221, 792, 248}},
        {kPushButton5, WC_BUTTONW, L"Clear List", {800, 221, 1056, 248}},
        {kPushButton6, WC_BUTTONW, L"Check All", {536, 467, 792, 494}},
        {kPushButton7, WC_BUTTONW, L"Uncheck All", {800, 467, 1056, 494}},
        {kListView2, WC_LISTVIEWW, L"Target drives", {536, 8, 1056, 215}},
        {kText1, WC_EDITW, L"", {584, 326, 962, 349}},
        {kPushButton9, WC_BUTTONW, L"...", {968, 326, 1008, 349}},
        {kOption4, WC_BUTTONW, L"Root Folder", {552, 270, 793, 287}},
        {kOption3, WC_BUTTONW, L"This Subfolder", {552, 292, 793, 309}},
        {kVerifyCopies, WC_BUTTONW, L"Verify Copies", {552, 380, 793, 397}}, // under Frame2, in line with its options
        {kLabel1, WC_STATICW, nullptr, {24, 301, 510, 334}},
        {kFrame1, WC_BUTTONW, L"Summary", {8, 284, 528, 337}},
        {kFrame2, WC_BUTTONW, L"Save To This Folder On ", {536, 252, 1056, 373}},
    };
    // Child windows are walked in creation order and matched one by one against the table, by id,
    // class, caption and rectangle.
    HWND child = ::GetWindow(view->handle(), GW_CHILD);
    for (const Expected& want : expected) {
        SCOPED_TRACE(want.id);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(::GetDlgCtrlID(child), want.id); // creation order is the keyboard's order
        EXPECT_EQ(ClassOf(child), want.className);
        if (want.text) {
            EXPECT_EQ(TextOf(child), want.text);
        }
        // GetWindowRect gives screen coordinates. MapWindowPoints with a null source turns them
        // into client coordinates, treating the RECT as two POINTs.
        RECT place{};
        ::GetWindowRect(child, &place);
        ::MapWindowPoints(nullptr, view->handle(), reinterpret_cast<POINT*>(&place), 2);
        EXPECT_EQ(place.left, want.place.left);
        EXPECT_EQ(place.top, want.place.top);
        EXPECT_EQ(place.right, want.place.right);
        EXPECT_EQ(place.bottom, want.place.bottom);
        child = ::GetWindow(child, GW_HWNDNEXT);
        // The tool tip window is the window's, not a control.
        while (child && ClassOf(child) == TOOLTIPS_CLASSW) {
            child = ::GetWindow(child, GW_HWNDNEXT);
        }
    }
    // Nothing may remain after the table's last entry, so no control exists beyond those listed.
    EXPECT_EQ(child, nullptr);
    // "Check All" of the targets is left out of the Tab order.
    EXPECT_FALSE(::GetWindowLongPtrW(control(kPushButton6), GWL_STYLE) & WS_TABSTOP);

    struct Columns {
        ControlId list;
        std::vector<std::pair<std::wstring, int>> columns;
    };
    // Both lists carry check boxes and three columns, each with a fixed caption and width.
    for (const Columns& want :
         {Columns{kListView1, {{L"Drives To Join Together", 167}, {L"Drive Label", 193}, {L"Status", 133}}},
          Columns{kListView2, {{L"USB or Hard Drives To Save To...", 233}, {L"Drive Label", 153}, {L"Status", 120}}}}) {
        HWND list = control(want.list);
        EXPECT_TRUE(ListView_GetExtendedListViewStyle(list) & LVS_EX_CHECKBOXES);
        for (int column = 0; column < 3; ++column) {
            wchar_t caption[64] = {};
            LVCOLUMNW item{};
            item.mask = LVCF_TEXT | LVCF_WIDTH;
            item.pszText = caption;
            item.cchTextMax = 64;
            ASSERT_TRUE(ListView_GetColumn(list, column, &item));
            EXPECT_EQ(caption, want.columns[column].first);
            EXPECT_EQ(item.cx, want.columns[column].second);
        }
    }
    // Only one source can be selected at a time; several targets can.
    EXPECT_TRUE(::GetWindowLongPtrW(control(kListView1), GWL_STYLE) & LVS_SINGLESEL);
    EXPECT_FALSE(::GetWindowLongPtrW(control(kListView2), GWL_STYLE) & LVS_SINGLESEL);
}

TEST_F(Form1WindowTest, ShowsTheModel) {
    // First start: the removable drives ticked as sources, every drive a target, root mode.
    HWND sources = control(kListView1);
    ASSERT_EQ(ListView_GetItemCount(sources), 2);
    EXPECT_EQ(ItemText(sources, 0, 0), L"E:\\");
    EXPECT_EQ(ItemText(sources, 0, 1), L"PHOTOS");
    EXPECT_EQ(ItemText(sources, 1, 0), L"F:\\");
    EXPECT_TRUE(ListView_GetCheckState(sources, 0));
    HWND targets = control(kListView2);
    ASSERT_EQ(ListView_GetItemCount(targets), 3);
    EXPECT_EQ(ItemText(targets, 0, 0), L"C:\\");
    EXPECT_FALSE(ListView_GetCheckState(targets, 0));
    EXPECT_TRUE(ListView_GetCheckState(targets, 1));

    EXPECT_EQ(::SendMessageW(control(kOption4), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(::SendMessageW(control(kOption3), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(::SendMessageW(control(kVerifyCopies), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // In root mode the folder box and its browse button are disabled.
    EXPECT_FALSE(::IsWindowEnabled(control(kText1)));
    EXPECT_FALSE(::IsWindowEnabled(control(kPushButton9)));
    EXPECT_EQ(TextOf(control(kLabel1)), win32::ToWide(form.Label1));

    // A summary longer than the label holds keeps its start and end, with its middle elided.
    form.Label1 = "Save E:\\ to " + std::string(300, 'x') + "\\Backup\\";
    // changed() tells the observer, so the window reads Label1 again.
    form.changed();
    const std::wstring shown = TextOf(control(kLabel1));
    EXPECT_NE(shown.find(L'\u2026'), std::wstring::npos);
    EXPECT_EQ(shown.rfind(L"Save E:\\ to ", 0), 0u);
    // The last eight characters are "\Backup\", kept whole after the elided middle.
    EXPECT_EQ(shown.substr(shown.size() - 8), L"\\Backup\\");
}

TEST_F(Form1WindowTest, ForwardsTheUsersEventsToTheModel) {
    HWND sources = control(kListView1);
    HWND targets = control(kListView2);

    ::SendMessageW(control(kPushButton16), BM_CLICK, 0, 0); // "Uncheck All" of the sources
    // The model's rows count from 1 and the list's items from 0, so at(1) is item 0.
    EXPECT_FALSE(form.ListView1.at(1).ticked);
    EXPECT_FALSE(ListView_GetCheckState(sources, 0));

    userTicks(sources, 1, true);
    EXPECT_TRUE(form.ListView1.at(2).ticked);
    EXPECT_NE(form.Label1.find("F:\\"), std::string::npos) << form.Label1;

    ListView_SetItemState(targets, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Selection arrives by notification. The 50 ms pump lets any posted handling finish before the
    // checks.
    ProcessMessagesFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(form.ListView2.at(2).selected);
    EXPECT_EQ(form.ListView2.currentRow(), std::optional<std::size_t>(2));
    // The frame's caption ends with the root of the selected target.
    EXPECT_EQ(TextOf(control(kFrame2)), L"Save To This Folder On E:\\");

    ::SendMessageW(control(kOption3), BM_CLICK, 0, 0);
    // Option3 acts as a radio button against Option4. Choosing it also enables the folder box and
    // stores "True" in the settings.
    EXPECT_TRUE(form.Option3);
    EXPECT_EQ(::SendMessageW(control(kOption4), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_TRUE(::IsWindowEnabled(control(kText1)));
    EXPECT_EQ(fake.settings.values["Option3"], "True");

    // Two clicks turn Verify Copies on and then off. The stored value follows each click, and the
    // box mirrors the model.
    for (const char* stored : {"True", "False"}) {
        ::SendMessageW(control(kVerifyCopies), BM_CLICK, 0, 0);
        EXPECT_EQ(fake.settings.values["Verify Copies"], stored);
        EXPECT_EQ(::SendMessageW(control(kVerifyCopies), BM_GETCHECK, 0, 0),
                  form.VerifyCopies ? BST_CHECKED : BST_UNCHECKED);
    }
    EXPECT_FALSE(form.VerifyCopies);

    ::SetWindowTextW(control(kText1), L"Backup \u00e9t\u00e9");
    // The wide text reaches the model and the settings as UTF-8.
    EXPECT_EQ(form.Text1, "Backup \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(fake.settings.values["Output Folder"], "Backup \xc3\xa9t\xc3\xa9");

    // Delete removes the current row of the targets; a double click the current source.
    NMLVKEYDOWN key{};
    // Delete reaches the window as an LVN_KEYDOWN inside WM_NOTIFY, so the header is filled with
    // the sender, its id and the code.
    key.hdr = {targets, static_cast<UINT_PTR>(kListView2), LVN_KEYDOWN};
    key.wVKey = VK_DELETE;
    ::SendMessageW(view->handle(), WM_NOTIFY, kListView2, reinterpret_cast<LPARAM>(&key));
    EXPECT_EQ(roots(form.ListView2), (std::vector<std::string>{"C:\\", "F:\\"}));
    EXPECT_EQ(ListView_GetItemCount(targets), 2);

    ListView_SetItemState(sources, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ProcessMessagesFor(std::chrono::milliseconds(50));
    NMITEMACTIVATE click{};
    // NM_DBLCLK is a negative code, hence the cast. A double click removes the current source E:\,
    // leaving F:\.
    click.hdr = {sources, static_cast<UINT_PTR>(kListView1), static_cast<UINT>(NM_DBLCLK)};
    ::SendMessageW(view->handle(), WM_NOTIFY, kListView1, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(roots(form.ListView1), (std::vector<std::string>{"F:\\"}));
    EXPECT_EQ(ItemText(sources, 0, 0), L"F:\\");

    ::SendMessageW(control(kPushButton2), BM_CLICK, 0, 0); // "Clear List" of the sources
    // "Clear List" empties the sources in the control too.
    EXPECT_EQ(ListView_GetItemCount(sources), 0);
}

TEST_F(Form1WindowTest, TabWalksTheControlsInOrderAndEnterPressesAButton) {
    view->show();
    ::SetFocus(control(kListView1));
    // Key down and key up go through DispatchUserInterfaceMessage rather than SendMessageW, so the
    // keyboard navigation handled there applies.
    const auto press = [](HWND focus, WPARAM key) {
        for (UINT message : {WM_KEYDOWN, WM_KEYUP}) {
            MSG event{focus, message, key, 0, 0, {}};
            DispatchUserInterfaceMessage(event);
        }
    };
    press(control(kListView1), VK_TAB);
    // Tab moves to the next control in creation order.
    EXPECT_EQ(::GetFocus(), control(kPushButton1));
    press(control(kPushButton1), VK_TAB);
    press(control(kPushButton2), VK_TAB);
    press(control(kPushButton15), VK_TAB);
    // Three more Tabs follow the creation order down to "Uncheck All".
    EXPECT_EQ(::GetFocus(), control(kPushButton16));

    ::SendMessageW(control(kPushButton16), BM_CLICK, 0, 0); // "Uncheck All"
    ::SetFocus(control(kPushButton15));
    // Return on the focused button presses it, ticking both sources.
    press(control(kPushButton15), VK_RETURN); // "Check All"
    EXPECT_TRUE(form.ListView1.at(1).ticked);
    EXPECT_TRUE(form.ListView1.at(2).ticked);
}

TEST_F(Form1WindowTest, PointerIsTheHandOverButtonsAndBusyWhileAListFills) {
    HCURSOR hand = ::LoadCursorW(nullptr, IDC_HAND);
    view->setHandCursor(hand);
    ::SendMessageW(control(kPushButton1), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    // Moving over a button sets MousePointer to Hand, and the WM_SETCURSOR below must then put up
    // the hand given to the view.
    EXPECT_EQ(form.MousePointer, Pointer::Hand);
    ::SendMessageW(control(kPushButton1), WM_SETCURSOR, reinterpret_cast<WPARAM>(control(kPushButton1)),
                   MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(::GetCursor(), hand);
    ::SendMessageW(control(kListView1), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(form.MousePointer, Pointer::Default);
    ::SendMessageW(view->handle(), WM_MOUSEMOVE, 0, MAKELPARAM(600, 360));
    ::SendMessageW(control(kPushButton4), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    // Crossing the window's own client area resets the pointer to Default, which lets the move
    // onto PushButton4 show the hand again.
    EXPECT_EQ(form.MousePointer, Pointer::Hand);
    ::SendMessageW(view->handle(), WM_MOUSEMOVE, 0, MAKELPARAM(600, 360));
    EXPECT_EQ(form.MousePointer, Pointer::Default);

    // While the model is busy the whole window shows the hourglass, also over the text box.
    bool busySeen = false;
    // onPump runs while "Refresh List" fills the lists. Whenever the model is busy, the cursor
    // over the text box must be the wait cursor.
    fake.ui.onPump = [&] {
        if (form.MousePointer != Pointer::Busy) {
            return;
        }
        ::SendMessageW(control(kText1), WM_SETCURSOR, reinterpret_cast<WPARAM>(control(kText1)),
                       MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        busySeen = ::GetCursor() == ::LoadCursorW(nullptr, IDC_WAIT);
    };
    ::SendMessageW(control(kPushButton1), BM_CLICK, 0, 0); // "Refresh List": the fill pumps while busy
    // busySeen is set only if a pump happened while busy and the cursor was the wait cursor at
    // that moment.
    EXPECT_TRUE(busySeen);
}

TEST_F(Form1WindowTest, AVolumeArrivingRefreshesBothListsOnceTheBurstSettles) {
    int refreshes = 0;
    // Each refresh is counted and passes the volume device type on to the model.
    view->setVolumeChangeHandler([&] {
        ++refreshes;
        form.SysInfo1_DeviceChange(kVolumeDeviceType);
    });
    addDrive("G:\\", DriveType::Removable, "NEW");
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    // Bits of the unit mask count drive letters from A, so bit 6 is G:\, the drive just added.
    volume.dbcv_unitmask = 1u << 6;
    DEV_BROADCAST_HDR port{};
    port.dbch_size = sizeof port;
    port.dbch_devicetype = DBT_DEVTYP_PORT;
    ::SendMessageW(view->handle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&port));
    // A port arrival is not a volume, so even after 500 ms no refresh may follow.
    ProcessMessagesFor(std::chrono::milliseconds(500));
    EXPECT_EQ(refreshes, 0);
    // Two volume arrivals, as a device with two partitions would send, must yield a single
    // refresh.
    for (int partition = 0; partition < 2; ++partition) {
        ::SendMessageW(view->handle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
    }
    EXPECT_EQ(refreshes, 0); // never inside the broadcast
    // Within 600 ms of the last arrival the burst has settled, and exactly one refresh has run.
    ProcessMessagesFor(std::chrono::milliseconds(600));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(ListView_GetItemCount(control(kListView1)), 3);
    EXPECT_EQ(ItemText(control(kListView2), 3, 1), L"NEW");
}

} // namespace
} // namespace ossaline::win32
