#include "drives/drives.h"
#include "support/form_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace ossaline {
namespace {

class ListCommands : public testing::FormFixture {
protected:
    // Only the removable drives go into the source list, so sources start with two rows (E:\, F:\)
    // and targets with three (C:\, E:\, F:\). The table cases below rely on these counts.
    void SetUp() override {
        addDrive("C:\\", DriveType::Fixed, "SYSTEM");
        addDrive("E:\\", DriveType::Removable, "PHOTOS");
        addDrive("F:\\", DriveType::Removable, "MUSIC");
        form.Option4 = true;
        form.ListDrives1();
        form.ListDrives2();
    }
    // The summary marks itself so a test can see whether it was recomputed.
    void markSummary() { form.Label1 = "stale"; }
    bool summaryRecomputed() const { return form.Label1 != "stale"; }
};

TEST_F(ListCommands, RowRemovalFamily) {
    // Each case picks a list and a gesture, and keyCode matters only when doubleClick is false.
    // rowsLeft is the expected count afterwards: one less than at the start (1 of 2 sources, 2 of
    // 3 targets) when a row is removed, otherwise unchanged.
    struct Case {
        std::string name;
        ListId list;
        bool doubleClick; // else Delete key
        int keyCode;
        bool busy;
        bool emptyList;
        bool currentRow;
        std::size_t rowsLeft;
        bool summary;
    };
    // Only double-click and key code 46 (the Delete cases) remove a row, and only when the pointer
    // is not busy and a row is current; these are also the only cases that recompute the summary.
    // Backspace, Enter, a busy pointer and no current row leave both the list and Label1 alone,
    // and the emptied list stays at 0 rows.
    const std::vector<Case> cases = {
        {"sources double-click", ListId::Sources, true, 0, false, false, true, 1, true},
        {"targets double-click", ListId::Targets, true, 0, false, false, true, 2, true},
        {"sources Delete", ListId::Sources, false, 46, false, false, true, 1, true},
        {"targets Delete", ListId::Targets, false, 46, false, false, true, 2, true},
        {"sources Backspace", ListId::Sources, false, 8, false, false, true, 2, false},
        {"targets Enter", ListId::Targets, false, 13, false, false, true, 3, false},
        {"busy double-click", ListId::Sources, true, 0, true, false, true, 2, false},
        {"busy Delete", ListId::Targets, false, 46, true, false, true, 3, false},
        {"no current row", ListId::Sources, true, 0, false, false, false, 2, false},
        {"empty list", ListId::Targets, false, 46, false, true, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists are refilled for each case, so a row removed by an earlier case comes back.
        form.ListDrives1();
        form.ListDrives2();
        DriveList& list = form.list(c.list);
        // The list is cleared after the refill, so firstBefore below stays empty and the removal
        // check is skipped.
        if (c.emptyList) {
            list.clear();
        }
        // Row 1 is made both selected and current. Rows are numbered from 1 here, while the
        // selection vector is 0-based.
        if (c.currentRow) {
            std::vector<bool> selected(list.count(), false);
            selected[0] = true;
            form.userSelects(c.list, selected, 1);
        }
        // The pointer is set in every case, so a busy case can't leak into the next one.
        form.MousePointer = c.busy ? Pointer::Busy : Pointer::Default;
        const std::size_t rowsBefore = list.count();
        const std::string firstBefore = rowsBefore ? list.at(1).root : "";
        markSummary();
        if (c.list == ListId::Sources) {
            c.doubleClick ? form.ListView1_DblClick() : form.ListView1_KeyDown(c.keyCode);
        } else {
            c.doubleClick ? form.ListView2_DblClick() : form.ListView2_KeyDown(c.keyCode);
        }
        EXPECT_EQ(list.count(), c.rowsLeft);
        EXPECT_EQ(summaryRecomputed(), c.summary);
        // A removal must take the current row, row 1, so the new row 1 has a different root.
        if (c.rowsLeft < rowsBefore) {
            EXPECT_NE(list.at(1).root, firstBefore) << "the current (first) row went";
        }
    }
}

TEST_F(ListCommands, ButtonFamily) {
    // Each case holds a pointer to a button's click handler, the list it acts on, that list's row
    // count afterwards and the tick every remaining row must carry.
    struct Case {
        std::string name;
        void (Form1::*click)();
        ListId list;
        std::size_t rows;
        bool ticked;
        bool summary;
    };
    const std::vector<Case> cases = {
        {"Check All sources", &Form1::PushButton15_Click, ListId::Sources, 2, true, true},
        {"Uncheck All sources", &Form1::PushButton16_Click, ListId::Sources, 2, false, true},
        {"Check All targets", &Form1::PushButton6_Click, ListId::Targets, 3, true, true},
        {"Uncheck All targets", &Form1::PushButton7_Click, ListId::Targets, 3, false, true},
        {"Clear sources", &Form1::PushButton2_Click, ListId::Sources, 0, false, true},
        {"Clear targets", &Form1::PushButton5_Click, ListId::Targets, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form.ListDrives1();
        form.ListDrives2();
        // Row 1 is first given the opposite of the expected tick, so a handler that did nothing
        // would fail the row check.
        form.list(c.list).at(1).ticked = !c.ticked;
        markSummary();
        (form.*c.click)();
        // For the clear buttons the count is 0, so the tick loop below checks nothing.
        ASSERT_EQ(form.list(c.list).count(), c.rows);
        for (const auto& row : form.list(c.list).rows()) {
            EXPECT_EQ(row.ticked, c.ticked);
        }
        EXPECT_EQ(summaryRecomputed(), c.summary);
        // None of these buttons may raise a message box.
        EXPECT_TRUE(fake.ui.messages.empty());
    }
}

// With no source rows, Check All still rebuilds the summary, and the summary comes out empty
// instead of keeping the marker.
TEST_F(ListCommands, CheckAllOnAnEmptySourceListStillRecomputes) {
    form.ListView1.clear();
    markSummary();
    form.PushButton15_Click();
    EXPECT_EQ(form.Label1, "");
}

TEST_F(ListCommands, TheSummaryFollowsTargetsTheirTicksAndTheSubfolderAtOnce) {
    // Selecting by keyboard reaches the model as a selection change, like a click.
    form.userSelects(ListId::Targets, {false, true, false}, 2);
    EXPECT_EQ(form.Label1, "USB drive(s) E:\\ and F:\\ will be saved to USB drive E:\\");
    form.PushButton7_Click();
    EXPECT_EQ(form.Label1, "USB drive(s) E:\\ and F:\\ will be saved to hard drive E:\\");
    form.userTicks(ListId::Targets, 2, true);
    EXPECT_EQ(form.Label1, "USB drive(s) E:\\ and F:\\ will be saved to USB drive E:\\");
    EXPECT_EQ(form.Frame2Caption, "Save To This Folder On E:\\");

    // With Option3 on, the Text1 subfolder is appended to the target path after every keystroke,
    // not only once typing ends.
    form.setOption3(true);
    for (const std::string text : {"B", "Ba", "Back"}) {
        form.setText1(text);
        EXPECT_EQ(form.Label1, "USB drive(s) E:\\ and F:\\ will be saved to USB drive E:\\" + text);
    }
    // Unticking source row 1 (E:\) drops it from the source part of the summary. The caption still
    // follows the target selection, which this step does not change.
    form.userTicks(ListId::Sources, 1, false);
    EXPECT_EQ(form.Label1, "USB drive(s) F:\\ will be saved to USB drive E:\\Back");
    EXPECT_EQ(form.Frame2Caption, "Save To This Folder On E:\\");
}

// The summary yields between rows, so newer events run inside it; whatever they show must stay.
TEST_F(ListCommands, ANewerSummaryWinsOverAnOlderOneFinishingAfterIt) {
    for (char letter = 'G'; letter <= 'M'; ++letter) {
        addDrive(std::string(1, letter) + ":\\", DriveType::Removable);
    }
    form.ListDrives1();
    form.ListDrives2();
    ASSERT_EQ(form.ListView1.tickedRoots().size(), 9u);
    form.setOption3(true);
    // Clearing every target selection and then selecting row 1 leaves C:\, which is not ticked, as
    // the only target, hence hard drive in the expected text.
    form.userSelects(ListId::Targets, std::vector<bool>(form.ListView2.count(), false), std::nullopt);
    form.userSelects(ListId::Targets, {true}, 1);

    // Typing fast: each key arrives while the summary of the one before is still being built.
    const std::string typed = "Wedding_Day9";
    std::size_t keys = 1;
    // Each pump reinstalls the callback and types one more character, so every setText1 call runs
    // nested inside the previous call's summary. keys counts the characters typed so far, starting
    // at 1 for the call below.
    std::function<void()> nextKey = [&] {
        if (keys < typed.size()) {
            fake.ui.onPump = nextKey;
            form.setText1(typed.substr(0, ++keys));
        }
    };
    fake.ui.onPump = nextKey;
    form.setText1(typed.substr(0, 1));
    // Every character must have been typed, and the label must show the full text even though the
    // older, outer summaries finish after the newest one.
    ASSERT_EQ(keys, typed.size());
    EXPECT_THAT(form.Label1, ::testing::EndsWith("hard drive C:\\Wedding_Day9"));

    // The selected target is pulled while the summary that names it is still going on: after C:\, the last
    // row it reads, nine sources before it.
    std::function<void()> pullAfterTheTarget = [&] {
        if (fake.ui.pumps < 10) {
            fake.ui.onPump = pullAfterTheTarget;
            return;
        }
        fake.drives.find("C:\\")->present = false;
        form.SysInfo1_DeviceChange(kVolumeDeviceType);
    };
    // pumps is reset so that counting starts with the summary begun by Check All sources
    // (PushButton15).
    fake.ui.pumps = 0;
    fake.ui.onPump = pullAfterTheTarget;
    form.PushButton15_Click();
    // The newer summary from the device event wins: it names no target and no caption drive, and
    // pulling a drive mid-summary raises no message box.
    EXPECT_THAT(form.Label1, ::testing::EndsWith("M:\\ will be saved to "));
    EXPECT_EQ(form.Frame2Caption, "Save To This Folder On ") << "the pulled drive is no longer named";
    EXPECT_THAT(fake.ui.messageTexts(), ::testing::IsEmpty());
}

// The caption names the last selected target; with none selected it stays, unless its drive has gone.
TEST_F(ListCommands, TheCaptionNeverNamesADriveThatIsNoLongerListed) {
    // Row 3 (F:\) is selected and current, so the caption names it.
    form.userSelects(ListId::Targets, {false, false, true}, 3);
    EXPECT_EQ(form.Frame2Caption, "Save To This Folder On F:\\");
    // Deselecting every row keeps the caption but empties the target part of Label1.
    form.userSelects(ListId::Targets, {false, false, false}, std::nullopt);
    EXPECT_EQ(form.Frame2Caption, "Save To This Folder On F:\\") << "kept while F:\\ is there";
    EXPECT_EQ(form.Label1, "USB drive(s) E:\\ and F:\\ will be saved to ");

    form.userSelects(ListId::Targets, {false, false, true}, 3);
    fake.drives.find("F:\\")->present = false;
    form.SysInfo1_DeviceChange(kVolumeDeviceType);
    EXPECT_EQ(form.Frame2Caption, "Save To This Folder On ");
    EXPECT_EQ(form.Label1, "USB drive(s) E:\\ will be saved to ");
}

TEST_F(ListCommands, RefreshRestoresOneListAndLeavesTheOther) {
    form.ListView1.removeAt(1);
    form.ListView2.at(2).ticked = false;
    // PushButton4 refills only the target list and restores its default ticks. PushButton1 then
    // refills the source list and brings back the removed row.
    form.PushButton4_Click();
    EXPECT_EQ(form.ListView1.count(), 1u) << "the source list keeps its own changes";
    EXPECT_TRUE(form.ListView2.at(2).ticked) << "E:\\ is removable, so ticked again";
    form.PushButton1_Click();
    EXPECT_EQ(roots(form.ListView1), (std::vector<std::string>{"E:\\", "F:\\"}));
}

TEST_F(ListCommands, VolumeEventsRefillBothListsOtherDevicesNothing) {
    form.ListView1.clear();
    // A device type other than kVolumeDeviceType (here 5) leaves the lists untouched.
    form.SysInfo1_DeviceChange(5);
    EXPECT_EQ(form.ListView1.count(), 0u);

    addDrive("G:\\", DriveType::Removable, "NEW");
    form.SysInfo1_DeviceChange(kVolumeDeviceType);
    EXPECT_EQ(roots(form.ListView1), (std::vector<std::string>{"E:\\", "F:\\", "G:\\"}));
    EXPECT_EQ(roots(form.ListView2), (std::vector<std::string>{"C:\\", "E:\\", "F:\\", "G:\\"}));
    // The refill must leave the pointer at Default.
    EXPECT_EQ(form.MousePointer, Pointer::Default);
}

TEST_F(ListCommands, PluggingAndPullingKeepsTheChoicesOfTheDrivesThatStay) {
    form.userTicks(ListId::Sources, 1, false); // E:\ is not to be copied
    form.userTicks(ListId::Targets, 1, true);  // C:\ worded as a USB drive
    form.userSelects(ListId::Targets, {true, false, true}, 3);
    fake.drives.find("E:\\")->present = false;
    addDrive("G:\\", DriveType::Removable, "NEW");

    form.SysInfo1_DeviceChange(kVolumeDeviceType);

    EXPECT_EQ(roots(form.ListView1), (std::vector<std::string>{"F:\\", "G:\\"}));
    EXPECT_EQ(form.ListView1.tickedRoots(), (std::vector<std::string>{"F:\\", "G:\\"})) << "new drives ticked";
    EXPECT_EQ(roots(form.ListView2), (std::vector<std::string>{"C:\\", "F:\\", "G:\\"}));
    EXPECT_EQ(form.ListView2.selectedRoots(), (std::vector<std::string>{"C:\\", "F:\\"}));
    EXPECT_EQ(form.ListView2.currentRow(), 2u) << "F:\\ stays current at its new place";
    EXPECT_EQ(form.ListView2.tickedRoots(), (std::vector<std::string>{"C:\\", "F:\\", "G:\\"}));
    // Both selected targets appear one after the other in the summary, each worded by its own
    // tick.
    EXPECT_EQ(form.Label1, "USB drive(s) F:\\ and G:\\ will be saved to USB drive C:\\USB drive F:\\");

    // A plugged-back stick comes with its default tick; the Refresh button still starts afresh.
    fake.drives.find("E:\\")->present = true;
    form.SysInfo1_DeviceChange(kVolumeDeviceType);
    EXPECT_EQ(form.ListView1.tickedRoots(), (std::vector<std::string>{"E:\\", "F:\\", "G:\\"}));
    // Refreshing the target list (PushButton4) drops the kept selection.
    form.PushButton4_Click();
    EXPECT_TRUE(form.ListView2.selectedRoots().empty());
}

TEST_F(ListCommands, ADriveThatDoesNotAnswerIsReportedOncePerEpisodeAndMarked) {
    // Counts the message boxes shown so far.
    const auto boxes = [&] { return fake.ui.messages.size(); };
    fake.drives.find("F:\\")->labelReadable = false;
    form.SysInfo1_DeviceChange(kVolumeDeviceType);
    // A second event in the same unanswered episode shows no new box.
    form.SysInfo1_DeviceChange(kVolumeDeviceType);
    EXPECT_EQ(boxes(), 1u);
    EXPECT_EQ(fake.ui.messages[0].title, "Application Error");
    // Only F:\'s rows carry kNotResponding: row 2 in the source list and row 3 in the target list.
    EXPECT_EQ(form.ListView1.at(2).status, kNotResponding);
    EXPECT_EQ(form.ListView2.at(3).status, kNotResponding);
    EXPECT_EQ(form.ListView1.at(1).status, "");

    fake.drives.find("F:\\")->labelReadable = true;
    // A readable label ends the episode and clears the mark, so the next failure is reported
    // again.
    form.SysInfo1_DeviceChange(kVolumeDeviceType);
    EXPECT_EQ(form.ListView1.at(2).status, "");
    fake.drives.find("F:\\")->labelReadable = false;
    form.SysInfo1_DeviceChange(kVolumeDeviceType);
    EXPECT_EQ(boxes(), 2u) << "a new episode";
    // The Refresh button reports what it finds every time.
    form.PushButton1_Click();
    EXPECT_EQ(boxes(), 3u);
    EXPECT_EQ(form.ListView1.at(2).status, kNotResponding);
}

TEST_F(ListCommands, PointerConvention) {
    // Over a button the pointer becomes Hand and over the surface Default, but both kinds of move
    // keep a busy pointer.
    form.MouseMove(PointerZone::Button);
    EXPECT_EQ(form.MousePointer, Pointer::Hand);
    form.MouseMove(PointerZone::Surface);
    EXPECT_EQ(form.MousePointer, Pointer::Default);
    form.MousePointer = Pointer::Busy;
    form.MouseMove(PointerZone::Button);
    form.Form_MouseMove();
    EXPECT_EQ(form.MousePointer, Pointer::Busy);
}

} // namespace
} // namespace ossaline
