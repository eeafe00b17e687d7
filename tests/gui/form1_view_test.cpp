// The view's binding to the window model: the controls, their places and order, and events both ways.

#include "app/form1.h"
#include "app/settings.h"
#include "base/text.h"
#include "gui/form1_view.h"
#include "gui/qt_user_interface.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/posix_file_system.h"
#include "ui_form1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <stdlib.h>

namespace ossaline::gui {
namespace {

// Makes a uniquely named folder under the system temporary directory for one test, and deletes it
// with everything in it when the object is destroyed.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ossaline-gui-XXXXXX").string();
        // mkdtemp replaces the six X's inside pattern's own buffer, so on success pattern names
        // the created folder; the throw arm of the conditional makes a failure abort construction
        // of the whole fixture.
        path_ = mkdtemp(pattern.data()) ? pattern : throw std::runtime_error("mkdtemp failed");
    }
    ~TemporaryFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Creates the named subfolder and any missing parents on each call, so asking twice for one
    // name gives the same folder; the path comes back as text for the fake drives and environment.
    std::string operator/(const std::string& name) const {
        std::filesystem::create_directories(path_ / name);
        return (path_ / name).string();
    }

private:
    std::filesystem::path path_;
};

// Builds a fake drive whose medium is a real folder, with fixed sizes: 1ull << 30 (1073741824)
// bytes free out of 1ull << 31 (2147483648) in total, the same for every drive.
fake::FakeDrive drive(std::string root, int type, std::string label, std::string medium) {
    fake::FakeDrive drive;
    drive.root = std::move(root);
    drive.type = type;
    drive.label = std::move(label);
    drive.medium = std::move(medium);
    drive.availableBytes = 1ull << 30;
    drive.totalBytes = 1ull << 31;
    return drive;
}

// A fixed C:\ and the sticks E:\ and F:\ (whose label holds a terminal escape), loaded and shown.
class Form1ViewTest : public ::testing::Test {
protected:
    Form1ViewTest() {
        // Each drive's medium is its own subfolder of the temporary folder (c, e and f), so files
        // written to one drive never show up on another.
        fake.drives.drives = {drive("C:\\", DriveType::Fixed, "SYSTEM", folder / "c"),
                              drive("E:\\", DriveType::Removable, "STICK A", folder / "e"),
                              drive("F:\\", DriveType::Removable, "STICK\033[7mB", folder / "f")};
        fake.environment.program = folder / "program";
        fake.environment.variables["TEMP"] = folder / "temp";
        // The view becomes the observer before Form_Load runs, so whatever the load reports
        // reaches the view and its lists start filled.
        form.setObserver(&view);
        form.Form_Load();
        view.show();
    }

    // Maps a list id to its widget: Sources to ListView1, and any other id to ListView2.
    QTreeWidget& widget(ListId id) { return id == ListId::Sources ? *view.ui().ListView1 : *view.ui().ListView2; }
    // Gives the row's rectangle in viewport coordinates, which is where QTest mouse clicks on the
    // list must be aimed.
    QRect rowRect(ListId id, int index) { return widget(id).visualItemRect(widget(id).topLevelItem(index)); }

    // Members are built in declaration order and torn down in reverse. The folder and host exist
    // before fake uses them, fake exists before form takes its platform, and form exists before
    // the view binds to it; reordering them would hand a member an unbuilt neighbour.
    TemporaryFolder folder;
    PosixFileSystem host;
    fake::FakePlatform fake{host, PathFlavour::Windows};
    Form1 form{fake.platform};
    Form1View view{form};
};

// Converts twips to pixels at 15 twips per pixel, rounding to nearest: 3310 twips is 220.67, so
// 221 pixels, and 405 twips is exactly 27.
int pixels(int twips) {
    return static_cast<int>(std::lround(twips / 15.0));
}

