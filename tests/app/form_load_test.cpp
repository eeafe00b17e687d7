/*
 * Tests Form1's start-up and its destination, verify and browse controls against a fake platform
 * whose settings, user interface, drives and environment the fixture provides. FormLoad runs
 * Form_Load on forms given seeded settings, checking the options, the values written back and any
 * reports. DestinationChoice starts from a loaded form with the write log cleared, so each test
 * counts only the writes its own actions cause. SettingBool checks the parsing of a stored text
 * into a bool on its own.
 */
#include "app/settings.h"
#include "support/form_fixture.h"

#include <gtest/gtest.h>

namespace ossaline {
namespace {

class FormLoad : public testing::FormFixture {
protected:
    // Posix paths and a real, empty program folder under temp, so no skin or pointer file is found
    // unless a test writes one.
    void SetUp() override {
        fake.platform.flavour = PathFlavour::Posix;
        fake.environment.program = temp / "program";
        std::filesystem::create_directories(fake.environment.program);
        fake.settings.values[SettingKey::Snapshot] = "taken";
    }
    std::string setting(const char* key) { return fake.settings.values[key]; }
};

TEST_F(FormLoad, DestinationChoiceFromTheSettings) {
    struct Case {
        std::string name;
        std::optional<std::string> option3, option4;
        bool expectOption3, expectOption4;
        std::string writtenOption3, writtenOption4;
        std::size_t reports;
    };
    // Values that parse are written back in one spelling ("true" and " -1 " both become "True");
    // an unparsable value is reported once, both options stay off and both settings keep their
    // stored text.
    const std::vector<Case> cases = {
        {"no settings", std::nullopt, std::nullopt, false, true, "False", "True", 0},
        {"both True", "True", "True", false, true, "False", "True", 0},
        {"both False", "False", "False", false, false, "False", "False", 0},
        {"subfolder, lower case", "true", "FALSE", true, false, "True", "False", 0},
        {"numbers", " -1 ", "0", true, false, "True", "False", 0},
        {"yes fails step 158", "yes", "0", false, false, "yes", "0", 1},
        {"empty fails step 160", "0", "", false, false, "0", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys are erased first so a case without a value does not inherit the one before it.
        fake.settings.values.erase(SettingKey::Option3);
        fake.settings.values.erase(SettingKey::Option4);
        if (c.option3) {
            fake.settings.values[SettingKey::Option3] = *c.option3;
        }
        if (c.option4) {
            fake.settings.values[SettingKey::Option4] = *c.option4;
        }
        fake.ui.messages.clear();
        // A new form per case, so no option carries over from the previous case.
        Form1 fresh{fake.platform};
        fresh.Form_Load();
        EXPECT_EQ(fresh.Option3, c.expectOption3);
        EXPECT_EQ(fresh.Option4, c.expectOption4);
        // The frame is enabled exactly when Option3 is chosen.
        EXPECT_EQ(fresh.Frame5Enabled, c.expectOption3);
        EXPECT_EQ(setting(SettingKey::Option3), c.writtenOption3);
        EXPECT_EQ(setting(SettingKey::Option4), c.writtenOption4);
        ASSERT_EQ(fake.ui.messages.size(), c.reports);
        if (c.reports) {
            // The report names the handler in which reading failed.
            EXPECT_NE(fake.ui.messages[0].text.find("Form1.Form_Load at line 1"), std::string::npos);
        }
    }
}

TEST_F(FormLoad, FirstRunIsRootModeWithAnEmptyFolderText) {
    // With nothing stored the form starts with Option4 chosen, Option3 off and the frame disabled.
    fake.settings.values.clear();
    form.Form_Load();
    EXPECT_TRUE(form.Option4);
    EXPECT_FALSE(form.Option3);
    EXPECT_FALSE(form.Frame5Enabled);
    EXPECT_EQ(form.Text1, "");
    // Text1 equal to what was stored, here nothing, produces no write.
    EXPECT_EQ(fake.settings.values.count(SettingKey::OutputFolder), 0u) << "an unchanged text writes nothing";
    EXPECT_EQ(form.Caption, "Ossaline Software");
    EXPECT_EQ(form.ApplicationTitle, "Ossaline");
    EXPECT_TRUE(fake.ui.messages.empty());
}

TEST_F(FormLoad, FolderTextComesBackAndIsWrittenBack) {
    fake.settings.values[SettingKey::OutputFolder] = "Photos\\";
    form.Form_Load();
    EXPECT_EQ(form.Text1, "Photos\\");
    // writes keeps the order of the calls; the last one must be the folder text as read.
    ASSERT_FALSE(fake.settings.writes.empty());
    EXPECT_EQ(fake.settings.writes.back(),
              std::make_pair(std::string(SettingKey::OutputFolder), std::string("Photos\\")));
}

TEST_F(FormLoad, SkinAndHandPointerOnlyWhenTheirFilesAreThere) {
    form.Form_Load();
    EXPECT_FALSE(form.ButtonFaceBackground);
    EXPECT_FALSE(form.HasPointerPicture);
    EXPECT_TRUE(fake.ui.skinsApplied.empty());
    EXPECT_TRUE(fake.ui.picturesLoaded.empty());

    // The two files under the program folder switch on the button face and the pointer picture;
    // only a form loaded after they exist sees them.
    testing::writeFile(temp.path() / "program" / "x" / "o.cjs", "QWidget { }");
    testing::writeFile(temp.path() / "program" / "HAND-M.CUR", "cursor");
    Form1 skinned{fake.platform};
    skinned.Form_Load();
    EXPECT_TRUE(skinned.ButtonFaceBackground);
    EXPECT_TRUE(skinned.HasPointerPicture);
    EXPECT_EQ(fake.ui.skinsApplied.size(), 1u);
    EXPECT_EQ(fake.ui.picturesLoaded.size(), 1u);
}

TEST_F(FormLoad, HistoryLogPathFollowsTemp) {
    fake.platform.flavour = PathFlavour::Windows;
    // The log path joins TEMP with the log name; with TEMP unset the environment's temporary
    // folder is used.
    fake.environment.variables["TEMP"] = "C:\\Temp";
    form.Form_Load();
    EXPECT_EQ(form.HistoryLogPath, "C:\\Temp\\Ossaline.txt");

    fake.environment.variables.clear();
    fake.environment.temporary = "C:\\Users\\u\\AppData\\Local\\Temp";
    Form1 unset{fake.platform};
    unset.Form_Load();
    EXPECT_EQ(unset.HistoryLogPath, "C:\\Users\\u\\AppData\\Local\\Temp\\Ossaline.txt");
}

TEST_F(FormLoad, ARefusedSettingsWriteIsReportedAndStartUpCompletes) {
    // The refused write shows as a message, yet Form_Load goes on to fill the drive list.
    fake.settings.refuseWrites = true;
    addDrive("E:\\", DriveType::Removable);
    form.Form_Load();
    EXPECT_TRUE(form.Option4);
    EXPECT_FALSE(fake.ui.messages.empty());
    EXPECT_EQ(form.ListView1.count(), 1u);
}

TEST_F(FormLoad, FillsBothListsAndTheSummary) {
    // ListView1 lists only the removable drive and ListView2 both drives; the summary names the
    // removable one.
    addDrive("C:\\", DriveType::Fixed);
    addDrive("E:\\", DriveType::Removable);
    form.Form_Load();
    EXPECT_EQ(form.ListView1.count(), 1u);
    EXPECT_EQ(form.ListView2.count(), 2u);
    EXPECT_EQ(form.Label1, "USB drive(s) E:\\ will be saved to ");
}

TEST_F(FormLoad, VerifyCopiesFromTheSettingsIsOffUnlessSet) {
    struct Case {
        std::optional<std::string> stored;
        bool expected;
    };
    // Only values that read as true turn verifying on; "maybe" gives false with no report, unlike
    // the unparsable option texts above.
    const std::vector<Case> cases = {
        {std::nullopt, false}, {"True", true}, {"-1", true}, {"False", false}, {"0", false}, {"maybe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        fake.settings.values.erase(SettingKey::VerifyCopies);
        if (c.stored) {
            fake.settings.values[SettingKey::VerifyCopies] = *c.stored;
        }
        fake.ui.messages.clear();
        Form1 fresh{fake.platform};
        fresh.Form_Load();
        EXPECT_EQ(fresh.VerifyCopies, c.expected);
        EXPECT_EQ(fresh.joinPlan().verify, c.expected) << "the run is asked to verify";
        EXPECT_TRUE(fake.ui.messages.empty());
        // A value is present afterwards only when one was seeded: loading never stores a default.
        EXPECT_EQ(fake.settings.values.count(SettingKey::VerifyCopies), c.stored ? 1u : 0u) << "reading writes nothing";
    }
}

class DestinationChoice : public testing::FormFixture {
protected:
    void SetUp() override {
        form.Form_Load();
        // Cleared so the writes Form_Load made are not counted against the actions under test.
        fake.settings.writes.clear();
    }
};

TEST_F(DestinationChoice, OptionsSaveBothEnableTheFrameAndRecompute) {
    form.ListView1.append("F:\\").ticked = true;
    auto& target = form.ListView2.append("E:\\");
    target.selected = true;
    form.Text1 = "Backup";
    // Choosing Option3 stores both options, turns Option4 off, enables the frame and adds Text1 to
    // the selected drive in the summary.
    form.setOption3(true);
    EXPECT_EQ(fake.settings.values[SettingKey::Option3], "True");
    EXPECT_EQ(fake.settings.values[SettingKey::Option4], "False");
    EXPECT_TRUE(form.Frame5Enabled);
    EXPECT_FALSE(form.Option4);
    EXPECT_EQ(form.Label1, "USB drive(s) F:\\ will be saved to hard drive E:\\Backup");

    form.setOption4(true);
    EXPECT_EQ(fake.settings.values[SettingKey::Option3], "False");
    EXPECT_EQ(fake.settings.values[SettingKey::Option4], "True");
    EXPECT_FALSE(form.Frame5Enabled);
    EXPECT_EQ(form.Label1, "USB drive(s) F:\\ will be saved to hard drive E:\\");
    EXPECT_EQ(form.Text1, "Backup") << "switching modes keeps the folder text";
}

TEST_F(DestinationChoice, TypingSavesEachChangeAndRecomputesTheSummary) {
    form.Label1 = "before";
    // One write per change: two changes, two writes.
    form.setText1("B");
    form.setText1("Ba");
    EXPECT_EQ(fake.settings.writes.size(), 2u);
    EXPECT_EQ(fake.settings.values[SettingKey::OutputFolder], "Ba");
    EXPECT_NE(form.Label1, "before");
    // The empty text still counts as a change and is stored.
    form.setText1("");
    EXPECT_EQ(fake.settings.values.at(SettingKey::OutputFolder), "") << "an empty text is stored, not dropped";
}

TEST_F(DestinationChoice, VerifyCopiesIsStoredTheMomentItChanges) {
    form.setVerifyCopies(true);
    EXPECT_EQ(fake.settings.values[SettingKey::VerifyCopies], "True");
    EXPECT_TRUE(form.joinPlan().verify);
    form.setVerifyCopies(true);
    // A second choice of the same value writes nothing, so the count stays at one.
    EXPECT_EQ(fake.settings.writes.size(), 1u) << "an unchanged choice writes nothing";
    form.setVerifyCopies(false);
    EXPECT_EQ(fake.settings.values[SettingKey::VerifyCopies], "False");
    EXPECT_FALSE(form.joinPlan().verify);

    // The refused write is reported once, yet the choice still reaches the plan.
    fake.settings.refuseWrites = true;
    form.setVerifyCopies(true);
    ASSERT_EQ(fake.ui.messages.size(), 1u);
    EXPECT_NE(fake.ui.messages[0].text.find("Form1.VerifyCopies_Click at line 100"), std::string::npos);
    EXPECT_TRUE(form.joinPlan().verify) << "the choice holds for this session even when it cannot be stored";
}

TEST_F(DestinationChoice, BrowseTakesTheLastComponent) {
    struct Case {
        PathFlavour flavour;
        std::string chosen;
        std::string text1;
        std::string lastFolderDot;
    };
    // Browsing stores the last component with a separator in Text1 and the bare component in
    // LastFolderDot; a root gives the separator alone and an empty component.
    const std::vector<Case> cases = {
        {PathFlavour::Windows, "D:\\Data\\Photos", "Photos\\", "Photos"},
        {PathFlavour::Windows, "D:\\", "\\", ""},
        {PathFlavour::Posix, "/home/u/Data/Photos", "Photos/", "Photos"},
        {PathFlavour::Posix, "/", "/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        fake.platform.flavour = c.flavour;
        fake.ui.browseAnswers.push_back(c.chosen);
        form.Label1 = "stale";
        form.PushButton9_Click();
        EXPECT_EQ(form.Text1, c.text1);
        EXPECT_EQ(fake.settings.values[SettingKey::OutputFolder], c.text1);
        EXPECT_EQ(fake.settings.values[SettingKey::LastFolderDot], c.lastFolderDot);
        EXPECT_NE(form.Label1, "stale") << "the new text shows in the summary at once";
    }
}

TEST_F(DestinationChoice, BrowseStartsAtTheStoredFolderAndCancelChangesNothing) {
    fake.settings.values[SettingKey::LastFolderDot] = "Photos";
    form.Text1 = "Keep\\";
    // No answer is queued, so the browse returns nothing: the request starts at the stored folder
    // and no text or setting changes.
    form.PushButton9_Click();
    EXPECT_EQ(fake.ui.browseRequests.back(), "Photos");
    EXPECT_EQ(form.Text1, "Keep\\");
    EXPECT_EQ(fake.settings.values[SettingKey::LastFolderDot], "Photos");
    EXPECT_TRUE(fake.settings.writes.empty());
    EXPECT_TRUE(fake.ui.messages.empty());
}

TEST_F(DestinationChoice, BrowseFailureNamesTheHandlerAndStep) {
    // The chosen folder is accepted, so the failure comes from storing it.
    fake.settings.refuseWrites = true;
    fake.ui.browseAnswers.push_back("D:\\Data\\Photos");
    form.PushButton9_Click();
    ASSERT_FALSE(fake.ui.messages.empty());
    EXPECT_NE(fake.ui.messages[0].text.find("Form1.PushButton9_Click at line 106"), std::string::npos);
}

TEST(SettingBool, ParsesWordsAndNumbersOnly) {
    struct Case {
        std::string text;
        std::optional<bool> value; // nullopt: the reading fails
    };
    // Words ignore case; any number counts, non-zero meaning true, including " -1 " and "2.5";
    // "yes", an empty text and "1x" throw.
    const std::vector<Case> cases = {
        {"True", true}, {"FALSE", false}, {"true", true}, {" -1 ", true}, {"0", false},
        {"1", true},    {"2.5", true},    {"yes", {}},    {"", {}},       {"1x", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        if (c.value) {
            EXPECT_EQ(ParseSettingBool(c.text), *c.value);
        } else {
            EXPECT_THROW(ParseSettingBool(c.text), PlatformError);
        }
    }
}

} // namespace
} // namespace ossaline
