/*
 * Drives the join run end to end through PushButton17_Click on a form fixture whose drives, clock
 * and message boxes are fakes, then checks what landed on each target medium, the CR LF history
 * log and the message texts. The JoinRun fixture builds each scene: its helpers add source rows to
 * ListView1 and target rows to ListView2, creating the fake drive only when none with that root
 * exists yet, and switch the form to a subfolder destination. Hooks on the fake UI (onPump,
 * onProgress, cancelAfterReports) change drives or the form in the middle of a run, which is how
 * the tests stage pulled sticks, cancels and second presses.
 */
#include "app/save_all_folder.h"
#include "drives/drives.h"
#include "support/form_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ossaline {
namespace {

using testing::readFile;
using testing::writeFile;

// Each test starts from the fixture's temp folder and fake platform; the form's title feeds every
// message box title and its log path sits in the temp folder, so tests can check whether the log
// was created at all.
class JoinRun : public testing::FormFixture {
protected:
    // Option4 is on by default, which the tests show puts copies at the target's root (F:\Docs
    // lands in E:\Docs); subfolder() turns it off.
    void SetUp() override {
        form.ApplicationTitle = "Ossaline";
        form.HistoryLogPath = temp / "Ossaline.txt";
        form.Option4 = true;
    }

    // A row is ticked unless told otherwise; an existing drive keeps its type, so a test may add a
    // removable target with addDrive before calling target().
    void source(const std::string& root, bool ticked = true) {
        if (!fake.drives.find(root)) {
            addDrive(root, DriveType::Removable);
        }
        form.ListView1.append(root).ticked = ticked;
    }
    // Fixed by default, so only targets a test adds as removable appear in the unplug hint.
    void target(const std::string& root, bool selected = true) {
        if (!fake.drives.find(root)) {
            addDrive(root, DriveType::Fixed);
        }
        form.ListView2.append(root).selected = selected;
    }
    // Switches Option3 on and Option4 off together; leaving Option4 on as well would keep the root
    // destination the fixture set up.
    void subfolder(const std::string& text) {
        form.Option3 = true;
        form.Option4 = false;
        form.Text1 = text;
    }

    // Splits on CR LF only; an empty log yields no lines, and text after the last CR LF is left
    // out of the result and caught by the check below.
    std::vector<std::string> historyLines() {
        std::vector<std::string> lines;
        const std::string text = readFile(form.HistoryLogPath);
        std::size_t start = 0;
        for (auto end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        // If the log ends without CR LF, start stops short of its size, so a missing final line
        // ending fails here.
        EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
        return lines;
    }
    // The expected history line uses the fake clock's now, so it matches only when the run stamps
    // lines with that same clock value.
    std::string line(const std::string& from, const std::string& to) {
        return from + " was copied to " + to + " at " + fake.clock.now;
    }
    std::vector<std::string> texts() { return fake.ui.messageTexts(); }
};

// Each case must stop before copying: one message with the form's title and no icon, and no
// history log created.
TEST_F(JoinRun, NothingToDoSaysWhy) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"no sources", [] {}, "Nothing to do: no source drive is ticked."},
        {"no ticked source", [&] { source("F:\\", false), target("E:\\"); },
         "Nothing to do: no source drive is ticked."},
        {"no selected target", [&] { source("F:\\"), target("E:\\", false); },
         "Nothing to do: no target drive is selected."},
        {"source not ready", [&] { source("F:\\"), target("E:\\"), fake.drives.find("F:\\")->ready = false; },
         "Nothing to do: no ticked source drive is ready."},
        {"target not ready", [&] { source("F:\\"), target("E:\\"), fake.drives.find("E:\\")->ready = false; },
         "Nothing to do: no selected target drive is ready."},
    };
    // The lists, drives and messages are cleared before each case so a drive or row from the
    // previous case cannot make the next one ready.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form.ListView1.clear();
        form.ListView2.clear();
        fake.drives.drives.clear();
        fake.ui.messages.clear();
        c.arrange();
        form.PushButton17_Click();
        EXPECT_EQ(texts(), std::vector<std::string>{c.said});
        EXPECT_EQ(fake.ui.messages.back().title, "Ossaline");
        EXPECT_EQ(fake.ui.messages.back().icon, MessageIcon::None);
        EXPECT_FALSE(std::filesystem::exists(form.HistoryLogPath));
    }
}