TEST_F(Form1ViewTest, ControlsStandWhereTheTableSaysWithTheirCaptions) {
    struct Control {
        const char* name;
        const char* caption;
        int left, top, width, height; // twips, in the containing control
    };
    // Each entry gives a control's object name, its caption (null where none is checked) and its
    // place in twips relative to its parent; controls inside frames are placed relative to the
    // frame.
    const Control controls[] = {
        {"ListView1", nullptr, 120, 120, 7800, 3100},
        {"PushButton1", "Refresh List", 120, 3310, 3840, 405},
        {"PushButton2", "Clear List", 4080, 3310, 3840, 405},
        {"PushButton15", "Check All", 120, 3820, 3840, 405},
        {"PushButton16", "Uncheck All", 4080, 3820, 3840, 405},
        {"Frame1", "Summary", 120, 4260, 7800, 790},
        {"Label1", nullptr, 240, 255, 7290, 495}, // as tall as the frame allows, for a wrapped summary
        {"PushButton17", "Start Joining", 120, 5190, 7800, 405},
        {"ListView2", nullptr, 8040, 120, 7800, 3100},
        {"PushButton4", "Refresh List", 8040, 3310, 3840, 405},
        {"PushButton5", "Clear List", 12000, 3310, 3840, 405},
        {"Frame2", "Save To This Folder On ", 8040, 3780, 7800, 1815},
        {"Option4", "Root Folder", 240, 270, 3615, 255},
        {"Option3", "This Subfolder", 240, 600, 3615, 255},
        {"Frame5", nullptr, 480, 810, 6840, 810},
        {"Text1", nullptr, 240, 300, 5670, 345},
        {"PushButton9", "...", 6000, 300, 600, 345},
        {"VerifyCopies", "Verify Copies", 8280, 5700, 3615, 255}, // under Frame2, in line with its options
        {"PushButton6", "Check All", 8040, 7005, 3840, 405},
        {"PushButton7", "Uncheck All", 12000, 7005, 3840, 405},
    };
    for (const auto& control : controls) {
        SCOPED_TRACE(control.name);
        auto* found = view.findChild<QWidget*>(QString::fromLatin1(control.name));
        ASSERT_NE(found, nullptr);
        // Geometry is in the parent's coordinates; for PushButton1 the expected rectangle is
        // QRect(8, 221, 256, 27).
        EXPECT_EQ(found->geometry(),
                  QRect(pixels(control.left), pixels(control.top), pixels(control.width), pixels(control.height)));
        // Only Frame5 follows the options; nothing else is ever disabled by itself.
        if (QLatin1String(control.name) != QLatin1String("Frame5")) {
            // WA_ForceDisabled marks a widget disabled in its own right rather than through a
            // disabled parent, so this catches any control switched off directly.
            EXPECT_FALSE(found->testAttribute(Qt::WA_ForceDisabled));
        }
        if (!control.caption) {
            continue;
        }
        // A captioned control that isn't a button is taken to be a frame, whose caption is its
        // group box title.
        if (auto* button = qobject_cast<QAbstractButton*>(found)) {
            EXPECT_EQ(button->text(), QString::fromLatin1(control.caption));
        } else {
            EXPECT_EQ(qobject_cast<QGroupBox*>(found)->title(), QString::fromLatin1(control.caption));
        }
    }
    // Controls inside frames.
    EXPECT_EQ(view.ui().Label1->parentWidget(), view.ui().Frame1);
    EXPECT_EQ(view.ui().Option4->parentWidget(), view.ui().Frame2);
    EXPECT_EQ(view.ui().Frame5->parentWidget(), view.ui().Frame2);
    EXPECT_EQ(view.ui().Text1->parentWidget(), view.ui().Frame5);
    EXPECT_EQ(view.ui().PushButton9->parentWidget(), view.ui().Frame5);
    // VerifyCopies starts at 380 pixels and is 17 pixels high, so its bottom row is 396, inside
    // the 405-pixel window.
    EXPECT_LE(view.ui().VerifyCopies->geometry().bottom(), view.height()) << "the window's added row holds it";
    // Check All / Uncheck All of the targets lie below the client area, yet are there.
    EXPECT_GE(view.ui().PushButton6->y(), view.height());
    EXPECT_TRUE(view.ui().PushButton6->isVisibleTo(&view));
}

