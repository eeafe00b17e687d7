/*
 * Drives Form1's refreshSummary through the FormFixture: each case fills the source and target
 * drive lists, sets the two option flags and the folder text, then compares the label and frame
 * caption with the expected text. In the cases, ticked sources are joined by " and ". Each
 * selected target is named "USB drive" when ticked and "hard drive" when not, and the folder text
 * follows a target only when Option3 is set. Further tests cover posix separators, the count of
 * event pumps, and a pump that empties a list during the computation.
 */
#include "app/summary_and_folder.h"
#include "support/form_fixture.h"

#include <gtest/gtest.h>

namespace ossaline {
namespace {

// One drive-list row: its root path, whether its checkbox is ticked and whether the row is
// selected.
struct Row {
    std::string root;
    bool ticked;
    bool selected;
};

// One row of the ResultingForms table: the lists and inputs to set, and the Label1 and
// Frame2Caption text expected after refreshSummary.
struct SummaryCase {
    std::string name;
    std::vector<Row> sources;
    std::vector<Row> targets;
    bool option3, option4;
    std::string text1;
    std::string label;
    std::string frame2;
};

class Summary : public testing::FormFixture {
protected:
    void setRows(DriveList& list, const std::vector<Row>& rows) {
        // Clearing first keeps rows left by an earlier case out of the next one.
        list.clear();
        for (const auto& row : rows) {
            auto& added = list.append(row.root);
            added.ticked = row.ticked;
            added.selected = row.selected;
        }
    }
};

TEST_F(Summary, ResultingForms) {
    const std::string initial = kFrame2Caption;
    const std::vector<SummaryCase> cases = {
        {"no source rows", {}, {{"E:\\", true, true}}, true, false, "Backup", "", initial},
        {"nothing ticked", {{"F:\\", false, false}}, {{"E:\\", true, true}}, true, false, "Backup", "", initial},
        {"no selected target",
         {{"F:\\", true, false}, {"G:\\", true, false}},
         {{"E:\\", true, false}},
         false,
         true,
         "",
         "USB drive(s) F:\\ and G:\\ will be saved to ",
         initial},
        {"no target rows",
         {{"F:\\", true, false}},
         {},
         false,
         true,
         "",
         "USB drive(s) F:\\ will be saved to ",
         initial},
        {"ticked target, subfolder",
         {{"F:\\", true, false}},
         {{"E:\\", true, true}},
         true,
         false,
         "Backup",
         "USB drive(s) F:\\ will be saved to USB drive E:\\Backup",
         "Save To This Folder On E:\\"},
        {"leading backslash folded",
         {{"F:\\", true, false}},
         {{"E:\\", true, true}},
         true,
         false,
         "\\Backup",
         "USB drive(s) F:\\ will be saved to USB drive E:\\Backup",
         "Save To This Folder On E:\\"},
        {"unticked target, root mode",
         {{"F:\\", true, false}},
         {{"E:\\", false, true}},
         false,
         true,
         "Backup",
         "USB drive(s) F:\\ will be saved to hard drive E:\\",
         "Save To This Folder On E:\\"},
        {"two targets, no separator",
         {{"F:\\", true, false}},
         {{"E:\\", true, true}, {"G:\\", true, false}, {"H:\\", false, true}},
         true,
         false,
         "Backup\\",
         "USB drive(s) F:\\ will be saved to USB drive E:\\Backup\\hard drive H:\\Backup\\",
         "Save To This Folder On H:\\"},
        {"three sources",
         {{"F:\\", true, false}, {"G:\\", false, false}, {"H:\\", true, false}, {"I:\\", true, false}},
         {{"E:\\", true, true}},
         false,
         true,
         "",
         "USB drive(s) F:\\ and H:\\ and I:\\ will be saved to USB drive E:\\",
         "Save To This Folder On E:\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case because refreshSummary leaves the caption as it was when no source
        // is ticked or no target is selected, so a previous case's caption would otherwise be
        // compared.
        form.Frame2Caption = initial;
        setRows(form.ListView1, c.sources);
        setRows(form.ListView2, c.targets);
        form.Option3 = c.option3;
        form.Option4 = c.option4;
        form.Text1 = c.text1;
        form.refreshSummary();
        EXPECT_EQ(form.Label1, c.label);
        EXPECT_EQ(form.Frame2Caption, c.frame2);
        // No case may raise a UI message; the last test shows that the summary reports trouble
        // through this list.
        EXPECT_TRUE(fake.ui.messages.empty());
    }
}

TEST_F(Summary, NeitherOptionKeepsTheFolderTextOfThePreviousTarget) {
    setRows(form.ListView1, {{"F:\\", true, false}});
    setRows(form.ListView2, {{"E:\\", true, true}, {"G:\\", true, true}});
    form.Option3 = false;
    form.Option4 = false;
    form.Text1 = "Backup";
    // With neither option set, each selected target gives only its kind and root, so Text1 never
    // appears and the targets run together.
    form.refreshSummary();
    EXPECT_EQ(form.Label1, "USB drive(s) F:\\ will be saved to USB drive E:\\USB drive G:\\");
}

TEST_F(Summary, PosixRootsCollapseSeparators) {
    Form1 posixForm{fake.platform};
    fake.platform.flavour = PathFlavour::Posix;
    setRows(posixForm.ListView1, {{"/media/u/A/", true, false}});
    setRows(posixForm.ListView2, {{"/media/u/B/", true, true}});
    posixForm.Option3 = true;
    posixForm.Text1 = "/Photos/";
    // The target root already ends in '/', and the leading '/' of Text1 is folded into it rather
    // than doubled, while its trailing '/' stays: /media/u/B/ with /Photos/ gives
    // /media/u/B/Photos/.
    posixForm.refreshSummary();
    EXPECT_EQ(posixForm.Label1, "USB drive(s) /media/u/A/ will be saved to USB drive /media/u/B/Photos/");
}

TEST_F(Summary, YieldsAfterEachSourceAndTarget) {
    setRows(form.ListView1, {{"F:\\", true, false}, {"G:\\", true, false}});
    setRows(form.ListView2, {{"E:\\", true, true}});
    form.Option4 = true;
    form.refreshSummary();
    // Two sources plus one target give three pumps, one after each row is handled.
    EXPECT_EQ(fake.ui.pumps, 3);
}

TEST_F(Summary, ListShortenedDuringAYieldIsReportedNotACrash) {
    setRows(form.ListView1, {{"F:\\", true, false}, {"G:\\", true, false}});
    setRows(form.ListView2, {{"E:\\", true, true}});
    form.Option4 = true;
    // On the first yield the hook empties the source list, so later reads of source rows find them
    // gone.
    fake.ui.onPump = [&] { form.ListView1.clear(); };
    // The lists as the computation reads them (the window hands it the lists as they were when it started).
    const JoinSummary summary =
        SummaryAndFolder(fake.platform, form.ListView1, form.ListView2, std::nullopt, [&] { fake.ui.pumpEvents(); });

    ASSERT_FALSE(fake.ui.messages.empty());
    // Losing a row is reported through UI messages rather than ending the run, and the first
    // message names SummaryAndFolder.
    EXPECT_NE(fake.ui.messages[0].text.find("IntervalSave.SummaryAndFolder at line 110"), std::string::npos);
    // The failed test counts as passed, then reading the vanished row's text fails as well.
    EXPECT_NE(fake.ui.messages[1].text.find("at line 114"), std::string::npos);
    // rfind from position 0 returning 0 is a starts-with test: text built before the list vanished
    // is kept in the label.
    EXPECT_EQ(summary.label.rfind("USB drive(s) F:\\ and ", 0), 0u);
}

} // namespace
} // namespace ossaline