// a.jpg has the same size and time on both sources, as two cameras' first photos may: the quick check
// compares only with what was on the target before the run, so G's file still replaces the one F's copy
// wrote, and a second run finds both in place and keeps G's.
TEST_F(JoinRun, TwoSourcesMergeIntoOneSubfolderLaterSourceWins) {
    source("F:\\");
    source("G:\\");
    target("E:\\");
    subfolder("Backup");
    writeFile(medium("F:\\") / "Photos" / "a.jpg", "from F");
    writeFile(medium("F:\\") / "Photos" / "only-f.jpg", "f");
    writeFile(medium("F:\\") / "root-file.txt", "root files stay behind");
    writeFile(medium("G:\\") / "Photos" / "a.jpg", "from G");
    writeFile(medium("G:\\") / "Music" / "deep" / "song.mp3", "la");
    std::filesystem::last_write_time(medium("G:\\") / "Photos" / "a.jpg",
                                     std::filesystem::last_write_time(medium("F:\\") / "Photos" / "a.jpg"));

    // root-file.txt sits at the source root, and only folders are copied, so it must not reach
    // Backup.
    form.PushButton17_Click();

    const auto backup = medium("E:\\") / "Backup";
    EXPECT_EQ(readFile(backup / "Photos" / "a.jpg"), "from G");
    EXPECT_EQ(readFile(backup / "Photos" / "only-f.jpg"), "f");
    EXPECT_EQ(readFile(backup / "Music" / "deep" / "song.mp3"), "la");
    EXPECT_FALSE(std::filesystem::exists(backup / "root-file.txt"));
    // Both sources write into the same E:\Backup and each copy gets its own line, in source order.
    EXPECT_EQ(historyLines(), (std::vector<std::string>{line("F:\\", "E:\\Backup"), line("G:\\", "E:\\Backup")}));
    EXPECT_EQ(texts(), std::vector<std::string>{"Done."});

    // The last box's details: each copy, and the file both sources hold with the one kept.
    const std::string replaced = "E:\\Backup\\Photos\\a.jpg: from G:\\, replacing F:\\";
    EXPECT_NE(fake.ui.messages.back().details.find("F:\\ to E:\\Backup: completed; 2 copied, 0 unchanged, 0 failed"),
              std::string::npos)
        << fake.ui.messages.back().details;
    EXPECT_NE(fake.ui.messages.back().details.find(replaced), std::string::npos);
    EXPECT_EQ(fake.ui.messages.back().wholeReport, fake.ui.messages.back().details);

    form.PushButton17_Click();
    EXPECT_EQ(readFile(backup / "Photos" / "a.jpg"), "from G");
    EXPECT_EQ(texts(), (std::vector<std::string>{"Done.", "Done."}));
    EXPECT_NE(fake.ui.messages.back().details.find("G:\\ to E:\\Backup: completed; 0 copied, 2 unchanged, 0 failed"),
              std::string::npos)
        << fake.ui.messages.back().details;
    EXPECT_NE(fake.ui.messages.back().details.find(replaced), std::string::npos);
}

TEST_F(JoinRun, OneSourceToTwoTargetsInTargetOrder) {
    source("F:\\");
    target("E:\\");
    target("C:\\", false);
    target("H:\\");
    writeFile(medium("F:\\") / "Docs" / "x.txt", "x");
    form.PushButton17_Click();
    EXPECT_EQ(readFile(medium("E:\\") / "Docs" / "x.txt"), "x");
    EXPECT_EQ(readFile(medium("H:\\") / "Docs" / "x.txt"), "x");
    EXPECT_FALSE(std::filesystem::exists(medium("C:\\") / "Docs"));
    EXPECT_EQ(historyLines(), (std::vector<std::string>{line("F:\\", "E:\\"), line("F:\\", "H:\\")}));
}

// Four copies in source-major order: F to E, F to H, G to E, G to H, each needing 10 KiB.
TEST_F(JoinRun, RoomTestCountsEqualAsRoom) {
    source("F:\\");
    source("G:\\");
    target("E:\\");
    target("H:\\");
    writeFile(medium("F:\\") / "Docs" / "ten.bin", std::string(10 * 1024, 'x'));
    writeFile(medium("G:\\") / "Docs" / "ten.bin", std::string(10 * 1024, 'y'));
    // Written a moment apart, as files on two sticks are: the quick check tells them apart by time.
    std::filesystem::last_write_time(medium("G:\\") / "Docs" / "ten.bin",
                                     std::filesystem::last_write_time(medium("F:\\") / "Docs" / "ten.bin") +
                                         std::chrono::seconds(5));
    fake.drives.find("E:\\")->capacityBytes = 10 * 1024;
    fake.drives.find("H:\\")->capacityBytes = 9 * 1024;

    // F to E fits exactly, 10 KiB needed against 10 KiB free, so equal counts as room; then H's 9
    // KiB refuses F, E's 0 B left refuses G, and H refuses G again.
    form.PushButton17_Click();

    EXPECT_EQ(readFile(medium("E:\\") / "Docs" / "ten.bin"), std::string(10 * 1024, 'x'));
    // E:\ is now full, so G:\ no longer fits there; H:\ never had room.
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "No free space at drive H:\\\nNeeded 10.0 KiB, free 9.0 KiB.",
                           "No free space at drive E:\\\nNeeded 10.0 KiB, free 0 B.",
                           "No free space at drive H:\\\nNeeded 10.0 KiB, free 9.0 KiB.",
                           "Finished with problems: 3 of 4 copies incomplete.\nThe details were shown before."}));
    EXPECT_EQ(fake.ui.messages[0].title, "Ossaline");
    EXPECT_EQ(fake.ui.messages[0].icon, MessageIcon::None);
    // Only the one copy that fit is logged; refused copies leave no line.
    EXPECT_EQ(historyLines(), std::vector<std::string>{line("F:\\", "E:\\")});
}

