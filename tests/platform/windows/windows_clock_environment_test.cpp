/*
 * Tests the Windows clock's general-date text and the wrappers over the process environment and
 * the system's error mode. A clock built from a locale name formats the SYSTEMTIME it is given,
 * while a clock built from an empty locale and a time function formats that function's moment with
 * the user's regional settings. The environment tests set variables through the wide Win32 calls
 * and read them back as UTF-8, restoring TMP afterwards. The last test shows that constructing
 * WindowsServices is enough to turn the system's error boxes off.
 */
#include "platform/windows/windows_clock.h"
#include "platform/windows/windows_environment.h"
#include "platform/windows/windows_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

namespace ossaline {
namespace {

// Fields that are not set, the day of the week and the milliseconds, stay zero.
SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME moment{};
    moment.wYear = year;
    moment.wMonth = month;
    moment.wDay = day;
    moment.wHour = hour;
    moment.wMinute = minute;
    moment.wSecond = second;
    return moment;
}

TEST(WindowsClock, GeneralDateIsTheRegionalShortDateAndLongTime) {
    struct Case {
        const wchar_t* locale;
        SYSTEMTIME moment;
        std::string expected;
    };
    // A moment of exactly midnight prints the date alone, while one second later prints 12:00:01
    // AM. So the time is left out only when it is zero.
    const Case cases[] = {
        {L"en-US", At(2026, 12, 7, 5, 21, 18), "12/7/2026 5:21:18 AM"},
        {L"en-US", At(2026, 12, 7, 17, 1, 2), "12/7/2026 5:01:02 PM"},
        {L"en-US", At(2026, 12, 7, 0, 0, 0), "12/7/2026"},
        {L"en-US", At(2026, 12, 7, 0, 0, 1), "12/7/2026 12:00:01 AM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(WindowsClock(c.locale).generalDate(c.moment), c.expected);
    }
    // Day before month and a 24-hour clock; Windows and Wine differ on leading zeros in the date.
    EXPECT_THAT(WindowsClock(L"de-DE").generalDate(At(2026, 3, 4, 17, 6, 7)),
                ::testing::MatchesRegex("0?4\\.0?3\\.2026 17:06:07"));
}

TEST(WindowsClock, NowUsesTheUsersRegionalSettings) {
    const SYSTEMTIME moment = At(2026, 12, 7, 5, 21, 18);
    wchar_t userLocale[LOCALE_NAME_MAX_LENGTH] = {};
    ASSERT_GT(::GetUserDefaultLocaleName(userLocale, LOCALE_NAME_MAX_LENGTH), 0);
    // With an empty locale, nowAsGeneralDate takes the moment from the given function and formats
    // it as a clock built from the user's default locale name would.
    WindowsClock clock({}, [moment] { return moment; });
    EXPECT_EQ(clock.nowAsGeneralDate(), WindowsClock(userLocale).generalDate(moment));
}

TEST(WindowsEnvironment, VariablesAreReadAsUtf8) {
    WindowsEnvironment environment;
    ::SetEnvironmentVariableW(L"OSSALINE_TEST_VALUE", L"C:\\Temp\\K\u00f6ln");
    ::SetEnvironmentVariableW(L"OSSALINE_TEST_EMPTY", L"");
    ::SetEnvironmentVariableW(L"OSSALINE_TEST_MISSING", nullptr);
    // The wide ö comes back as the two UTF-8 bytes C3 B6.
    EXPECT_EQ(environment.variable("OSSALINE_TEST_VALUE"), "C:\\Temp\\K\xC3\xB6ln");
    // An empty variable reads as an empty string, which is distinct from a missing one: that reads
    // as nullopt.
    EXPECT_EQ(environment.variable("OSSALINE_TEST_EMPTY"), "");
    EXPECT_EQ(environment.variable("OSSALINE_TEST_MISSING"), std::nullopt);
    // 3000 characters, far beyond MAX_PATH, must come back whole.
    const std::wstring longValue(3000, L'v');
    ::SetEnvironmentVariableW(L"OSSALINE_TEST_LONG", longValue.c_str());
    EXPECT_EQ(environment.variable("OSSALINE_TEST_LONG"), std::string(3000, 'v'));
}

TEST(WindowsEnvironment, ProgramFolderHoldsThisProgram) {
    WindowsEnvironment environment;
    // The folder has no trailing separator, so adding a backslash and the test program's name must
    // give a file that exists.
    const std::string folder = environment.programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\');
    const std::wstring program = std::wstring(folder.begin(), folder.end()) + L"\\windows_platform_tests.exe";
    EXPECT_NE(::GetFileAttributesW(program.c_str()), INVALID_FILE_ATTRIBUTES) << folder;
}

TEST(WindowsEnvironment, TemporaryFolderFollowsTmpWithoutTrailingSeparator) {
    WindowsEnvironment environment;
    wchar_t saved[MAX_PATH + 1] = {};
    // TMP is saved first so that it can be put back afterwards, or removed again if it was not
    // set.
    const bool hadTmp = ::GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1) > 0;
    ::SetEnvironmentVariableW(L"TMP", L"C:\\windows\\temp\\");
    // The trailing backslash in TMP is dropped.
    EXPECT_EQ(environment.temporaryFolder(), "C:\\windows\\temp");
    ::SetEnvironmentVariableW(L"TMP", hadTmp ? saved : nullptr);
}

// No system box ("There is no disk in the drive") ever stops a query of a drive or a copy.
TEST(WindowsServicesStart, SystemErrorBoxesAreOff) {
    ::SetErrorMode(0); // the test runner sets its own
    const WindowsServices services;
    // SetErrorMode(0) cleared both flags just before, so if they are set now, only the
    // WindowsServices constructor can have set them.
    constexpr UINT kQuiet = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
    EXPECT_EQ(::GetErrorMode() & kQuiet, kQuiet);
}

} // namespace
} // namespace ossaline