TEST_F(Form1ViewTest, ListsHaveTheirColumnsTooltipAndSelectionMode) {
    struct Column {
        QTreeWidget* list;
        int column;
        const char* caption;
        int widthTwips;
    };
    const Column columns[] = {
        {view.ui().ListView1, 0, "Drives To Join Together", 2500},
        {view.ui().ListView1, 1, "Drive Label", 2900},
        {view.ui().ListView1, 2, "Status", 2000},
        {view.ui().ListView2, 0, "USB or Hard Drives To Save To...", 3500},
        {view.ui().ListView2, 1, "Drive Label", 2300},
        {view.ui().ListView2, 2, "Status", 1800},
    };
    for (const auto& column : columns) {
        SCOPED_TRACE(column.caption);
        EXPECT_EQ(column.list->columnCount(), 3);
        EXPECT_EQ(column.list->headerItem()->text(column.column), QString::fromLatin1(column.caption));
        // Widths are compared in pixels, so 2500 twips must give 167.
        EXPECT_EQ(column.list->columnWidth(column.column), pixels(column.widthTwips));
        EXPECT_EQ(column.list->toolTip(), QStringLiteral("Double-click item to remove it."));
    }
    // The sources take one row at a time, while the targets allow several, which the Ctrl-click
    // test below relies on.
    EXPECT_EQ(view.ui().ListView1->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view.ui().ListView2->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(Form1ViewTest, WindowIsFixedAtItsClientSizeWithTheDesignFonts) {
    // With minimum and maximum equal to 1064 by 405, the resize further down must leave the size
    // unchanged.
    EXPECT_EQ(view.size(), QSize(1064, 405));
    EXPECT_FALSE(view.windowIcon().isNull());
    EXPECT_EQ(view.minimumSize(), QSize(1064, 405));
    EXPECT_EQ(view.maximumSize(), QSize(1064, 405));
    EXPECT_TRUE(view.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(view.windowFlags() & Qt::WindowMaximizeButtonHint);
    view.resize(1200, 500);
    EXPECT_EQ(view.size(), QSize(1064, 405));

    EXPECT_EQ(view.font().family(), QStringLiteral("Arial"));
    EXPECT_TRUE(view.font().bold());
    EXPECT_EQ(view.font().pointSizeF(), 9.0);
    EXPECT_EQ(view.ui().ListView2->font().pointSizeF(), 9.0);
    for (auto* button : view.findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        // Every push button of the form uses 11.25-point bold, larger than the window's 9 points.
        EXPECT_EQ(button->font().pointSizeF(), 11.25);
        EXPECT_TRUE(button->font().bold());
    }
    EXPECT_EQ(view.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(view.ui().Label1->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(Form1ViewTest, TabVisitsTheControlsInTheDesignedOrder) {
    const QStringList expected = {"ListView1",    "PushButton1",  "PushButton2", "PushButton15",
                                  "PushButton16", "PushButton17", "PushButton4", "PushButton5",
                                  "PushButton6",  "PushButton7",  "ListView2",   "Text1",
                                  "PushButton9",  "Option4",      "Option3",     "VerifyCopies"};
    // Walks the focus chain once, from ListView1 until it wraps back to it. Only the named
    // controls are kept, so inner widgets such as viewports and frames don't disturb the
    // comparison.
    QStringList visited;
    QWidget* widget = view.ui().ListView1;
    do {
        if (expected.contains(widget->objectName())) {
            visited.append(widget->objectName());
        }
        widget = widget->nextInFocusChain();
    } while (widget != view.ui().ListView1);
    EXPECT_EQ(visited, expected);

    // Tab passes over the two buttons below the window's edge.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.ui().PushButton5->setFocus();
    // PushButton6 and PushButton7 follow PushButton5 in the chain, yet Tab from PushButton5 must
    // land on ListView2.
    QTest::keyClick(view.ui().PushButton5, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view.ui().ListView2);

    // Option3 and Option4 share one exclusive button group, so checking one clears the other.
    auto* group = view.ui().Option3->group();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group, view.ui().Option4->group());
    EXPECT_TRUE(group->exclusive());
}

TEST_F(Form1ViewTest, RowsAndTicksOfTheModelAreShownAndATickInTheWidgetReachesTheModel) {
    QTreeWidget& sources = widget(ListId::Sources);
    ASSERT_EQ(sources.topLevelItemCount(), static_cast<int>(form.ListView1.count()));
    ASSERT_GE(sources.topLevelItemCount(), 2);
    // The second source's label holds an escape byte. It is shown in quoted form, with the byte
    // written out as \033, so the raw byte never reaches the widget.
    EXPECT_EQ(sources.topLevelItem(1)->text(1), QStringLiteral("'STICK'$'\\033''[7mB'"));
    // Widget rows are zero-based and match rows() by index, while at() and currentRow() count from
    // 1: at(1) is widget row 0.
    for (int index = 0; index < sources.topLevelItemCount(); ++index) {
        const DriveRow& row = form.ListView1.rows()[static_cast<std::size_t>(index)];
        EXPECT_EQ(sources.topLevelItem(index)->text(0).toStdString(), row.root);
        EXPECT_EQ(sources.topLevelItem(index)->text(1).toStdString(), QuoteControlCharacters(row.label));
        EXPECT_EQ(sources.topLevelItem(index)->checkState(0) == Qt::Checked, row.ticked);
    }

    // Widget to model: clicking the tick box of the first source.
    const bool wasTicked = form.ListView1.at(1).ticked;
    const QRect first = rowRect(ListId::Sources, 0);
    // Ten pixels in from the left of row 0, at its vertical centre, lands on the first column's
    // check box, so the model's at(1) must flip.
    QTest::mouseClick(sources.viewport(), Qt::LeftButton, {}, QPoint(first.left() + 10, first.center().y()));
    EXPECT_EQ(form.ListView1.at(1).ticked, !wasTicked);
    EXPECT_EQ(sources.topLevelItem(0)->checkState(0) == Qt::Checked, !wasTicked);

    // Model to widget: "Uncheck All" and "Check All" of the sources.
    view.ui().PushButton16->click();
    for (int index = 0; index < sources.topLevelItemCount(); ++index) {
        EXPECT_EQ(sources.topLevelItem(index)->checkState(0), Qt::Unchecked);
    }
    view.ui().PushButton15->click();
    for (int index = 0; index < sources.topLevelItemCount(); ++index) {
        EXPECT_EQ(sources.topLevelItem(index)->checkState(0), Qt::Checked);
    }
}

TEST_F(Form1ViewTest, ModelStateReachesTheOtherControls) {
    form.Option3 = false;
    form.Option4 = false; // neither: an exclusive group must still show both off
    form.Frame5Enabled = false;
    form.Text1 = "Photos\\";
    form.Label1 = "Save E:\\ to C:\\Photos\\";
    form.Frame2Caption = "Save To This Folder On C:\\";
    form.Caption = "Ossaline Software";
    // formChanged makes the view read all of the model's state at once, so the fields set above
    // only show after it.
    view.formChanged();
    EXPECT_FALSE(view.ui().Option3->isChecked());
    EXPECT_FALSE(view.ui().Option4->isChecked());
    EXPECT_FALSE(view.ui().Frame5->isEnabled());
    // Text1 is not disabled by itself; it follows its parent Frame5.
    EXPECT_FALSE(view.ui().Text1->isEnabled());
    EXPECT_EQ(view.ui().Text1->text(), QStringLiteral("Photos\\"));
    EXPECT_EQ(view.ui().Label1->text(), QStringLiteral("Save E:\\ to C:\\Photos\\"));
    EXPECT_EQ(view.ui().Frame2->title(), QStringLiteral("Save To This Folder On C:\\"));
    // The frame's accessible description repeats its title, so the drive it names is read out too.
    EXPECT_EQ(view.ui().Frame2->accessibleDescription(), view.ui().Frame2->title());
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Ossaline Software"));

    EXPECT_FALSE(view.ui().VerifyCopies->isChecked());

    form.Option3 = true;
    form.Frame5Enabled = true;
    form.VerifyCopies = true;
    view.formChanged();
    EXPECT_TRUE(view.ui().Option3->isChecked());
    EXPECT_TRUE(view.ui().VerifyCopies->isChecked());
    // Re-enabling Frame5 brings back its children, the browse button included.
    EXPECT_TRUE(view.ui().PushButton9->isEnabled());

    // The pointer is window-wide; the hand without a picture is the arrow.
    const std::pair<Pointer, Qt::CursorShape> pointers[] = {
        {Pointer::Busy, Qt::WaitCursor}, {Pointer::Hand, Qt::ArrowCursor}, {Pointer::Default, Qt::ArrowCursor}};
    // The shape is also checked on ListView2's viewport, because a viewport carries its own cursor
    // and could otherwise keep the arrow under a busy window.
    for (const auto& [pointer, shape] : pointers) {
        form.MousePointer = pointer;
        view.formChanged();
        EXPECT_EQ(view.cursor().shape(), shape);
        EXPECT_EQ(view.ui().ListView2->viewport()->cursor().shape(), shape);
    }

    // The skin's button-face backgrounds reach the window, frames and options, but not Label1.
    form.ButtonFaceBackground = true;
    view.formChanged();
    // The face colour comes from the application palette's Button role, so it follows the desktop
    // theme.
    const QColor face = QApplication::palette().color(QPalette::Button);
    for (QWidget* surface : {static_cast<QWidget*>(&view), static_cast<QWidget*>(view.ui().Frame2),
                             static_cast<QWidget*>(view.ui().Option3), static_cast<QWidget*>(view.ui().VerifyCopies)}) {
        EXPECT_EQ(surface->palette().color(QPalette::Window), face) << surface->objectName().toStdString();
    }
    EXPECT_EQ(view.ui().Label1->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(Form1ViewTest, OptionClicksAndTypingReachTheModelWithoutMovingTheTextCursor) {
    // The click must set Option3 in the model, clear Option4 and, through Frame5, enable Text1.
    QTest::mouseClick(view.ui().Option3, Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_TRUE(form.Option3);
    EXPECT_FALSE(form.Option4);
    EXPECT_TRUE(view.ui().Text1->isEnabled());

    view.ui().Text1->setFocus();
    view.ui().Text1->clear();
    // The widget and the model are emptied together, so typing starts from nothing in both.
    form.setText1("");
    QTest::keyClicks(view.ui().Text1, "Phots");
    EXPECT_EQ(form.Text1, "Phots");
    // With the cursor after "Phot", typing "o" gives "Photos" and leaves the cursor at 5. Had the
    // model's echo rewritten the field, the cursor would sit at the end, at 6.
    view.ui().Text1->setCursorPosition(4);
    QTest::keyClicks(view.ui().Text1, "o");
    EXPECT_EQ(form.Text1, "Photos");
    EXPECT_EQ(view.ui().Text1->cursorPosition(), 5);

    // Choosing the root folder clears Option3 and disables Text1 through Frame5.
    QTest::mouseClick(view.ui().Option4, Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_TRUE(form.Option4);
    EXPECT_FALSE(form.Option3);
    EXPECT_FALSE(view.ui().Text1->isEnabled());

    // "Verify Copies" is stored at each click.
    const bool verify = form.VerifyCopies;
    QTest::mouseClick(view.ui().VerifyCopies, Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_EQ(form.VerifyCopies, !verify);
    // The click also writes the setting, as BoolSettingText of the new value, under
    // SettingKey::VerifyCopies; the second click restores the starting value.
    EXPECT_EQ(fake.settings.values[SettingKey::VerifyCopies], BoolSettingText(!verify));
    QTest::mouseClick(view.ui().VerifyCopies, Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_EQ(form.VerifyCopies, verify);
    EXPECT_EQ(view.ui().VerifyCopies->isChecked(), verify);
}

TEST_F(Form1ViewTest, DeleteKeyAndDoubleClickRemoveTheCurrentRow) {
    struct Case {
        const char* name;
        ListId list;
        bool doubleClick;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"Delete on the sources", ListId::Sources, false, Qt::NoModifier},
        {"Shift+Delete on the sources", ListId::Sources, false, Qt::ShiftModifier},
        {"Ctrl+Delete on the targets", ListId::Targets, false, Qt::ControlModifier},
        {"double click on the sources", ListId::Sources, true, Qt::NoModifier},
        {"double click on the targets", ListId::Targets, true, Qt::NoModifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists are refreshed before each case, so the row removed by the previous case is
        // back and every case starts from full lists.
        form.PushButton1_Click();
        form.PushButton4_Click();
        QTreeWidget& list = widget(c.list);
        const std::size_t before = form.list(c.list).count();
        ASSERT_GE(before, 2u);
        // Model row 2 is widget row 1, the row clicked below; its root identifies the row that
        // must disappear.
        const std::string second = form.list(c.list).at(2).root;
        const QPoint onText = rowRect(c.list, 1).center();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, onText);
        // The click makes the clicked row current, counted from 1.
        ASSERT_EQ(form.list(c.list).currentRow(), std::optional<std::size_t>(2));
        if (c.doubleClick) {
            QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, onText);
        } else {
            // Delete removes the current row with no modifier, with Shift and with Ctrl alike.
            QTest::keyClick(&list, Qt::Key_Delete, c.modifiers);
        }
        ASSERT_EQ(form.list(c.list).count(), before - 1);
        EXPECT_EQ(list.topLevelItemCount(), static_cast<int>(before - 1));
        // No remaining row may carry the clicked root, so the removed row is the current one and
        // not just any row.
        for (const auto& row : form.list(c.list).rows()) {
            EXPECT_NE(row.root, second);
        }
    }

    // Other keys remove nothing.
    form.PushButton1_Click();
    QTest::mouseClick(widget(ListId::Sources).viewport(), Qt::LeftButton, {}, rowRect(ListId::Sources, 0).center());
    const std::size_t before = form.ListView1.count();
    // Backspace is not a removal key, so the count must stay the same.
    QTest::keyClick(view.ui().ListView1, Qt::Key_Backspace);
    EXPECT_EQ(form.ListView1.count(), before);
}

TEST_F(Form1ViewTest, CtrlClickSelectsSeveralTargetsAndTheClickedOneIsCurrent) {
    QTreeWidget& targets = widget(ListId::Targets);
    ASSERT_GE(targets.topLevelItemCount(), 3);
    QTest::mouseClick(targets.viewport(), Qt::LeftButton, {}, rowRect(ListId::Targets, 0).center());
    // Widget rows 0 and 2 are model rows 1 and 3. Ctrl keeps row 1 selected while adding row 3,
    // and the last click decides the current row.
    QTest::mouseClick(targets.viewport(), Qt::LeftButton, Qt::ControlModifier, rowRect(ListId::Targets, 2).center());
    EXPECT_TRUE(form.ListView2.at(1).selected);
    EXPECT_FALSE(form.ListView2.at(2).selected);
    EXPECT_TRUE(form.ListView2.at(3).selected);
    EXPECT_EQ(form.ListView2.currentRow(), std::optional<std::size_t>(3));
}

TEST_F(Form1ViewTest, PointerIsTheHandOverButtonsAndTheArrowOverListsAndFrames) {
    QtUserInterface ui;
    // The hand picture is loaded from the resource folder and handed to the view, so the hand
    // appears as a bitmap cursor rather than the arrow.
    ui.loadPointerPicture(OSSALINE_RESOURCES_DIR "/HAND-M.CUR");
    view.setHandCursor(*ui.pointerPicture());

    struct Move {
        QWidget* over;
        Pointer expected;
    };
    // Order matters here: Option3 comes after PushButton17 and leaves the pointer alone, so the
    // Hand expected over Option3 is the one left by the previous move.
    const Move moves[] = {
        {view.ui().PushButton15, Pointer::Hand},
        {view.ui().ListView1->viewport(), Pointer::Default},
        {view.ui().PushButton9, Pointer::Hand},
        {view.ui().Frame2, Pointer::Default},
        {view.ui().PushButton17, Pointer::Hand},
        {view.ui().Option3, Pointer::Hand}, // options leave it alone
        {&view, Pointer::Default},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.over->objectName().toStdString());
        // A synthetic move at local point (3, 3), with the matching global position, is sent
        // straight to the widget without moving the real mouse.
        QMouseEvent event(QEvent::MouseMove, QPointF(3, 3), move.over->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(move.over, &event);
        EXPECT_EQ(form.MousePointer, move.expected);
        // The pointer is window-wide, so PushButton1's cursor shows it whichever control was moved
        // over.
        const QCursor shown = view.ui().PushButton1->cursor();
        if (move.expected == Pointer::Hand) {
            EXPECT_EQ(shown.shape(), Qt::BitmapCursor);
            // The loaded hand cursor puts its hot spot at (6, 0).
            EXPECT_EQ(shown.hotSpot(), QPoint(6, 0));
        } else {
            EXPECT_EQ(shown.shape(), Qt::ArrowCursor);
        }
    }
    // The text box gets its own shape back with the default pointer.
    EXPECT_EQ(view.ui().Text1->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(Form1ViewTest, EnterPressesTheFocusedButtonAndEveryControlHasAnAccessibleName) {
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.ui().PushButton16->setFocus();
    // Return on a focused button presses it; Key_Enter, the keypad key, is checked the same way
    // below.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(form.ListView1.tickedRoots().empty()) << "Uncheck All was pressed";
    view.ui().PushButton15->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    EXPECT_EQ(form.ListView1.tickedRoots().size(), 2u) << "Check All was pressed";

    EXPECT_EQ(view.ui().PushButton1->accessibleName(), QStringLiteral("Refresh source list"));
    EXPECT_EQ(view.ui().PushButton9->accessibleName(), QStringLiteral("Browse for subfolder"));
    // VerifyCopies is not in this list; every other control of the layout table must have a
    // non-empty accessible name.
    for (const char* name : {"ListView1", "PushButton1", "PushButton2", "PushButton15", "PushButton16", "Frame1",
                             "Label1", "PushButton17", "ListView2", "PushButton4", "PushButton5", "Frame2", "Option4",
                             "Option3", "Frame5", "Text1", "PushButton9", "PushButton6", "PushButton7"}) {
        auto* control = view.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_FALSE(control->accessibleName().isEmpty()) << name;
    }
}

// The summary as the model words it for ticked sources and selected targets under one mount folder.
struct SummaryOf {
    // text is the full summary; drives holds each drive's folder (mount, name and a slash), which
    // the view is given alongside the text.
    std::string text;
    std::vector<std::string> drives;
    SummaryOf(const std::string& mount, const std::vector<std::string>& sources,
              const std::vector<std::pair<std::string, std::string>>& targets, const std::string& folder) {
        text = "USB drive(s) ";
        for (const std::string& source : sources) {
            // Comparing addresses finds the last source, so " and " goes only between names. With
            // /media/alice/, HOLIDAY and MY STICK this gives "USB drive(s) /media/alice/HOLIDAY/
            // and /media/alice/MY STICK/".
            text += mount + source + "/" + (&source == &sources.back() ? "" : " and ");
            drives.push_back(mount + source + "/");
        }
        text += " will be saved to ";
        for (const auto& [wording, target] : targets) {
            // Each target adds its wording, its folder and then the subfolder, as in "hard drive
            // /media/alice/BACKUP/Photos".
            text += wording + " " + mount + target + "/" + folder;
            drives.push_back(mount + target + "/");
        }
    }
};

TEST_F(Form1ViewTest, TheSummaryIsShownWholeOverTheLinesOfItsFrame) {
    QLabel& label = *view.ui().Label1;
    const SummaryOf twoByTwo("/media/alice/", {"HOLIDAY", "MY STICK"},
                             {{"hard drive", "BACKUP"}, {"hard drive", "SPARE"}}, "Photos");
    form.Label1 = twoByTwo.text;
    form.Label1Drives = twoByTwo.drives;
    view.formChanged();
    EXPECT_EQ(label.text(), QString::fromStdString(twoByTwo.text));
    EXPECT_EQ(label.font().pointSizeF(), 9.0);
    EXPECT_TRUE(label.wordWrap());
    // Measured with word wrap inside the label's contents, the text must need no more height than
    // the label has.
    EXPECT_LE(label.fontMetrics().boundingRect(label.contentsRect(), Qt::TextWordWrap, label.text()).height(),
              label.contentsRect().height());
}

// Too long for the label: what all drives share gives way first, never a drive's own name nor the words.
TEST_F(Form1ViewTest, AShortenedSummaryStillNamesEveryDriveAndKeepsItsWords) {
    std::vector<std::string> nine, nineLong;
    for (int i = 1; i <= 9; ++i) {
        nine.push_back("WEDDING_CM" + std::to_string(i));          // as long as a FAT label can be
        nineLong.push_back("WEDDING_CAMERA_" + std::to_string(i)); // as long as an ext4 label can be
    }
    // The cases are nine short labels, nine long ones, long labels with a deep subfolder, and five
    // sources with no subfolder; each is too long to show unchanged.
    const SummaryOf cases[] = {
        {"/media/ossaline-tester-with-a-long-name/",
         nine,
         {{"USB drive", "BACKUP"}, {"hard drive", "ARCHIVE"}},
         "Wedding_Day9"},
        {"/media/ossaline-tester-with-a-long-name/",
         nineLong,
         {{"USB drive", "BACKUP"}, {"hard drive", "ARCHIVE"}},
         "Wedding_Day9"},
        {"/media/alice/",
         {"a-very-long-volume-label-for-a-stick-one", "a-very-long-volume-label-for-a-stick-two"},
         {{"hard drive", "a-very-long-volume-label-for-the-disk"}},
         "with/a/deep/subfolder/for/photos"},
        {"/run/media/bob/",
         {"DRIVES", "MORE DRIVES", "EVEN MORE DRIVES", "THE LAST DRIVES", "SPARE DRIVES"},
         {{"USB drive", "BACKUP"}},
         ""},
    };
    QLabel& label = *view.ui().Label1;
    for (const SummaryOf& summary : cases) {
        SCOPED_TRACE(summary.text);
        form.Label1 = summary.text;
        form.Label1Drives = summary.drives;
        view.formChanged();
        const QString shown = label.text();
        for (const std::string& drive : summary.drives) {
            // Whole, or from the word where it parts from the name before it.
            const QString name = QString::fromStdString(drive).section(QLatin1Char('/'), -2);
            // The long names all begin with "WEDDING_", so they may be cut where they part: mid(8)
            // turns "WEDDING_CAMERA_1/" into "CAMERA_1/".
            const QString parted = name.startsWith(QStringLiteral("WEDDING_CAMERA_")) ? name.mid(8) : name;
            // Each drive must follow an ellipsis (U+2026), either with its whole name after a
            // slash or from its parted word.
            EXPECT_TRUE(shown.contains(QChar(0x2026) + QLatin1Char('/') + name) ||
                        (name != parted && shown.contains(QChar(0x2026) + parted)))
                << shown.toStdString();
        }
        EXPECT_FALSE(shown.contains(QStringLiteral("/media/"))) << "the mount folder gives way";
        for (const char* words : {"USB drive(s) ", " and ", " will be saved to ", "drive "}) {
            EXPECT_TRUE(shown.contains(QLatin1String(words))) << words;
        }
        // Shortening must keep every " and ", so no source is dropped.
        EXPECT_EQ(shown.count(QStringLiteral(" and ")),
                  QString::fromStdString(summary.text).count(QStringLiteral(" and ")));
        // The font may shrink to make the text fit, but not below 6 points.
        EXPECT_GE(label.font().pointSizeF(), 6.0);
        const QRect needed = QFontMetrics(label.font()).boundingRect(label.contentsRect(), Qt::TextWordWrap, shown);
        EXPECT_LE(needed.height(), label.contentsRect().height());
        EXPECT_LE(needed.width(), label.contentsRect().width());
        // The tooltip and the accessible description keep the whole, unshortened summary.
        EXPECT_EQ(label.toolTip().toStdString(), summary.text);
        EXPECT_EQ(label.accessibleDescription().toStdString(), summary.text);
    }
}

// The contrast of two colours as the accessibility guidelines compute it: 1 (none) to 21.
double Contrast(const QColor& one, const QColor& other) {
    // Each sRGB channel is made linear, and the three are then weighted into a relative luminance
    // from 0 to 1.
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double a = luminance(one);
    const double b = luminance(other);
    // The brighter luminance plus 0.05 is divided by the darker plus 0.05: white on black gives
    // 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

TEST_F(Form1ViewTest, OnADarkDesktopEveryTextStandsOutFromItsBackground) {
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::Text, QColor(0xff, 0xff, 0xff));
    dark.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    // The dark palette is set application-wide, as a dark desktop theme would be; it is put back
    // at the end so that later tests see the light one.
    QApplication::setPalette(dark);
    for (const bool skinned : {false, true}) {
        SCOPED_TRACE(skinned ? "skinned" : "plain");
        form.ButtonFaceBackground = skinned;
        view.formChanged();
        for (QWidget* widget : {static_cast<QWidget*>(&view), static_cast<QWidget*>(view.ui().Frame1),
                                static_cast<QWidget*>(view.ui().Frame2), static_cast<QWidget*>(view.ui().Frame5),
                                static_cast<QWidget*>(view.ui().Option3), static_cast<QWidget*>(view.ui().Label1)}) {
            const QPalette& colours = widget->palette();
            EXPECT_GE(Contrast(colours.color(QPalette::Window), colours.color(QPalette::WindowText)), 7.0)
                << widget->objectName().toStdString();
        }
        // On a dark desktop the plain window takes the palette's Base colour instead of white, and
        // the skinned one takes its Button colour.
        EXPECT_EQ(view.palette().color(QPalette::Window), dark.color(skinned ? QPalette::Button : QPalette::Base));
    }
    QApplication::setPalette(light);
    form.ButtonFaceBackground = false;
    view.formChanged();
    EXPECT_EQ(view.palette().color(QPalette::Window), QColor(Qt::white)) << "white again on a light desktop";
    // Label1's text follows the palette's Text colour.
    EXPECT_EQ(view.ui().Label1->palette().color(QPalette::WindowText), light.color(QPalette::Text));
}

TEST_F(Form1ViewTest, TypingTheSubfolderUpdatesTheSummaryAtEachKey) {
    // With the subfolder option chosen and the targets refreshed, the summary ends in the selected
    // target plus the typed subfolder.
    view.ui().Option3->click();
    view.ui().PushButton4->click();
    // Widget row 0 of the targets is C:\, worded as a hard drive.
    QTest::mouseClick(widget(ListId::Targets).viewport(), Qt::LeftButton, {}, rowRect(ListId::Targets, 0).center());
    view.ui().Text1->setFocus();
    view.ui().Text1->clear();
    form.setText1("");
    for (const QString& typed : {QStringLiteral("P"), QStringLiteral("Ph")}) {
        // One key is typed per pass, the last character of typed. After two keys the field holds
        // "Ph", and the summary must end in "hard drive C:\Ph".
        QTest::keyClick(view.ui().Text1, typed.back().toLatin1());
        EXPECT_TRUE(view.ui().Label1->text().endsWith(QStringLiteral("hard drive C:\\") + typed))
            << view.ui().Label1->text().toStdString();
    }
    // Selecting another target by keyboard.
    QTest::keyClick(view.ui().ListView2, Qt::Key_Down);
    EXPECT_TRUE(view.ui().Label1->text().endsWith(QStringLiteral("USB drive E:\\Ph")))
        << view.ui().Label1->text().toStdString();
    EXPECT_EQ(view.ui().Frame2->title(), QStringLiteral("Save To This Folder On E:\\"));
}

} // namespace
} // namespace ossaline::gui