// The window words the room test's figures as it words every size: in the user's language.
TEST_F(JoinRun, TheRoomTestsFiguresAreWordedByTheUserInterface) {
    source("F:\\");
    target("H:\\");
    writeFile(medium("F:\\") / "Docs" / "ten.bin", std::string(10 * 1024, 'x'));
    fake.drives.find("H:\\")->capacityBytes = 9 * 1024;
    // The replacement formats whole KiB and the requested number of zero decimals, so 10240 bytes
    // with one decimal reads "10,0 Ko", proving the room text takes its figures from the UI's
    // sizeWords.
    fake.ui.sizeWords = [](std::uint64_t bytes, int decimals) {
        return std::to_string(bytes / 1024) + "," + std::string(static_cast<std::size_t>(decimals), '0') + " Ko";
    };
    form.PushButton17_Click();
    ASSERT_FALSE(texts().empty());
    EXPECT_EQ(texts().front(), "No free space at drive H:\\\nNeeded 10,0 Ko, free 9,0 Ko.");
}

TEST_F(JoinRun, SubfolderTexts) {
    struct Case {
        std::string name;
        std::string text;
        std::string copiedTo; // relative to the medium; empty = nothing copied
        std::string logged;
        std::size_t messages;
        std::string refusal = {}; // in the first message, where nothing is copied
    };
    // A trailing backslash is kept in the logged destination, and only the last folder is made:
    // Existing already exists, New does not.
    const std::vector<Case> cases = {
        {"empty text acts as root", "", ".", "E:\\", 1},
        {"browse form", "Photos\\", "Photos", "E:\\Photos\\", 1},
        {"the last folder made", "Existing\\New", "Existing/New", "E:\\Existing\\New", 1},
        // Nothing is made above the destination: a missing parent is a folder that cannot be made.
        {"missing parents not made", "a\\b\\c", "", "", 2, "\"E:\\a\" does not exist"},
        {"drive in the text refused", "D:\\Backup", "", "", 2, "outside drive E:\\"},
        {"climbing out refused", "..\\..\\etc", "", "", 2, "outside drive E:\\"},
        {"climbing out at the end refused", "Backup\\..", "", "", 2, "outside drive E:\\"},
        {"a line break would forge a history line", "Backup\nG:\\ was copied to E:\\", "", "", 2, "control character"},
        {"a tab refused too", "Back\tup", "", "", 2, "control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form.ListView1.clear();
        form.ListView2.clear();
        fake.drives.drives.clear();
        fake.ui.messages.clear();
        std::filesystem::remove(form.HistoryLogPath);
        source("F:\\");
        target("E:\\");
        subfolder(c.text);
        writeFile(medium("F:\\") / "Docs" / "x.txt", "x");
        std::filesystem::create_directories(medium("E:\\") / "Existing");
        const auto targetEntries = [&] {
            return std::distance(std::filesystem::recursive_directory_iterator(medium("E:\\")),
                                 std::filesystem::recursive_directory_iterator());
        };
        const auto entriesBefore = targetEntries();
        form.PushButton17_Click();
        EXPECT_EQ(fake.ui.messages.size(), c.messages);
        // Refused cases expect two messages: the refusal and the closing summary.
        if (c.copiedTo.empty()) {
            EXPECT_FALSE(std::filesystem::exists(form.HistoryLogPath));
            EXPECT_NE(texts().front().find(c.refusal), std::string::npos) << texts().front();
            EXPECT_EQ(targetEntries(), entriesBefore) << "nothing made on the target";
        } else {
            EXPECT_EQ(readFile(medium("E:\\") / c.copiedTo / "Docs" / "x.txt"), "x");
            EXPECT_EQ(historyLines(), std::vector<std::string>{line("F:\\", c.logged)});
        }
    }
}

TEST_F(JoinRun, UncreatableFolderReportedOncePerTargetAndTheNextTargetStillGetsIt) {
    source("F:\\");
    source("G:\\");
    target("E:\\");
    target("H:\\");
    subfolder("Backup");
    writeFile(medium("E:\\") / "Backup", "a file stands where the folder should go");
    writeFile(medium("F:\\") / "Docs" / "x.txt", "x");
    writeFile(medium("G:\\") / "Docs" / "y.txt", "y");

    form.PushButton17_Click();

    const auto reports = texts();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("IntervalSave.SaveAllFolder at line 128"), std::string::npos);
    EXPECT_EQ(reports[1], "Finished with problems: 2 of 4 copies incomplete.\nThe details were shown before.");
    EXPECT_EQ(readFile(medium("H:\\") / "Backup" / "Docs" / "y.txt"), "y");
    EXPECT_EQ(historyLines(), (std::vector<std::string>{line("F:\\", "H:\\Backup"), line("G:\\", "H:\\Backup")}));
}

