/*
 * In-process tests of the command-line front end. RunCli gets the arguments, a factory that builds
 * a Platform over fake drives, files, settings, clock and environment with Windows paths, a
 * Terminal whose interrupt hooks the test controls, and string streams for standard output and
 * error. Tests write files on a drive's medium, run a command, then compare exact text, exit codes
 * and the files left behind. Separate tests cover the prefixing of terminal messages and the UTF-8
 * checks the JSON output relies on.
 */
#include "app/settings.h"
#include "base/error_report.h"
#include "cli/cli.h"
#include "cli/json.h"
#include "cli/terminal_user_interface.h"
#include "support/form_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>

namespace ossaline {
namespace {

class Cli : public testing::FormFixture {
protected:
    // A: has no label and C: is the only fixed drive; these four shape the lists below.
    void SetUp() override {
        addDrive("A:\\", DriveType::Removable);
        addDrive("C:\\", DriveType::Fixed, "SYSTEM");
        addDrive("E:\\", DriveType::Removable, "PHOTOS \"2026\"");
        addDrive("F:\\", DriveType::Removable, "MUSIC");
        // TEMP names drive C:, so the history log Ossaline.txt lands on C:'s medium, where the
        // tests read it.
        fake.environment.variables["TEMP"] = "C:";
        // The terminal asks this lambda whether Ctrl+C was pressed, so a test cancels a run by
        // setting interrupted.
        terminal.interrupted = [this] { return interrupted; };
    }
    int run(std::vector<std::string> arguments) {
        // Clears both streams, so each run's output is compared on its own.
        out.str({});
        err.str({});
        return cli::RunCli(
            arguments,
            [&](UserInterface& ui) -> Platform& {
                // The Platform is built only when RunCli asks for it and is kept in the fixture's
                // optional; emplace replaces the one from an earlier run.
                return platform.emplace(Platform{fake.drives, fake.files, fake.settings, ui, fake.clock,
                                                 fake.environment, PathFlavour::Windows});
            },
            terminal, out, err);
    }
    // Receive what RunCli writes to standard output and standard error.
    std::ostringstream out, err;
    bool interrupted = false;
    cli::Terminal terminal;
    std::optional<Platform> platform;
};

TEST_F(Cli, ListPrintsBothListsAsTheWindowFillsThem) {
    // A: is in neither list and C: appears only among the targets, unticked, while removable E:
    // and F: are in both, ticked.
    EXPECT_EQ(run({"list"}), 0);
    EXPECT_EQ(out.str(), "sources\tE:\\\tPHOTOS \"2026\"\tticked\n"
                         "sources\tF:\\\tMUSIC\tticked\n"
                         "targets\tC:\\\tSYSTEM\tunticked\n"
                         "targets\tE:\\\tPHOTOS \"2026\"\tticked\n"
                         "targets\tF:\\\tMUSIC\tticked\n");
    // The JSON form gives the same rows as objects, with the backslashes and quotes of roots and
    // labels escaped.
    EXPECT_EQ(run({"list", "--json"}), 0);
    EXPECT_EQ(out.str(), "[\n"
                         "  {\"list\": \"sources\", \"root\": \"E:\\\\\", \"label\": \"PHOTOS \\\"2026\\\"\", "
                         "\"ticked\": true},\n"
                         "  {\"list\": \"sources\", \"root\": \"F:\\\\\", \"label\": \"MUSIC\", \"ticked\": true},\n"
                         "  {\"list\": \"targets\", \"root\": \"C:\\\\\", \"label\": \"SYSTEM\", \"ticked\": false},\n"
                         "  {\"list\": \"targets\", \"root\": \"E:\\\\\", \"label\": \"PHOTOS \\\"2026\\\"\", "
                         "\"ticked\": true},\n"
                         "  {\"list\": \"targets\", \"root\": \"F:\\\\\", \"label\": \"MUSIC\", \"ticked\": true}\n"
                         "]\n");
}

TEST_F(Cli, ListSpaceGivesReadinessAndFiguresOrTheReason) {
    // F: is not ready, and C: loses its capacity, so its figures come from availableBytes and
    // totalBytes: 3 TiB free is 3221225472 KiB, and the 1 TiB used is 1073741824 KiB.
    fake.drives.find("F:\\")->ready = false;
    auto& system = *fake.drives.find("C:\\");
    system.capacityBytes.reset();
    system.availableBytes = 3ULL << 40;
    system.totalBytes = 4ULL << 40;
    EXPECT_EQ(run({"list", "--space", "--json"}), 0);
    EXPECT_NE(out.str().find("\"root\": \"C:\\\\\", \"label\": \"SYSTEM\", \"ticked\": false, \"ready\": true, "
                             "\"freeKB\": 3221225472, \"usedKB\": 1073741824}"),
              std::string::npos)
        << out.str();
    // A drive that is not ready gets ready false and a spaceError instead of figures, and its
    // label comes out empty.
    EXPECT_NE(out.str().find("\"root\": \"F:\\\\\", \"label\": \"\", \"ticked\": true, \"ready\": false, "
                             "\"spaceError\": \"Device unavailable: F:\\\\\"}"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(run({"list", "--space"}), 0);
    EXPECT_NE(out.str().find("targets\tC:\\\tSYSTEM\tunticked\tready\tfree 3221225472 KiB\tused 1073741824 KiB\n"),
              std::string::npos);
}

TEST_F(Cli, SummaryMatchesTheWindowLabel) {
    EXPECT_EQ(run({"summary", "--source", "F:\\", "--source", "G:\\", "--target", "E:\\", "--target-hard", "H:\\",
                   "--subfolder", "Backup\\"}),
              0);
    // Removable and hard targets share one label, the subfolder is put after each target root, and
    // the second line names the hard drive.
    EXPECT_EQ(out.str(), "USB drive(s) F:\\ and G:\\ will be saved to USB drive E:\\Backup\\hard drive H:\\Backup\\\n"
                         "Save To This Folder On H:\\\n");
    // Roots written without their separator: the subfolder still goes below each drive, as join writes it.
    EXPECT_EQ(run({"summary", "--source", "F:", "--target", "E:", "--target-hard", "H:", "--subfolder", "Backup\\"}),
              0);
    // F:, E: and H: without a backslash are written with one, and the subfolder still goes below
    // each root.
    EXPECT_EQ(out.str(), "USB drive(s) F:\\ will be saved to USB drive E:\\Backup\\hard drive H:\\Backup\\\n"
                         "Save To This Folder On H:\\\n");
    EXPECT_EQ(run({"summary", "--source", "F:\\"}), 0);
    // With no target, the text after 'saved to' and after 'On' stays empty.
    EXPECT_EQ(out.str(), "USB drive(s) F:\\ will be saved to \nSave To This Folder On \n");
}

TEST_F(Cli, JoinPrintsEachHistoryLineAndPrefixesEveryMessage) {
    // 4096 bytes on F:'s medium, to be copied under the Joined subfolder of C:.
    testing::writeFile(medium("F:\\") / "Docs" / "x.txt", std::string(4096, 'x'));
    int caught = 0;
    terminal.catchInterrupts = [&] { ++caught; };
    EXPECT_EQ(run({"join", "--source", "F:\\", "--target", "C:\\", "--subfolder", "Joined"}), 0);
    // The join installs its interrupt handler exactly once.
    EXPECT_EQ(caught, 1) << "Ctrl+C asks the copy to stop rather than ending the program";
    EXPECT_EQ(testing::readFile(medium("C:\\") / "Joined" / "Docs" / "x.txt"), std::string(4096, 'x'));
    // The history line ends in CR LF in the log but in LF on standard output.
    EXPECT_EQ(testing::readFile(medium("C:\\") / "Ossaline.txt"),
              "F:\\ was copied to C:\\Joined at " + fake.clock.now + "\r\n");
    EXPECT_EQ(out.str(), "F:\\ was copied to C:\\Joined at " + fake.clock.now + "\n");
    // Not a terminal: no progress at all.
    EXPECT_EQ(err.str(), "ossaline-cli: Done.\n");

    // With no room on C:, the problem goes to standard error as messages, the exit is
    // kExitProblems and no history line is printed.
    fake.drives.find("C:\\")->capacityBytes = 0;
    EXPECT_EQ(run({"join", "--source", "F:\\", "--target", "C:\\"}), cli::kExitProblems);
    EXPECT_EQ(out.str(), "");
    // 4096 bytes needed shows as 4.0 KiB; a message's second line is indented two spaces after the
    // prefix.
    EXPECT_EQ(err.str(), "ossaline-cli: No free space at drive C:\\\n"
                         "ossaline-cli:   Needed 4.0 KiB, free 0 B.\n"
                         "ossaline-cli: warning: Finished with problems: 1 of 1 copy incomplete.\n"
                         "ossaline-cli:   The details were shown before.\n");
}

TEST_F(Cli, ExitCodesTellWhatHappened) {
    // G: gives the runs a second target, and Users on C: is a folder used as a source that is not
    // a drive.
    addDrive("G:\\", DriveType::Removable, "SPARE");
    testing::writeFile(medium("F:\\") / "Docs" / "x.txt", std::string(4096, 'x'));
    testing::writeFile(medium("C:\\") / "Users" / "ann.txt", "a folder, no drive");
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::function<void()> setUp;
        int exit;
        std::string err; // expected in standard error
    };
    const auto none = [] {};
    // The cases span 0 every copy done, 1 some problems, 2 nothing copied, 64 for a root named
    // twice (in any letter case or without its backslash), and 130 cancelled.
    const std::vector<Case> cases = {
        {"every copy completed",
         {"join", "--source", "F:\\", "--target", "C:\\", "--target", "G:\\"},
         none,
         0,
         "ossaline-cli: Done.\n"},
        {"a root written without its backslash",
         {"join", "--source", "F:", "--target", "C:", "--subfolder", "In"},
         none,
         0,
         "ossaline-cli: Done.\n"},
        {"no room on one target (for a folder the stick is not in yet)",
         {"join", "--source", "F:\\", "--target", "C:\\", "--target", "G:\\", "--subfolder", "New"},
         [&] { fake.drives.find("G:\\")->capacityBytes = 0; },
         1,
         "ossaline-cli: No free space at drive G:\\\n"},
        {"one of two sources missing",
         {"join", "--source", "F:\\", "--source", "K:\\", "--target", "C:\\"},
         none,
         1,
         "ossaline-cli: source K:\\ is not a drive: there is no such drive or folder\n"},
        {"one of two targets not answering",
         {"join", "--source", "F:\\", "--target", "C:\\", "--target", "G:\\"},
         [&] { fake.drives.find("G:\\")->answers = false; },
         1,
         "ossaline-cli: target G:\\ does not answer\n"},
        {"no source given",
         {"join", "--target", "C:\\"},
         none,
         2,
         "ossaline-cli: nothing copied: no source given (--source ROOT)\n"},
        {"no target given",
         {"join", "--source", "F:\\"},
         none,
         2,
         "ossaline-cli: nothing copied: no target given (--target ROOT)\n"},
        {"the only source is a folder, not a drive",
         {"join", "--source", "C:\\Users\\", "--target", "G:\\"},
         none,
         2,
         "ossaline-cli: source C:\\Users\\ is not a drive: it is a folder, not the root of a drive\n"
         "ossaline-cli: nothing copied: the source is not a ready drive\n"},
        {"no target answers",
         {"join", "--source", "F:\\", "--target", "G:\\", "--target", "K:\\"},
         [&] { fake.drives.find("G:\\")->answers = false; },
         2,
         "ossaline-cli: target G:\\ does not answer\n"
         "ossaline-cli: target K:\\ is not a drive: there is no such drive or folder\n"
         "ossaline-cli: nothing copied: none of the targets is a ready drive\n"},
        {"a target named twice",
         {"join", "--source", "F:\\", "--target", "C:\\", "--target", "C:"},
         none,
         64,
         "ossaline-cli: target C:\\ is named twice\n"},
        {"a source named twice, in other letters",
         {"join", "--source", "F:\\", "--source", "f:", "--target", "C:\\"},
         none,
         64,
         "ossaline-cli: source f:\\ is named twice\n"},
        {"Ctrl+C",
         {"join", "--source", "F:\\", "--target", "C:\\"},
         [&] { interrupted = true; },
         130,
         "ossaline-cli: Cancelled: 0 of 1 copy completed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with C: and G: answering and holding 1 GiB, undoing what an earlier
        // setUp changed.
        for (const char* root : {"C:\\", "G:\\"}) {
            fake.drives.find(root)->answers = true;
            fake.drives.find(root)->capacityBytes = std::uint64_t{1} << 30;
        }
        interrupted = false;
        c.setUp();
        EXPECT_EQ(run(c.arguments), c.exit);
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        // For exit 2 the expected text is the whole of standard error, not just part of it.
        if (c.exit == 2) {
            EXPECT_EQ(err.str(), c.err);
        }
    }
    // The root written without its separator still means the drive: the subfolder went below it.
    EXPECT_TRUE(std::filesystem::exists(medium("C:\\") / "In" / "Docs" / "x.txt"));
    // The history line names the target with the subfolder below the root.
    EXPECT_NE(testing::readFile(medium("C:\\") / "Ossaline.txt").find("F:\\ was copied to C:\\In at "),
              std::string::npos);
}

// Ready when the run starts, gone when its copy comes: nothing was copied (2), never "every copy completed".
TEST_F(Cli, ADriveGoneBetweenTheStartAndItsCopyMeansNothingCopied) {
    testing::writeFile(medium("F:\\") / "Docs" / "x.txt", "x");
    // A drive service that answers readiness for F: as usual once and as not ready after that.
    struct Fading : fake::FakeDriveService {
        int answers = 1; // readiness questions about F:\ answered before it goes
        Readiness readiness(const std::string& root) override {
            // The first call sees 1 and passes on; every later call sees 0 or less and gets
            // NotReady.
            if (root == "F:\\" && answers-- <= 0) {
                return Readiness::NotReady;
            }
            return FakeDriveService::readiness(root);
        }
    } fading;
    // Copies the fixture's drives, so all but F:'s readiness behaves as in the other tests.
    fading.drives = fake.drives.drives;
    const int exit = cli::RunCli(
        {"join", "--source", "F:\\", "--target", "C:\\"},
        [&](UserInterface& ui) -> Platform& {
            return platform.emplace(
                Platform{fading, fake.files, fake.settings, ui, fake.clock, fake.environment, PathFlavour::Windows});
        },
        terminal, out, err);
    // The only copy never happened, so the exit is nothing copied and no Docs folder appears on
    // C:.
    EXPECT_EQ(exit, cli::kExitNothingCopied) << err.str();
    EXPECT_FALSE(std::filesystem::exists(medium("C:\\") / "Docs"));
    EXPECT_NE(err.str().find("Drive F:\\ was not ready."), std::string::npos) << err.str();
}

TEST_F(Cli, DryRunPrintsThePlanAndExitsAsTheRunWould) {
    addDrive("G:\\", DriveType::Removable, "SPARE");
    testing::writeFile(medium("F:\\") / "Docs" / "x.txt", std::string(4096, 'x'));
    fake.drives.find("G:\\")->capacityBytes = 2048;
    // K: does not exist and G: holds only 2048 bytes, so just one of the four copies would
    // succeed, giving kExitProblems.
    EXPECT_EQ(run({"join", "--dry-run", "--source", "F:\\", "--source", "K:\\", "--target", "C:\\", "--target", "G:\\",
                   "--subfolder", "Joined"}),
              cli::kExitProblems);
    // Each source and target with its readiness, then one row per source and target pair with a
    // verdict; sizes are in KiB, so 4096 bytes needs 4 KiB and C:'s 1 GiB shows as 1048576 KiB
    // free.
    EXPECT_EQ(out.str(), "source\tF:\\\tready\n"
                         "source\tK:\\\tis not a drive: there is no such drive or folder\n"
                         "target\tC:\\\tready\n"
                         "target\tG:\\\tready\n"
                         "copy\tF:\\\tC:\\Joined\twould copy\tneeds 4 KiB, 1048576 KiB free\t1 to copy, 0 unchanged\n"
                         "copy\tF:\\\tG:\\Joined\tno room\tneeds 4 KiB, 2 KiB free\n"
                         "copy\tK:\\\tC:\\Joined\tsource not ready\n"
                         "copy\tK:\\\tG:\\Joined\tsource not ready\n");
    // The dry run writes nothing to standard error and creates no folder.
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(std::filesystem::exists(medium("C:\\") / "Joined"));

    EXPECT_EQ(run({"join", "--dry-run", "--source", "F:\\", "--target", "C:\\"}), cli::kExitOk);
    // A subfolder whose .. leaves the drive is refused for that copy, giving kExitProblems.
    EXPECT_EQ(run({"join", "--dry-run", "--source", "F:\\", "--target", "C:\\", "--subfolder", "..\\Up"}),
              cli::kExitProblems);
    EXPECT_NE(out.str().find("copy\tF:\\\tC:\\\trefused\tThe folder \"..\\Up\" would lead outside drive C:\\\n"),
              std::string::npos)
        << out.str();
    // Ctrl+C during a dry run ends the program at once: nothing is being copied.
    int caught = 0;
    terminal.catchInterrupts = [&] { ++caught; };
    // A dry run never installs the interrupt handler, so caught stays 0, and the exit is nothing
    // copied.
    EXPECT_EQ(run({"join", "--dry-run", "--source", "K:\\", "--target", "C:\\"}), cli::kExitNothingCopied);
    EXPECT_EQ(caught, 0);
    EXPECT_EQ(err.str(), "ossaline-cli: nothing would be copied: the source is not a ready drive\n");
    // A dry run writes no history log.
    EXPECT_FALSE(std::filesystem::exists(medium("C:\\") / "Ossaline.txt"));
}

// A re-join needs room only for what it writes; copying everything again (--all, or the setting) needs it all.
TEST_F(Cli, DryRunCountsWhatTheRunWouldWrite) {
    testing::writeFile(medium("F:\\") / "Docs" / "x.txt", std::string(4096, 'x'));
    const std::vector<std::string> join = {"join", "--source", "F:\\", "--target", "C:\\"};
    // A first join puts x.txt on C:, so the re-join finds it unchanged.
    ASSERT_EQ(run(join), cli::kExitOk);
    // Leaves 2048 bytes free beside the copied file and the log: enough for a re-join that writes
    // nothing, too little to write the 4096 bytes again.
    fake.drives.find("C:\\")->capacityBytes = 4096 + 2048 + testing::readFile(medium("C:\\") / "Ossaline.txt").size();
    struct Case {
        std::vector<std::string> extra;
        std::string copyAllSetting;
        std::string verdict;
        int exit;
    };
    // A CopyAll setting of 'garbled' counts as off, like no setting at all, while 'True' acts as
    // --all does.
    const std::vector<Case> cases = {
        {{}, "", "would copy\tneeds 0 KiB, 2 KiB free\t0 to copy, 1 unchanged", cli::kExitOk},
        {{}, "garbled", "would copy\tneeds 0 KiB, 2 KiB free\t0 to copy, 1 unchanged", cli::kExitOk},
        {{"--all"}, "", "no room\tneeds 4 KiB, 2 KiB free", cli::kExitProblems},
        {{}, "True", "no room\tneeds 4 KiB, 2 KiB free", cli::kExitProblems},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copyAllSetting + (c.extra.empty() ? "" : c.extra.front()));
        // Erased each time, so one case's setting does not leak into the next.
        fake.settings.values.erase(SettingKey::CopyAll);
        if (!c.copyAllSetting.empty()) {
            fake.settings.values[SettingKey::CopyAll] = c.copyAllSetting;
        }
        std::vector<std::string> arguments = join;
        // --dry-run goes right after join, and is taken out again below for the real run.
        arguments.insert(arguments.begin() + 1, "--dry-run");
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(run(arguments), c.exit);
        EXPECT_NE(out.str().find("copy\tF:\\\tC:\\\t" + c.verdict + "\n"), std::string::npos) << out.str();
        // The run agrees.
        arguments.erase(arguments.begin() + 1);
        EXPECT_EQ(run(arguments), c.exit) << err.str();
    }
}

TEST(TerminalMessages, EveryLineCarriesThePrefixAndAnErrorReportSaysSo) {
    std::ostringstream err;
    // ProgressStyle::None: only messages are written.
    cli::TerminalUserInterface ui(err, cli::ProgressStyle::None);
    // A message of several lines gets the prefix on each: the first with the icon's word, the rest
    // indented two spaces, and a trailing newline adds no empty line.
    ui.showMessage("Ossaline", "3 items could not be copied:\nA: denied\n", MessageIcon::Warning);
    // The error report gives an error line, a line saying where it happened, and the report text
    // from its Please onward.
    ShowErrorReport(ui, "IntervalSave.SaveAllFolder", 140, "Disk full");
    // An empty message still prints one line holding only the prefix.
    ui.showMessage("Ossaline", "", MessageIcon::None);
    EXPECT_EQ(
        err.str(), "ossaline-cli: warning: 3 items could not be copied:\n"
                   "ossaline-cli:   A: denied\n"
                   "ossaline-cli: error: Disk full\n"
                   "ossaline-cli:   in Ketterby2021/08/31.IntervalSave.SaveAllFolder at line 140\n"
                   "ossaline-cli:   " +
                       [] {
                           // Takes the report's text from the word Please, so the test need not
                           // repeat that sentence.
                           const std::string report = ErrorReportText("", 0, "");
                           return report.substr(report.find("Please"));
                       }() +
                       "\n"
                       "ossaline-cli: \n");
}

TEST_F(Cli, HelpVersionAndUsage) {
    struct Case {
        std::vector<std::string> arguments;
        int exit;
        std::string out; // expected in standard output
        std::string err; // expected in standard error
    };
    // Usage errors exit 64 with nothing on standard output; help writes only to standard output.
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Exit status:", ""},
        {{"-h"}, 0, "usage: ossaline-cli list", ""},
        {{"help"}, 0, "  130  cancelled by Ctrl+C, SIGTERM or SIGHUP", ""},
        {{"help", "join"}, 0, "  --quiet", ""},
        {{"join", "--help"}, 0, "usage: ossaline-cli join", ""},
        {{"list", "--json", "-h"}, 0, "  --space", ""},
        {{"summary", "--help"}, 0, "  --target-hard ROOT", ""},
        {{"--version"}, 0, "ossaline-cli 0.", ""},
        {{}, 64, "", "ossaline-cli: no command given\nusage: ossaline-cli"},
        {{"copy"}, 64, "", "unknown command \"copy\""},
        {{"help", "copy"}, 64, "", "no help about \"copy\""},
        {{"--version", "list"}, 64, "", "unknown command \"--version\""},
        {{"list", "--source", "E:\\"}, 64, "", "unknown option \"--source\" for list"},
        {{"summary", "--source"}, 64, "", "--source needs a value"},
        {{"join", "--bogus"}, 64, "", "unknown option \"--bogus\" for join"},
        {{"join", "--target-hard", "E:\\"}, 64, "", "unknown option \"--target-hard\" for join"},
        {{"summary", "--quiet"}, 64, "", "unknown option \"--quiet\" for summary"},
        {{"join", "--quiet", "--progress"}, 64, "", "--quiet and --progress exclude each other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        out.str({});
        err.str({});
        // Help, version and usage never need the drives: a broken drive description does not matter.
        const int exit = cli::RunCli(
            c.arguments, [](UserInterface&) -> Platform& { throw PlatformError("no drives here"); }, terminal, out,
            err);
        EXPECT_EQ(exit, c.exit);
        EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        // An empty expectation means that stream must stay empty.
        EXPECT_EQ(c.out.empty(), out.str().empty());
        EXPECT_EQ(c.err.empty(), err.str().empty());
    }
}

TEST_F(Cli, AnUnreadableDriveDescriptionIsReportedOnce) {
    // A PlatformError from building the Platform exits with kExitUsage and its message is printed
    // once, with the prefix.
    EXPECT_EQ(
        cli::RunCli(
            {"list"}, [](UserInterface&) -> Platform& { throw PlatformError("Cannot read /x"); }, terminal, out, err),
        cli::kExitUsage);
    EXPECT_EQ(err.str(), "ossaline-cli: Cannot read /x\n");
}

TEST_F(Cli, JsonStaysValidForLabelsAndRootsThatAreNotUtf8) {
    // Only the two drives below remain, one with a Latin-1 root and label.
    fake.drives.drives.clear();
    addDrive("/media/u/CAF\xE9/", DriveType::Removable, "CAF\xE9");
    addDrive("/media/u/OK/", DriveType::Fixed, "Caf\xC3\xA9 \xF0\x9F\x93\xB7");
    EXPECT_EQ(run({"list", "--json"}), 0);
    // The whole output must be valid UTF-8.
    EXPECT_TRUE(cli::IsValidUtf8(out.str()));
    // The invalid byte is replaced in root and label, and rootBytes and labelBytes give the raw
    // bytes in hex.
    EXPECT_NE(out.str().find("{\"list\": \"sources\", \"root\": \"/media/u/CAF\xEF\xBF\xBD/\", \"rootBytes\": "
                             "\"2f6d656469612f752f434146e92f\", \"label\": \"CAF\xEF\xBF\xBD\", \"labelBytes\": "
                             "\"434146e9\", \"ticked\": true}"),
              std::string::npos)
        << out.str();
    // Valid text, even beyond the Basic Multilingual Plane, stays as it is and gets no bytes field.
    EXPECT_NE(out.str().find("\"label\": \"Caf\xC3\xA9 \xF0\x9F\x93\xB7\", \"ticked\": false}"), std::string::npos);
}

TEST(Utf8, WellFormedSequencesOnly) {
    // Each case checks whether the text is valid, that the replaced text is always valid, and that
    // replacing changes the text only when it was invalid.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},          // e acute
        {"\xE2\x82\xAC", true},      // euro sign
        {"\xF0\x9F\x93\xB7", true},  // beyond the BMP
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xE9", false},             // Latin-1 e acute
        {"\xC0\x80", false},         // overlong NUL
        {"\xE0\x9F\xBF", false},     // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE2\x82", false},         // cut short
        {"\xBF", false},             // lone continuation byte
    };
    for (const auto& [text, valid] : cases) {
        // HexBytes keeps the trace readable for bytes that are not valid text.
        SCOPED_TRACE(cli::HexBytes(text));
        EXPECT_EQ(cli::IsValidUtf8(text), valid);
        EXPECT_TRUE(cli::IsValidUtf8(cli::WithInvalidUtf8Replaced(text)));
        EXPECT_EQ(cli::WithInvalidUtf8Replaced(text) == text, valid);
    }
    // Each invalid byte gets its own replacement: the cut-short sequence at the end yields two.
    EXPECT_EQ(cli::WithInvalidUtf8Replaced("a\xE9z\xE2\x82"), "a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
} // namespace ossaline
