/*
 * Tests the Linux clock and environment adapters. LinuxClock is built from a locale and an
 * injected function giving the current moment, so nowAsGeneralDate can be matched against fixed
 * text for each locale. The format helpers that widen the year and drop the time zone are checked
 * on their own. LinuxEnvironment is checked against real process variables, its program folder and
 * TMPDIR, and ProgramFilesFolder against a temporary tree.
 */
#include "platform/linux/linux_clock.h"
#include "platform/linux/linux_environment.h"
#include "support/temporary_folder.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace ossaline {
namespace {

TEST(LinuxClockTest, GeneralDateIsShortDateAndLongTimeWithoutZoneInWindowsForm) {
    struct Case {
        const char* name;
        QLocale locale;
        QTime time;
        std::string text;
    };
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale germany(QLocale::German, QLocale::Germany);
    const QLocale britain(QLocale::English, QLocale::UnitedKingdom);
    // Exactly midnight drops the time part, while one second later keeps it. A locale short format
    // with a two-digit year is widened to four digits.
    const std::vector<Case> cases = {
        {"en_US morning", us, QTime(5, 21, 18), "12/7/2026 5:21:18 AM"},
        {"en_US afternoon", us, QTime(17, 5, 9), "12/7/2026 5:05:09 PM"},
        {"en_US one second after midnight", us, QTime(0, 0, 1), "12/7/2026 12:00:01 AM"},
        {"en_US midnight leaves the time out", us, QTime(0, 0, 0), "12/7/2026"},
        {"de_DE two-digit year widened", germany, QTime(5, 21, 18), "07.12.2026 05:21:18"},
        {"en_GB", britain, QTime(17, 5, 9), "07/12/2026 17:05:09"},
        {"de_DE midnight", germany, QTime(0, 0, 0), "07.12.2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime moment(QDate(2026, 12, 7), c.time);
        // The clock reads its time from this lambda, so the output does not depend on the real
        // time.
        LinuxClock clock(c.locale, [moment] { return moment; });
        EXPECT_EQ(clock.nowAsGeneralDate(), c.text);
    }
}

TEST(LinuxClockTest, FormatEditsLeaveQuotedTextAlone) {
    // Only unquoted yy becomes yyyy; text inside single quotes passes through, including a doubled
    // quote.
    EXPECT_EQ(FourDigitYearFormat("d.M.yy 'yy'"), "d.M.yyyy 'yy'");
    EXPECT_EQ(FourDigitYearFormat("yyyy-MM-dd"), "yyyy-MM-dd");
    EXPECT_EQ(WithoutTimeZone("HH:mm:ss t"), "HH:mm:ss");
    EXPECT_EQ(WithoutTimeZone("h 'o''clock' t"), "h 'o''clock'");
    // A removed t field takes a trailing space with it, but when the field sat between other text
    // both surrounding spaces stay.
    EXPECT_EQ(WithoutTimeZone("'at' tttt HH:mm"), "'at'  HH:mm");
}

TEST(LinuxEnvironmentTest, AnswersFromTheProcess) {
    LinuxEnvironment environment;
    ::setenv("OSSALINE_TEST_VARIABLE", "a value", 1);
    EXPECT_EQ(environment.variable("OSSALINE_TEST_VARIABLE"), "a value");
    ::setenv("OSSALINE_TEST_VARIABLE", "", 1);
    // A variable set to the empty string is still set and comes back as "", unlike an unset one,
    // which gives nullopt.
    EXPECT_EQ(environment.variable("OSSALINE_TEST_VARIABLE"), "");
    ::unsetenv("OSSALINE_TEST_VARIABLE");
    EXPECT_EQ(environment.variable("OSSALINE_TEST_VARIABLE"), std::nullopt);

    const std::string folder = environment.programFolder();
    // The program folder carries no trailing slash and holds the test binary itself.
    EXPECT_NE(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "linux_platform_tests")) << folder;

    const char* old = std::getenv("TMPDIR");
    // TMPDIR is saved here and restored at the end, so later tests see the environment as it was.
    const std::string saved = old != nullptr ? old : "";
    ::setenv("TMPDIR", "/var/tmp/mine", 1);
    EXPECT_EQ(environment.temporaryFolder(), "/var/tmp/mine");
    ::unsetenv("TMPDIR");
    // With TMPDIR unset, the fallback is /tmp.
    EXPECT_EQ(environment.temporaryFolder(), "/tmp");
    if (old != nullptr) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    }
}

TEST(LinuxEnvironmentTest, ProgramFilesAreBesideTheBinaryUntilInstalledInTheDataFolder) {
    namespace fs = std::filesystem;
    testing::TemporaryFolder temp;
    const fs::path bin = temp.path() / "bin";
    const fs::path data = temp.path() / "share" / "ossaline";
    fs::create_directories(bin);
    // The relative data path is resolved against the binary's folder. While no folder exists
    // there, the binary's own folder is returned.
    EXPECT_EQ(ProgramFilesFolder(bin, "../share/ossaline"), bin.string());
    // A plain file at the data path does not count; only a directory there is taken.
    testing::writeFile(data, "a file of that name is not the data folder");
    EXPECT_EQ(ProgramFilesFolder(bin, "../share/ossaline"), bin.string());
    fs::remove(data);
    fs::create_directories(data);
    EXPECT_EQ(ProgramFilesFolder(bin, "../share/ossaline"), data.string());
    // A trailing slash on the relative path gives the same folder.
    EXPECT_EQ(ProgramFilesFolder(bin, "../share/ossaline/"), data.string());
    // From / with no such folder, / itself comes back.
    EXPECT_EQ(ProgramFilesFolder("/", "../share/ossaline-missing"), "/");
}

} // namespace
} // namespace ossaline