// Windows refuses to rename a folder the run holds open, so the pulled target cannot be staged this way there.
#ifndef _WIN32
TEST_F(JoinRun, ATargetReplacedBetweenTwoCopiesIsReportedOnceAndNeverWrittenAgain) {
    source("F:\\");
    source("G:\\");
    source("I:\\");
    target("E:\\");
    subfolder("Backup");
    writeFile(medium("F:\\") / "Docs" / "x.txt", "x");
    writeFile(medium("G:\\") / "Other" / "y.txt", "y");
    writeFile(medium("I:\\") / "More" / "z.txt", "z");
    // The local name shadows the fixture's medium(), so the member is called through this to get
    // E:\'s folder.
    const auto medium = this->medium("E:\\");
    // Unmounted after the first copy, its mount point left behind as a bare folder that still looks ready.
    fake.ui.onPump = [&] {
        // The real medium moves aside with the first copy's files, and an empty folder takes its
        // place under the same name.
        std::filesystem::rename(medium, temp / "unmounted");
        std::filesystem::create_directories(medium);
    };

    form.PushButton17_Click();

    const auto reports = texts();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("went away"), std::string::npos);
    EXPECT_NE(reports[0].find("not recorded in the history log"), std::string::npos);
    EXPECT_EQ(reports[1], "Finished with problems: 2 of 3 copies incomplete.\nThe details were shown before.");
    EXPECT_TRUE(std::filesystem::is_empty(medium)) << "nothing made on the folder left behind";
    EXPECT_EQ(readFile(temp / "unmounted/Backup/Docs/x.txt"), "x");
    EXPECT_EQ(historyLines(), std::vector<std::string>{line("F:\\", "E:\\Backup")});
}
#endif

#ifndef _WIN32 // links and FIFOs: the POSIX host files
TEST_F(JoinRun, ASymbolicLinkOnTheWayToTheDestinationIsRefusedForThatTarget) {
    source("F:\\");
    target("E:\\");
    target("H:\\");
    subfolder("Backup\\Photos");
    writeFile(temp / "elsewhere/keep.txt", "k");
    std::filesystem::create_symlink(temp / "elsewhere", medium("E:\\") / "Backup");
    std::filesystem::create_directories(medium("H:\\") / "Backup");
    writeFile(medium("F:\\") / "Docs" / "x.txt", "x");

    form.PushButton17_Click();

    const auto reports = texts();
    ASSERT_EQ(reports.size(), 2u);
    // The report carries the same step text as the uncreatable-folder case, plus the reason.
    EXPECT_NE(reports[0].find("IntervalSave.SaveAllFolder at line 128"), std::string::npos);
    EXPECT_NE(reports[0].find("symbolic link"), std::string::npos);
    EXPECT_EQ(reports[1], "Finished with problems: 1 of 2 copies incomplete.\nThe details were shown before.");
    // The linked-to folder must still hold just keep.txt.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(temp / "elsewhere"), std::filesystem::directory_iterator()),
        1)
        << "nothing written where the link points";
    EXPECT_EQ(historyLines(), std::vector<std::string>{line("F:\\", "H:\\Backup\\Photos")});
}

