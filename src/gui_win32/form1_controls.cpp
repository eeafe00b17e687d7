/*
 * Holds the main window's control table and the two lists' column specifications as constant
 * arrays, handed out as spans over them. Places are given in unscaled pixels and some are worked
 * out from a frame's corner, as the layout header describes. Nothing here is created; the window
 * reads these when it makes its controls and columns.
 */
#include "gui_win32/form1_controls.h"

namespace ossaline::win32 {

namespace {

// Frame2 and Frame5 (the borderless row under "This Subfolder") place their contents from their corners.
constexpr int kFrame2X = 536, kFrame2Y = 252;
// Frame5 is offset 32 right and 54 down from Frame2, so Text1 lands at (536+32+16, 252+54+20) =
// (584, 326).
constexpr int kFrame5X = kFrame2X + 32, kFrame5Y = kFrame2Y + 54;

// Of the two options only Root Folder takes a tab stop; the window gives it WS_GROUP, so the pair
// forms one group reached by a single tab. "Verify Copies" sits at y 252+128 = 380, ending at 397,
// inside the client height of 405. Label1 is placed from Frame1's corner at (8, 284).
constexpr ControlLayout kControls[] = {
    {kListView1, ControlKind::List, L"Source drives", 8, 8, 520, 207, true},
    {kPushButton1, ControlKind::PushButton, L"Refresh List", 8, 221, 256, 27, true},
    {kPushButton2, ControlKind::PushButton, L"Clear List", 272, 221, 256, 27, true},
    {kPushButton15, ControlKind::PushButton, L"Check All", 8, 255, 256, 27, true},
    {kPushButton16, ControlKind::PushButton, L"Uncheck All", 272, 255, 256, 27, true},
    {kPushButton17, ControlKind::PushButton, L"Start Joining", 8, 346, 520, 27, true},
    {kPushButton4, ControlKind::PushButton, L"Refresh List", 536, 221, 256, 27, true},
    {kPushButton5, ControlKind::PushButton, L"Clear List", 800, 221, 256, 27, true},
    // These two sit below the window's edge: the keyboard must not wander onto what it cannot show.
    {kPushButton6, ControlKind::PushButton, L"Check All", 536, 467, 256, 27, false},
    {kPushButton7, ControlKind::PushButton, L"Uncheck All", 800, 467, 256, 27, false},
    {kListView2, ControlKind::List, L"Target drives", 536, 8, 520, 207, true},
    {kText1, ControlKind::Text, L"", kFrame5X + 16, kFrame5Y + 20, 378, 23, true},
    {kPushButton9, ControlKind::PushButton, L"...", kFrame5X + 400, kFrame5Y + 20, 40, 23, true},
    {kOption4, ControlKind::Option, L"Root Folder", kFrame2X + 16, kFrame2Y + 18, 241, 17, true},
    {kOption3, ControlKind::Option, L"This Subfolder", kFrame2X + 16, kFrame2Y + 40, 241, 17, false},
    // Under the destination frame, in line with its options.
    {kVerifyCopies, ControlKind::Check, L"Verify Copies", kFrame2X + 16, kFrame2Y + 128, 241, 17, true},
    {kLabel1, ControlKind::Label, L"", 8 + 16, 284 + 17, 486, 33, false},
    {kFrame1, ControlKind::Frame, L"Summary", 8, 284, 520, 53, false},
    {kFrame2, ControlKind::Frame, L"Save To This Folder On ", kFrame2X, kFrame2Y, 520, 121, false},
};

// Source columns add up to 167+193+133 = 493 pixels and target columns to 233+153+120 = 506, both
// inside the lists' width of 520.
constexpr ColumnSpec kSourceColumns[] = {{L"Drives To Join Together", 167}, {L"Drive Label", 193}, {L"Status", 133}};
constexpr ColumnSpec kTargetColumns[] = {
    {L"USB or Hard Drives To Save To...", 233}, {L"Drive Label", 153}, {L"Status", 120}};

} // namespace

// The spans point into static constexpr arrays, so they stay valid for the whole run.
std::span<const ControlLayout> Form1Controls() {
    return kControls;
}

// Any identifier other than kListView1 gets the target columns.
std::span<const ColumnSpec> ColumnsOf(ControlId list) {
    return list == kListView1 ? std::span<const ColumnSpec>(kSourceColumns)
                              : std::span<const ColumnSpec>(kTargetColumns);
}

} // namespace ossaline::win32
