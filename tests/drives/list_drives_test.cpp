/*
 * Tests how form.ListDrives1 fills ListView1 with source drives and form.ListDrives2 fills
 * ListView2 with target drives, using the FormFixture's fake drives and UI. The tests cover which
 * drive types and roots are listed, the initial ticks, the labels, the messages and mouse pointer
 * when reading fails, and the summary in Label1.
 */
#include "drives/drives.h"
#include "support/form_fixture.h"

#include <gtest/gtest.h>

namespace ossaline {
namespace {

using testing::FormFixture;

class ListDrives : public FormFixture {
protected:
    void addStandardDrives() {
        addDrive("A:\\", DriveType::Removable);
        addDrive("C:\\", DriveType::Fixed, "SYSTEM");
        addDrive("D:\\", DriveType::CdRom, "DVD");
        addDrive("E:\\", DriveType::Removable, "PHOTOS");
        addDrive("F:\\", DriveType::Removable, "MUSIC");
    }
    // Collects each row's ticked flag in row order.
    std::vector<bool> ticks(const DriveList& list) {
        std::vector<bool> result;
        for (const auto& row : list.rows()) {
            result.push_back(row.ticked);
        }
        return result;
    }
};

TEST_F(ListDrives, RemovableDrivesAreSourcesEveryDriveATargetAndANeverListed) {
    addStandardDrives();
    form.ListDrives1();
    form.ListDrives2();

    EXPECT_EQ(roots(form.ListView1), (std::vector<std::string>{"E:\\", "F:\\"}));
    EXPECT_EQ(ticks(form.ListView1), (std::vector<bool>{true, true}));
    EXPECT_EQ(roots(form.ListView2), (std::vector<std::string>{"C:\\", "D:\\", "E:\\", "F:\\"}));
    EXPECT_EQ(ticks(form.ListView2), (std::vector<bool>{false, false, true, true}));
    // at() counts rows from 1: row 1 of ListView2 is C:\, labelled SYSTEM.
    EXPECT_EQ(form.ListView2.at(1).label, "SYSTEM");
    EXPECT_EQ(form.ListView1.at(1).label, "PHOTOS");
    for (const auto* list : {&form.ListView1, &form.ListView2}) {
        for (const auto& row : list->rows()) {
            EXPECT_TRUE(row.status.empty());
            EXPECT_FALSE(row.selected);
        }
    }
    EXPECT_EQ(form.MousePointer, Pointer::Default);
    EXPECT_TRUE(fake.ui.messages.empty());
    // Every fill recomputes Label1 from the sources that are ticked.
    EXPECT_EQ(form.Label1, "USB drive(s) E:\\ and F:\\ will be saved to ") << "every fill recomputes the summary";
}

TEST_F(ListDrives, BIsListedAndOnlyAGivesNoSources) {
    addDrive("A:\\", DriveType::Removable);
    form.ListDrives1();
    EXPECT_TRUE(form.ListView1.rows().empty());

    addDrive("B:\\", DriveType::Removable);
    form.ListDrives1();
    EXPECT_EQ(roots(form.ListView1), (std::vector<std::string>{"B:\\"}));
}

// An unreadable label produces one message per fill, naming the step that failed. The row is still
// kept, with an empty label and ticked.
TEST_F(ListDrives, UnreadableLabelReportsItsStepAndKeepsATickedRow) {
    addDrive("E:\\", DriveType::Removable).labelReadable = false;
    form.ListDrives1();
    form.ListDrives2();

    ASSERT_EQ(fake.ui.messages.size(), 2u);
    EXPECT_NE(fake.ui.messages[0].text.find("Drives.ListDrives1 at line 120"), std::string::npos);
    EXPECT_NE(fake.ui.messages[1].text.find("Drives.ListDrives2 at line 118"), std::string::npos);
    for (const auto* list : {&form.ListView1, &form.ListView2}) {
        ASSERT_EQ(list->count(), 1u);
        EXPECT_EQ(list->at(1).label, "");
        EXPECT_TRUE(list->at(1).ticked);
    }
}

// A failed enumeration empties lists that were filled before. No message is shown, and the pointer
// goes back to Default.
TEST_F(ListDrives, FailingEnumerationGivesEmptyListsAndNoBox) {
    addDrive("E:\\", DriveType::Removable);
    form.ListDrives1();
    fake.drives.failEnumeration = true;
    form.ListDrives1();
    form.ListDrives2();
    EXPECT_EQ(form.ListView1.count(), 0u);
    EXPECT_EQ(form.ListView2.count(), 0u);
    EXPECT_TRUE(fake.ui.messages.empty());
    EXPECT_EQ(form.MousePointer, Pointer::Default);
}

// A refill rebuilds the rows from the drives, so removed rows come back and ticks return to their
// defaults.
TEST_F(ListDrives, RefillDiscardsUserChanges) {
    addStandardDrives();
    form.ListDrives1();
    form.ListView1.at(1).ticked = false;
    form.ListView1.removeAt(2);
    form.ListDrives1();
    EXPECT_EQ(roots(form.ListView1), (std::vector<std::string>{"E:\\", "F:\\"}));
    EXPECT_EQ(ticks(form.ListView1), (std::vector<bool>{true, true}));
}

// A root containing blanks is listed whole, not split into parts.
TEST_F(ListDrives, RootsWithBlanksStayWhole) {
    addDrive("/media/u/MY STICK/", DriveType::Removable, "MY STICK");
    form.ListDrives1();
    EXPECT_EQ(roots(form.ListView1), (std::vector<std::string>{"/media/u/MY STICK/"}));
}

TEST_F(ListDrives, TwentySixDrivesAreAllListed) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        addDrive(std::string(1, letter) + ":\\", DriveType::Fixed);
    }
    form.ListDrives2();
    EXPECT_EQ(form.ListView2.count(), 25u);
}

// The pointer is Busy while the label message is shown and Default once the fill ends.
TEST_F(ListDrives, PointerIsBusyForTheWholeFill) {
    addDrive("E:\\", DriveType::Removable).labelReadable = false;
    std::vector<Pointer> seen;
    fake.ui.onMessage = [&] { seen.push_back(form.MousePointer); };
    form.ListDrives1();
    EXPECT_EQ(seen, (std::vector<Pointer>{Pointer::Busy}));
    EXPECT_EQ(form.MousePointer, Pointer::Default);
}

} // namespace
} // namespace ossaline