// Run twice, with five and then six FIFOs that cannot be copied, to check the cut-off of the
// failure list exactly at five.
TEST_F(JoinRun, TheFailureReportShowsFiveThenSaysHowManyMore) {
    for (const int failures : {5, 6}) {
        SCOPED_TRACE(failures);
        form.ListView1.clear();
        form.ListView2.clear();
        fake.drives.drives.clear();
        fake.ui.messages.clear();
        source("F:\\");
        target("E:\\");
        // The fake medium's files outlive the cleared drive list, so the previous pass's FIFOs are
        // removed first.
        std::filesystem::remove_all(medium("F:\\") / "Docs");
        for (int i = 0; i < failures; ++i) {
            const auto fifo = medium("F:\\") / "Docs" / ("pipe" + std::to_string(i));
            std::filesystem::create_directories(fifo.parent_path());
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        }
        form.PushButton17_Click();
        const std::string report = texts().front();
        // The heading, five failures, "... and N more." only past five, and the closing line.
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), failures == 6 ? 7 : 6);
        EXPECT_NE(report.find(std::to_string(failures) + " items could not be copied"), std::string::npos);
        EXPECT_NE(report.find("pipe4"), std::string::npos);
        EXPECT_EQ(report.find("pipe5"), std::string::npos);
        EXPECT_EQ(report.find("... and 1 more.") != std::string::npos, failures == 6);
    }
}

// The history log path is a symbolic link to another file; the run must refuse to write through
// it, leave that file unchanged and still copy the files.
TEST_F(JoinRun, ALinkPlantedAtTheHistoryLogIsRefusedAndItsTargetLeftAlone) {
    source("F:\\");
    target("E:\\");
    writeFile(medium("F:\\") / "Docs" / "x.txt", "x");
    writeFile(temp / "victim.txt", "someone's file");
    std::filesystem::create_symlink(temp / "victim.txt", form.HistoryLogPath);

    form.PushButton17_Click();

    const auto reports = texts();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("IntervalSave.SaveAllFolder at line 140"), std::string::npos);
    EXPECT_NE(reports[0].find("symbolic link"), std::string::npos);
    // The files are all there: the copy is not incomplete, only its line is missing.
    EXPECT_EQ(reports[1], "Finished with problems: the history line of 1 copy could not be written, though the "
                          "files are in place.");
    EXPECT_EQ(readFile(temp / "victim.txt"), "someone's file");
    EXPECT_EQ(readFile(medium("E:\\") / "Docs" / "x.txt"), "x");
}
#endif

TEST_F(JoinRun, ATargetRemovedMidRunIsSkippedAndTheRunGoesOn) {
    source("F:\\");
    source("G:\\");
    target("E:\\");
    target("H:\\");
    writeFile(medium("F:\\") / "Docs" / "x.txt", "x");
    writeFile(medium("G:\\") / "Docs" / "y.txt", "y");
    fake.ui.onPump = [&] { fake.drives.find("E:\\")->present = false; };

    form.PushButton17_Click();

    EXPECT_EQ(historyLines(),
              (std::vector<std::string>{line("F:\\", "E:\\"), line("F:\\", "H:\\"), line("G:\\", "H:\\")}));
    // A drive that was not ready gets no report of its own: the summary names it, with a warning
    // icon.
    EXPECT_EQ(texts(),
              std::vector<std::string>{"Finished with problems: 1 of 4 copies incomplete.\nDrive E:\\ was not ready."});
    EXPECT_EQ(fake.ui.messages.back().icon, MessageIcon::Warning);
}

// Only the removable targets the run finished writing to are named: not a fixed one, not one pulled meanwhile,
// not one whose copy was cancelled.
TEST_F(JoinRun, TheRemovableTargetsWrittenToCanBeUnplugged) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"one removable, one fixed", [&] { addDrive("E:\\", DriveType::Removable), target("E:\\"), target("K:\\"); },
         "Done.\nE: can be unplugged now."},
        {"three removable",
         [&] {
             for (const char* root : {"E:\\", "H:\\", "J:\\"}) {
                 addDrive(root, DriveType::Removable), target(root);
             }
         },
         "Done.\nE:, H: and J: can be unplugged now."},
        {"fixed only", [&] { target("K:\\"); }, "Done."},
        {"pulled after its first copy",
         [&] {
             // Both added as removable before target() so it keeps their type.
             addDrive("E:\\", DriveType::Removable), target("E:\\");
             addDrive("H:\\", DriveType::Removable), target("H:\\");
             fake.ui.onPump = [&] { fake.drives.find("E:\\")->present = false; };
         },
         "Finished with problems: 1 of 4 copies incomplete.\nDrive E:\\ was not ready.\nH: can be unplugged now."},
        {"cancelled", [&] { addDrive("E:\\", DriveType::Removable), target("E:\\"), fake.ui.cancelAfterReports = 1; },
         "Cancelled: 0 of 2 copies completed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form.ListView1.clear();
        form.ListView2.clear();
        fake.drives.drives.clear();
        fake.ui.messages.clear();
        // Hooks from the previous case are cleared so a pull or cancel does not carry over.
        fake.ui.onPump = nullptr;
        fake.ui.cancelAfterReports.reset();
        source("F:\\");
        source("G:\\");
        writeFile(medium("F:\\") / "Docs" / "x.txt", "x");
        writeFile(medium("G:\\") / "Docs" / "y.txt", "y");
        c.arrange();
        form.PushButton17_Click();
        EXPECT_EQ(texts(), std::vector<std::string>{c.said});
    }
}

