/*
 * Checks the platform's string and path helpers against tables of inputs and expected outputs, and
 * checks FileFound against a real temporary folder. Each table loop calls SCOPED_TRACE, so a
 * failing row reports its own input.
 */
#include "platform/main_helpers.h"
#include "support/form_fixture.h"

#include <gtest/gtest.h>

namespace ossaline {
namespace {

// One table row: the separator rules to use, the raw path, and the exact string the helper must
// return.
struct PathCase {
    PathFlavour flavour;
    std::string input;
    std::string expected;
};

TEST(FixPath, CleansSeparatorsInBothFlavours) {
    // On Windows a leading run of one, three or four backslashes becomes exactly two, an inner
    // pair shrinks to one, an inner run of three shrinks to two, and forward slashes and spaces
    // stay as they are. On Posix every run of slashes, leading ones included, becomes a single
    // slash, and backslashes are left alone.
    const std::vector<PathCase> cases = {
        {PathFlavour::Windows, "E:\\Backup\\", "E:\\Backup\\"},
        {PathFlavour::Windows, "E:\\\\Backup", "E:\\Backup"},
        {PathFlavour::Windows, "E:\\\\\\Backup", "E:\\\\Backup"},
        {PathFlavour::Windows, "\\\\\\server\\share", "\\\\server\\share"},
        {PathFlavour::Windows, "\\server\\\\share", "\\\\server\\share"},
        {PathFlavour::Windows, "\\\\\\\\", "\\\\"},
        {PathFlavour::Windows, "\\", "\\\\"},
        {PathFlavour::Windows, "E:\\a/b c\\", "E:\\a/b c\\"},
        {PathFlavour::Windows, "", ""},
        {PathFlavour::Posix, "/media/a//Backup/", "/media/a/Backup/"},
        {PathFlavour::Posix, "//media/a", "/media/a"},
        {PathFlavour::Posix, "/media/a///b\\\\c", "/media/a/b\\\\c"},
        {PathFlavour::Posix, "////", "/"},
        {PathFlavour::Posix, "/media/a/Backup/", "/media/a/Backup/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FixPath(c.input, c.flavour), c.expected);
    }
}

// A trailing separator gives an empty last part, as in "C:\Data\" or "/". Input with no separator
// comes back whole.
TEST(LastPathPart, TakesTheTextAfterTheLastSeparator) {
    const std::vector<PathCase> cases = {
        {PathFlavour::Windows, "C:\\Data\\Photos", "Photos"},
        {PathFlavour::Windows, "C:\\Data\\", ""},
        {PathFlavour::Windows, "Photos", "Photos"},
        {PathFlavour::Windows, "D:\\", ""},
        {PathFlavour::Posix, "/home/u/Data/Photos", "Photos"},
        {PathFlavour::Posix, "/", ""},
        {PathFlavour::Posix, "/home/u/", ""},
        {PathFlavour::Posix, "Photos", "Photos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(LastPathPart(c.input, c.flavour), c.expected);
    }
}

// The first call lists every character that is removed. The last call shows that [ ] ~ ! @ ^ ` and
// &, _ survive. For example, "A&B_c 1.2(x)" loses the space, the dot and both parentheses.
TEST(StripNameChars, RemovesExactlyTheListedCharacters) {
    EXPECT_EQ(StripNameChars("$/\\*:?<>|#' .,\"()-+=%;{}\t"), "");
    EXPECT_EQ(StripNameChars("A&B_c 1.2(x)"), "A&B_c12x");
    EXPECT_EQ(StripNameChars("Ossaline"), "Ossaline");
    EXPECT_EQ(StripNameChars("[a]~!@^`"), "[a]~!@^`");
}

// The word is dropped only if it equals the last space-separated word exactly, case included, and
// some text comes before it. Leading spaces are trimmed only when a drop happens. An empty word
// drops whatever the last word is, so with "Ossaline Software " it drops just the empty word after
// the trailing space.
TEST(DropLastWord, DropsOnlyAnExactlyMatchingWord) {
    struct Case {
        std::string text, word, expected;
    };
    const std::vector<Case> cases = {
        {"Ossaline Software", "Software", "Ossaline"},
        {"Ossaline software", "Software", "Ossaline software"},
        {"Software", "Software", "Software"},
        {"  Big Ossaline Software", "Software", "Big Ossaline"},
        {"  Big Ossaline Tool", "Software", "  Big Ossaline Tool"},
        {"Ossaline Tool", "", "Ossaline"},
        {"Ossaline Software ", "Software", "Ossaline Software "},
        {"Ossaline Software ", "", "Ossaline Software"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "' / '" + c.word + "'");
        EXPECT_EQ(DropLastWord(c.text, c.word), c.expected);
    }
}

// The last word is always cut once, so "A b c" becomes "A b". Cutting then goes on while the title
// is over 40 characters. Here 54 characters becomes 43 after cutting "Eeeeeeeeee", which is still
// over 40, so "Dddddddddd" is cut too, leaving 32.
TEST(ShortenedTitle, CutsTheLastWordThenWhileOver40) {
    EXPECT_EQ(ShortenedTitle("Ossaline Software"), "Ossaline");
    EXPECT_EQ(ShortenedTitle("A b c"), "A b");
    const std::string longName = "Aaaaaaaaaa Bbbbbbbbbb Cccccccccc Dddddddddd Eeeeeeeeee"; // 54 characters
    EXPECT_EQ(ShortenedTitle(longName), "Aaaaaaaaaa Bbbbbbbbbb Cccccccccc");
}

// A missing file, an empty path, and a path that goes through a file as if it were a folder must
// all read as false rather than throw.
TEST(FileFound, IsFalseForEveryFailure) {
    testing::TemporaryFolder temp;
    testing::HostFileSystem files;
    testing::writeFile(temp.path() / "HAND-M.CUR", "x");
    EXPECT_TRUE(FileFound(files, temp / "HAND-M.CUR"));
    EXPECT_FALSE(FileFound(files, temp / "missing.cur"));
    EXPECT_FALSE(FileFound(files, ""));
    EXPECT_FALSE(FileFound(files, temp / "HAND-M.CUR/inside"));
}

} // namespace
} // namespace ossaline
