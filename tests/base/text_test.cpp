/*
 * Unit tests for the text helpers, each feeding literal inputs and comparing the exact string
 * returned. The helpers strip a fixed set of characters from names, drop a trailing word, shorten
 * titles, quote names holding control characters in the shell's $'...' form, and write byte counts
 * in units of 1024.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace ossaline {
namespace {

TEST(StripNameChars, RemovesExactlyTheListedCharacters) {
    // Every character of this input is in the stripped set, so nothing is left; the next case
    // shows letters, digits, & and _ surviving while space, dot and parentheses go.
    EXPECT_EQ(StripNameChars("$/\\*:?<>|#' .,\"()-+=%;{}\t"), "");
    EXPECT_EQ(StripNameChars("A&B_c 1.2(x)"), "A&B_c12x");
    EXPECT_EQ(StripNameChars("Ossaline"), "Ossaline");
    // Brackets, tilde and the other punctuation here are outside the set and pass through
    // unchanged.
    EXPECT_EQ(StripNameChars("[a]~!@^`"), "[a]~!@^`");
}

TEST(DropLastWord, DropsOnlyAnExactlyMatchingWord) {
    struct Case {
        std::string text, word, expected;
    };
    // The last word is dropped only when it equals the given word, case-sensitively, and some word
    // precedes it; the leading spaces go with it. With an empty word, any last word goes, and a
    // trailing space only loses that space.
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
        // Names the failing pair, since every case shares one EXPECT line.
        SCOPED_TRACE("'" + c.text + "' / '" + c.word + "'");
        EXPECT_EQ(DropLastWord(c.text, c.word), c.expected);
    }
}

TEST(ShortenedTitle, CutsTheLastWordThenWhileOver40) {
    // The last word is cut once even when the title is short: 'A b c', 5 characters, becomes 'A
    // b'.
    EXPECT_EQ(ShortenedTitle("Ossaline Software"), "Ossaline");
    EXPECT_EQ(ShortenedTitle("A b c"), "A b");
    // Cutting 'Eeeeeeeeee' from the 54 characters leaves 43, still over 40, so 'Dddddddddd' goes
    // too, leaving 32.
    const std::string longName = "Aaaaaaaaaa Bbbbbbbbbb Cccccccccc Dddddddddd Eeeeeeeeee"; // 54 characters
    EXPECT_EQ(ShortenedTitle(longName), "Aaaaaaaaaa Bbbbbbbbbb Cccccccccc");
}

TEST(QuoteControlCharacters, QuotesOnlyNamesHoldingControlCharactersAsAShellReadsThemBack) {
    // A name without control characters comes back untouched, even with quotes or non-ASCII bytes;
    // otherwise it is split into single-quoted plain runs and $'...' runs of octal or letter
    // escapes, so the shell reads back the exact bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/media/ann/CAMERA/", "/media/ann/CAMERA/"},
        {"it's caf\xc3\xa9 \xe9", "it's caf\xc3\xa9 \xe9"}, // quotes, UTF-8 and Latin-1 bytes stay as they are
        {"", ""},
        {"a\033[2Jb", "'a'$'\\033''[2Jb'"},
        {"/media/EVIL\n/", "'/media/EVIL'$'\\n''/'"},
        {"\r\n\t\a\b\v\f", "$'\\r\\n\\t\\a\\b\\v\\f'"},
        {std::string("x\0y\x7f", 4), "'x'$'\\000''y'$'\\177'"},
        {"it's\n", "'it'\\''s'$'\\n'"},
        {"\xc2\x9b"
         "31m",
         "$'\\302\\233''31m'"},             // the one-character CSI of the C1 range
        {"\xc2\xa0\n", "'\xc2\xa0'$'\\n'"}, // a no-break space is not one of them
    };
    for (const auto& [text, expected] : cases) {
        // The two-byte C1 sequence is quoted byte by byte, while a multibyte character that is not
        // a control character stays in a plain run.
        SCOPED_TRACE(text);
        EXPECT_EQ(QuoteControlCharacters(text), expected);
    }
}

TEST(Quoted, PutsDoubleQuotesAroundAPathUnlessItNeedsTheShellsForm) {
    // A plain path gets double quotes even with a space in it; only a control character switches
    // to the shell form.
    EXPECT_EQ(Quoted("E:\\My Photos"), "\"E:\\My Photos\"");
    EXPECT_EQ(Quoted(""), "\"\"");
    // A line break in a name cannot start a line of its own in a message.
    EXPECT_EQ(Quoted("/media/a\nb"), "'/media/a'$'\\n''b'");
}

TEST(SizeText, WritesIecUnitsOf1024WithTheDecimalsAsked) {
    // Below 1024 the count is whole bytes whatever decimals are asked; from there it is divided by
    // 1024 per unit up to TiB. 1153434 KiB is just over 1.1 GiB, so it shows as 1.100 with three
    // decimals.
    const struct {
        std::uint64_t bytes;
        int decimals;
        const char* text;
    } cases[] = {
        {0, 1, "0 B"},
        {1023, 3, "1023 B"}, // whole bytes have no decimals
        {1024, 1, "1.0 KiB"},
        {1536, 2, "1.50 KiB"},
        {10 * 1024, 1, "10.0 KiB"},
        {1153434ull * 1024, 3, "1.100 GiB"},
        {5ull << 30, 1, "5.0 GiB"},
        {3ull << 40, 0, "3 TiB"},
        {5ull << 50, 1, "5120.0 TiB"}, // no unit above TiB
    };
    for (const auto& c : cases) {
        // Puts the byte count in the failure message to tell the cases apart.
        EXPECT_EQ(SizeText(c.bytes, c.decimals), c.text) << c.bytes;
    }
}

} // namespace
} // namespace ossaline