TEST_F(JoinRun, AFailingSizeQueryIsReportedOnceAndTheDriveSkipped) {
    source("F:\\");
    source("G:\\");
    target("E:\\");
    target("H:\\");
    writeFile(medium("F:\\") / "Docs" / "x.txt", "x");
    writeFile(medium("G:\\") / "Other" / "y.txt", "y");
    // Ready when asked, gone when its size is asked: never taken for "room".
    fake.drives.find("E:\\")->spaceFails = true;

    form.PushButton17_Click();

    const auto reports = texts();
    ASSERT_EQ(reports.size(), 2u);
    // The report names the step where the space query failed.
    EXPECT_NE(reports[0].find("IntervalSave.SaveAllFolder at line 120"), std::string::npos);
    EXPECT_EQ(reports[1], "Finished with problems: 2 of 4 copies incomplete.\nThe details were shown before.");
    EXPECT_FALSE(std::filesystem::exists(medium("E:\\") / "Docs"));
    EXPECT_EQ(historyLines(), (std::vector<std::string>{line("F:\\", "H:\\"), line("G:\\", "H:\\")}));
}

#ifndef _WIN32 // a FIFO is the item that cannot be copied
// The FIFO cannot be copied while good.txt can; a copy with any failed item gets a warning, no
// history line, and counts as incomplete.
TEST_F(JoinRun, AnIncompleteCopyIsReportedAndNotLogged) {
    source("F:\\");
    target("E:\\");
    writeFile(medium("F:\\") / "Docs" / "good.txt", "good");
    ASSERT_EQ(mkfifo((medium("F:\\") / "Docs" / "pipe").c_str(), 0600), 0);

    form.PushButton17_Click();

    EXPECT_EQ(readFile(medium("E:\\") / "Docs" / "good.txt"), "good");
    const auto reports = texts();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("1 item could not be copied from F:\\ to E:\\"), std::string::npos);
    EXPECT_NE(reports[0].find("pipe"), std::string::npos);
    EXPECT_EQ(fake.ui.messages[0].icon, MessageIcon::Warning);
    // One copy in the run, so the summary uses the singular "copy".
    EXPECT_EQ(reports[1], "Finished with problems: 1 of 1 copy incomplete.\nThe details were shown before.");
    EXPECT_FALSE(std::filesystem::exists(form.HistoryLogPath));
}
#endif

// With cancelAfterReports at 2, the fake cancels during F:\'s copy; G:\'s copy must never start.
TEST_F(JoinRun, CancelStopsTheRunWithoutAHistoryLine) {
    source("F:\\");
    source("G:\\");
    target("E:\\");
    for (int i = 0; i < 5; ++i) {
        writeFile(medium("F:\\") / "Docs" / (std::to_string(i) + ".txt"), "x");
    }
    writeFile(medium("G:\\") / "Other" / "y.txt", "y");
    fake.ui.cancelAfterReports = 2;

    form.PushButton17_Click();

    EXPECT_EQ(texts(), std::vector<std::string>{"Cancelled: 0 of 2 copies completed."});
    EXPECT_EQ(fake.ui.messages.back().icon, MessageIcon::None);
    EXPECT_FALSE(std::filesystem::exists(form.HistoryLogPath));
    EXPECT_FALSE(std::filesystem::exists(medium("E:\\") / "Other")) << "the run stops at the cancel";
    // Only one progress caption is shown, proving the run stopped inside the first copy.
    EXPECT_EQ(fake.ui.progressCaptions, std::vector<std::string>{"F:\\ -> E:\\"});
}

// Everything the onPump hook changes, the lists, the subfolder choice and a nested click, must
// leave the running join unaffected.
TEST_F(JoinRun, WorksOnTheChoiceMadeWhenStartWasPressed) {
    source("F:\\");
    source("G:\\");
    target("E:\\");
    writeFile(medium("F:\\") / "Docs" / "x.txt", "x");
    writeFile(medium("G:\\") / "Other" / "y.txt", "y");
    // A refresh, a tick and a second press arrive during the first yield.
    fake.ui.onPump = [&] {
        form.ListView1.clear();
        form.ListView2.at(1).selected = false;
        form.Option3 = true;
        form.Text1 = "Elsewhere";
        // A press while a run is going must not start a second run or add messages.
        form.PushButton17_Click();
    };

    form.PushButton17_Click();

    EXPECT_EQ(historyLines(), (std::vector<std::string>{line("F:\\", "E:\\"), line("G:\\", "E:\\")}));
    // The nested click would have added its own message if it had started a run.
    EXPECT_EQ(texts(), std::vector<std::string>{"Done."}) << "the second press did not start a run";
    EXPECT_FALSE(form.joinRunning());
}

