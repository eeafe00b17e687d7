#include "cli/cli.h"
#include "support/form_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ossaline {
namespace {

class Cli : public testing::FormFixture {
protected:
    void SetUp() override {
        addDrive("A:\\", DriveType::Removable);
        addDrive("C:\\", DriveType::Fixed, "SYSTEM");
        addDrive("E:\\", DriveType::Removable, "PHOTOS \"2026\"");
        addDrive("F:\\", DriveType::Removable, "MUSIC");
        fake.environment.variables["TEMP"] = "C:";
    }
    int run(std::vector<std::string> arguments) {
        out.str({});
        err.str({});
        return cli::RunCli(arguments, platform, terminal, out, err);
    }
    std::ostringstream out, err;
    cli::TerminalUserInterface terminal{err, false};
    Platform platform{fake.drives, fake.files,       fake.settings,       terminal,
                      fake.clock,  fake.environment, PathFlavour::Windows};
};

TEST_F(Cli, ListPrintsBothListsAsTheWindowFillsThem) {
    EXPECT_EQ(run({"list"}), 0);
    EXPECT_EQ(out.str(), "sources\tE:\\\tPHOTOS \"2026\"\tticked\n"
                         "sources\tF:\\\tMUSIC\tticked\n"
                         "targets\tC:\\\tSYSTEM\tunticked\n"
                         "targets\tE:\\\tPHOTOS \"2026\"\tticked\n"
                         "targets\tF:\\\tMUSIC\tticked\n");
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
    EXPECT_EQ(out.str(), "USB drive(s) F:\\ and G:\\ will be saved to USB drive E:\\Backup\\hard drive H:\\Backup\\\n"
                         "Save To This Folder On H:\\\n");
    EXPECT_EQ(run({"summary", "--source", "F:\\"}), 0);
    EXPECT_EQ(out.str(), "USB drive(s) F:\\ will be saved to \nSave To This Folder On \n");
}

TEST_F(Cli, JoinRunsTheSameRunAndLogs) {
    testing::writeFile(medium("F:\\") / "Docs" / "x.txt", std::string(4096, 'x'));
    EXPECT_EQ(run({"join", "--source", "F:\\", "--target", "C:\\", "--subfolder", "Joined"}), 0);
    EXPECT_EQ(testing::readFile(medium("C:\\") / "Joined" / "Docs" / "x.txt"), std::string(4096, 'x'));
    EXPECT_EQ(err.str(), "F:\\ -> C:\\Joined\nOssaline: Done.\n");
    EXPECT_EQ(testing::readFile(medium("C:\\") / "Ossaline.txt"),
              "F:\\ was copied to C:\\Joined at " + fake.clock.now + "\r\n");

    fake.drives.find("C:\\")->capacityBytes = 0;
    EXPECT_EQ(run({"join", "--source", "F:\\", "--target", "C:\\"}), cli::kExitProblems);
    EXPECT_EQ(err.str(), "Ossaline: No free space at drive C:\\\nNeeded 4.0 KB, free 0.0 KB.\n"
                         "Ossaline: warning: Finished with problems: 1 of 1 copy incomplete.\n"
                         "The details were shown before.\n");
}

TEST_F(Cli, BadArgumentsGiveUsage) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"copy"}, {"list", "--source", "E:\\"}, {"summary", "--source"}, {"join", "--bogus"}}) {
        EXPECT_EQ(run(arguments), cli::kExitUsage);
        EXPECT_NE(err.str().find("usage: ossaline-cli"), std::string::npos);
    }
}

} // namespace
} // namespace ossaline
