#pragma once

// The controls of the main window as the native view creates them: class, caption, place and style.
// Places are in pixels at 96 dots per inch, relative to the window's client area, as the Qt view's form
// description has them (a control inside a frame is placed from the frame's corner).

#include <windows.h>

#include <span>

namespace ossaline::win32 {

// Control identifiers, in the keyboard's order; they stay clear of IDOK and IDCANCEL, which the dialog
// keys send to the window.
enum ControlId : int {
    kListView1 = 101,
    kPushButton1,
    kPushButton2,
    kPushButton15,
    kPushButton16,
    kPushButton17,
    kPushButton4,
    kPushButton5,
    kPushButton6,
    kPushButton7,
    kListView2,
    kText1,
    kPushButton9,
    kOption4,
    kOption3,
    kVerifyCopies,
    kLabel1,
    kFrame1,
    kFrame2,
};

enum class ControlKind { List, PushButton, Option, Check, Text, Frame, Label };

struct ControlLayout {
    ControlId id;
    ControlKind kind;
    const wchar_t* caption; // for a list, its name to accessibility tools
    int x, y, width, height;
    bool tabStop;
};

// Every control, in creation order: the keyboard's order first, then the summary and the frames, which take
// no focus; the frames come last, beneath the controls drawn over them.
std::span<const ControlLayout> Form1Controls();

inline constexpr int kClientWidth = 1064;
// One row taller than the form description's 381: "Verify Copies" sits under the destination frame.
inline constexpr int kClientHeight = 405;

// The list columns: captions and widths in pixels.
struct ColumnSpec {
    const wchar_t* caption;
    int width;
};
std::span<const ColumnSpec> ColumnsOf(ControlId list);

inline constexpr const wchar_t* kListToolTip = L"Double-click item to remove it.";
inline constexpr const wchar_t* kVerifyCopiesToolTip =
    L"Read back each file copied once it is on the target drive, and compare it with the source.";

} // namespace ossaline::win32