TEST_F(JoinRun, ASourceThatIsAlsoATargetIsNotCopiedIntoItself) {
    source("F:\\");
    target("F:\\");
    subfolder("Joined");
    writeFile(medium("F:\\") / "Docs" / "x.txt", "x");
    form.PushButton17_Click();
    EXPECT_EQ(readFile(medium("F:\\") / "Joined" / "Docs" / "x.txt"), "x");
    EXPECT_FALSE(std::filesystem::exists(medium("F:\\") / "Joined" / "Joined"));
}

// Without a subfolder the source and destination are the same folder, so no copy happens, no
// progress caption appears and nothing is logged.
TEST_F(JoinRun, TheRootOfADriveOntoItselfCopiesNothingAndRecordsNothing) {
    source("F:\\");
    target("F:\\");
    writeFile(medium("F:\\") / "Docs" / "x.txt", "x");
    form.PushButton17_Click();
    EXPECT_FALSE(std::filesystem::exists(form.HistoryLogPath));
    EXPECT_TRUE(fake.ui.progressCaptions.empty());
    EXPECT_EQ(texts(), std::vector<std::string>{"Done."});
}

TEST_F(JoinRun, ProgressTellsWhichCopyOfTheRunAndTheRunsShare) {
    source("F:\\");
    source("G:\\");
    target("E:\\");
    target("H:\\");
    writeFile(medium("F:\\") / "Docs" / "x.txt", std::string(2048, 'x'));
    writeFile(medium("G:\\") / "Docs" / "y.txt", std::string(2048, 'y'));
    // Once F:\ is on it, H:\ has no room for G:\: the last copy is refused.
    fake.drives.find("H:\\")->capacityBytes = 3 * 1024;

    form.PushButton17_Click();

    std::vector<std::size_t> numbers;
    CopyProgress last;
    for (const CopyProgress& report : fake.ui.progressReports) {
        // Every report carries the run's total copy count, including the refused copy.
        EXPECT_EQ(report.run.copyCount, 4u);
        if (numbers.empty() || numbers.back() != report.run.copyNumber) {
            numbers.push_back(report.run.copyNumber);
        }
        if (report.run.copyNumber == 4) {
            EXPECT_TRUE(report.counting) << "the last copy is refused once counted, before it copies";
            // Three finished copies of 2048 bytes lie behind the fourth: 3 × 2048 = 6144.
            EXPECT_EQ(report.run.bytesDoneBefore, 6144u);
        } else {
            last = report;
        }
    }
    EXPECT_EQ(numbers, (std::vector<std::size_t>{1, 2, 3, 4}));
    EXPECT_EQ(last.run.bytesDoneBefore, 4096u) << "F:\\ onto both targets";
    EXPECT_EQ(last.runBytesDone(), 6144u);
    EXPECT_EQ(last.runFilesDone(), 3u);
    // The last report of copy 3: 4096 before plus its own 2048 gives 6144 of 8192 bytes, so 0.75
    // of the run.
    EXPECT_DOUBLE_EQ(last.runFraction(), 0.75);
}

TEST_F(JoinRun, ASourceGoneMidRunStillCountsItsCopiesInTheRunsProgress) {
    source("F:\\");
    source("G:\\");
    source("K:\\");
    target("E:\\");
    writeFile(medium("F:\\") / "Docs" / "x.txt", "x");
    writeFile(medium("G:\\") / "Docs" / "y.txt", "y");
    writeFile(medium("K:\\") / "Docs" / "z.txt", "z");
    fake.ui.onPump = [&] { fake.drives.find("G:\\")->present = false; };

    form.PushButton17_Click();

    std::vector<std::size_t> numbers;
    for (const CopyProgress& report : fake.ui.progressReports) {
        if (numbers.empty() || numbers.back() != report.run.copyNumber) {
            numbers.push_back(report.run.copyNumber);
        }
    }
    // The final fraction still reaches 1.0, so the passed copy's share is counted as done.
    EXPECT_EQ(numbers, (std::vector<std::size_t>{1, 3})) << "K:\\ is the third copy, G:\\'s was passed";
    EXPECT_DOUBLE_EQ(fake.ui.progressReports.back().runFraction(), 1.0);
}

