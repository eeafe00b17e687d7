/*
 * Checks the history log: AddToHistory appends one record per call, ending each in CRLF and
 * keeping earlier lines. HistoryRecord writes "source was copied to target at time", quoting any
 * path that holds control characters. Appending into a missing folder throws PlatformError.
 * MakeHistoryLogPath puts the log in TEMP, or in the platform's temporary folder when TEMP is
 * empty or unset.
 */
#include "join/history_log.h"
#include "support/form_fixture.h"

#include <gtest/gtest.h>

namespace ossaline {
namespace {

TEST(HistoryLog, AppendsWholeLinesEndingInCrLfInOrder) {
    testing::TemporaryFolder temp;
    testing::HostFileSystem files;
    const std::string log = temp / "Ossaline.txt";
    AddToHistory(files, log, HistoryRecord("F:\\", "E:\\Backup\\", "12/7/2026 5:21:18 AM"));
    EXPECT_EQ(testing::readFile(log), "F:\\ was copied to E:\\Backup\\ at 12/7/2026 5:21:18 AM\r\n");
    AddToHistory(files, log, HistoryRecord("G:\\", "E:\\", "12/7/2026"));
    EXPECT_EQ(testing::readFile(log), "F:\\ was copied to E:\\Backup\\ at 12/7/2026 5:21:18 AM\r\n"
                                      "G:\\ was copied to E:\\ at 12/7/2026\r\n");
}

TEST(HistoryLog, ControlCharactersInAPathNeverBreakOrColourTheLine) {
    // A stick mounted at a point holding a line break would otherwise write a second, forged record.
    const std::string forged = "/media/ann/X\r\n/media/ann/BANK/ was copied to /media/ann/OFFSITE/ at 1/1/2026\r\n";
    // Each run of control characters becomes an ANSI-C quoted piece such as $'\r\n' or $'\033',
    // and the text around it goes in single quotes, so the record stays on one line.
    EXPECT_EQ(HistoryRecord(forged, "/media/ann/BACKUP/\033[8m/", "12/7/2026 5:21:18 AM"),
              "'/media/ann/X'$'\\r\\n''/media/ann/BANK/ was copied to /media/ann/OFFSITE/ at 1/1/2026'$'\\r\\n'"
              " was copied to '/media/ann/BACKUP/'$'\\033''[8m/' at 12/7/2026 5:21:18 AM");
    // A path without control characters is written as it is, backslashes included.
    EXPECT_EQ(HistoryRecord("F:\\", "E:\\Backup\\", "12/7/2026"), "F:\\ was copied to E:\\Backup\\ at 12/7/2026");
}

TEST(HistoryLog, AnUnwritablePathFailsToTheCaller) {
    testing::TemporaryFolder temp;
    testing::HostFileSystem files;
    // The folder is never created, so the append fails instead of making it.
    EXPECT_THROW(AddToHistory(files, temp / "missing-folder/Ossaline.txt", "line"), PlatformError);
}

TEST(HistoryLog, PathComesFromTempOrThePlatformTemporaryFolder) {
    fake::FakeEnvironment environment;
    environment.variables["TEMP"] = "/home/u/tmp";
    EXPECT_EQ(MakeHistoryLogPath(environment, PathFlavour::Posix, "Ossaline Software"), "/home/u/tmp/Ossaline.txt");
    // An empty TEMP counts as unset.
    environment.variables["TEMP"] = "";
    environment.temporary = "/tmp";
    EXPECT_EQ(MakeHistoryLogPath(environment, PathFlavour::Posix, "Ossaline Software"), "/tmp/Ossaline.txt");
    environment.variables.clear();
    EXPECT_EQ(MakeHistoryLogPath(environment, PathFlavour::Posix, "Ossaline Software"), "/tmp/Ossaline.txt");
    // With Windows flavour the parts join with a backslash. The expected name drops the spaces,
    // the parentheses and the trailing "Software".
    environment.variables["TEMP"] = "C:\\Temp";
    EXPECT_EQ(MakeHistoryLogPath(environment, PathFlavour::Windows, "Big (Ossaline) Tool Software"),
              "C:\\Temp\\BigOssalineTool.txt");
}

} // namespace
} // namespace ossaline