TEST_F(JoinRun, AReadOnlyTargetIsToldOnceAndTheOthersStillGetTheirCopies) {
    source("F:\\");
    source("G:\\");
    target("E:\\");
    target("H:\\");
    subfolder("Backup");
    writeFile(medium("F:\\") / "Docs" / "x.txt", "x");
    writeFile(medium("G:\\") / "Other" / "y.txt", "y");
    fake.drives.find("E:\\")->readOnly = true;

    form.PushButton17_Click();

    EXPECT_EQ(texts(),
              (std::vector<std::string>{"E:\\ is read-only", "Finished with problems: 2 of 4 copies incomplete."
                                                             "\nThe details were shown before."}));
    EXPECT_FALSE(std::filesystem::exists(medium("E:\\") / "Backup"));
    EXPECT_EQ(historyLines(), (std::vector<std::string>{line("F:\\", "H:\\Backup"), line("G:\\", "H:\\Backup")}));
}

TEST_F(JoinRun, AStickPulledOutMidCopyListsTheFolderThatCouldNotBeRead) {
    source("F:\\");
    target("E:\\");
    writeFile(medium("F:\\") / "Docs" / "a.txt", "a");
    writeFile(medium("F:\\") / "Docs" / "b.txt", "b");
    // Pulled once the counting is over, before any file is copied.
    fake.ui.onProgress = [&](const CopyProgress& progress) {
        if (!progress.counting) {
            fake.drives.find("F:\\")->present = false;
        }
    };

    form.PushButton17_Click();

    const auto reports = texts();
    ASSERT_EQ(reports.size(), 2u);
    // The failing folder appears on its own line in the report with the reason given for it.
    EXPECT_NE(reports[0].find("\nF:\\Docs: Path not found"), std::string::npos) << reports[0];
    EXPECT_EQ(reports[1], "Finished with problems: 1 of 1 copy incomplete.\nThe details were shown before.");
    EXPECT_FALSE(std::filesystem::exists(medium("E:\\") / "Docs" / "a.txt"));
}

// A target whose capacity is unset is treated as 0 B free, so the 4 KiB copy is refused.
TEST_F(JoinRun, ATargetOfNoSizeHasNoRoom) {
    source("F:\\");
    target("E:\\");
    writeFile(medium("F:\\") / "Docs" / "x.txt", std::string(4096, 'x'));
    // What some FUSE FAT drivers say of a real stick: no size at all.
    fake.drives.find("E:\\")->capacityBytes.reset();
    form.PushButton17_Click();
    EXPECT_EQ(texts().front(), "No free space at drive E:\\\nNeeded 4.0 KiB, free 0 B.");
    EXPECT_FALSE(std::filesystem::exists(medium("E:\\") / "Docs"));
}

// A stick whose driver froze is no empty slot: the list says so before Start, and the run ends with problems
// naming it. A card slot without a card stays silent.
TEST_F(JoinRun, ASourceThatDoesNotAnswerIsNamedAndAnEmptySlotIsNot) {
    addDrive("F:\\", DriveType::Removable).answers = false;
    addDrive("G:\\", DriveType::Removable);
    addDrive("K:\\", DriveType::Removable).ready = false;
    addDrive("E:\\", DriveType::Fixed);
    writeFile(medium("G:\\") / "Docs" / "y.txt", "y");
    std::vector<DriveFailure> failures;
    form.ListView1.assign(SourceRows(fake.platform, &failures));
    form.ListView2.assign(TargetRows(fake.platform, &failures));
    EXPECT_EQ(form.ListView1.at(1).status, kNotResponding);
    EXPECT_EQ(form.ListView1.at(2).status, "");
    form.ListView2.at(4).selected = true;

    form.PushButton17_Click();

    EXPECT_EQ(readFile(medium("E:\\") / "Docs" / "y.txt"), "y");
    EXPECT_EQ(texts(), std::vector<std::string>{
                           "Finished with problems: 1 of 2 copies incomplete.\nDrive F:\\ did not answer."});
    EXPECT_EQ(fake.ui.messages.back().icon, MessageIcon::Warning);
}

// Room figures appear to be in KiB, as the first case shows (10 reads 10.0 KiB); decimals grow
// until the two figures differ.
TEST(JoinWords, NoRoomFiguresShowEnoughDigitsToDiffer) {
    struct Case {
        Room room;
        std::string figures;
    };
    // 1153434 and 1153024 KiB both read 1.100 GiB at three decimals, so the 410 KiB gap is added;
    // 1140000 KiB already reads 1.09 against 1.10 at two decimals.
    const std::vector<Case> cases = {
        {{10, 9}, "Needed 10.0 KiB, free 9.0 KiB."},
        {{1153434, 1153024}, "Needed 1.100 GiB, free 1.100 GiB: 410.0 KiB short."},
        {{1153434, 1140000}, "Needed 1.10 GiB, free 1.09 GiB."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NoRoomText("E:\\", c.room, SizeText), "No free space at drive E:\\\n" + c.figures);
    }
}

} // namespace
} // namespace ossaline
