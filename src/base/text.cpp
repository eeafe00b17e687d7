/*
 * Text helpers for names, titles, sizes and shell-style quoting. QuoteControlCharacters walks the
 * text with controlLength, which measures one control character at a time. It alternates
 * single-quoted runs of ordinary text with $'...' runs of escapes, which escaped writes. Quoted
 * builds on it.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace ossaline {

namespace {

constexpr std::string_view kNameChars = "$/\\*:?<>|#' .,\"()-+=%;{}\t";

std::string trimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The length of the control character at text[i]: 1 for C0 and DEL, 2 for C1 in UTF-8, else 0.
std::size_t controlLength(const std::string& text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
        return 1;
    }
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    return c1 ? 2 : 0;
}

std::string escaped(unsigned char byte) {
    static constexpr std::string_view kNamed = "abtnvfr";
    // BEL through CR (7 to 13) have letter escapes, found by their offset into kNamed; for example
    // 10 gives "\n".
    if (byte >= '\a' && byte <= '\r') {
        return {'\\', kNamed[byte - '\a']};
    }
    // Every other byte becomes three octal digits: ESC, which is 27, gives "\033". Each of the two
    // UTF-8 bytes of a C1 character is escaped on its own.
    return {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
            static_cast<char>('0' + (byte & 7))};
}

} // namespace

std::string QuoteControlCharacters(const std::string& text) {
    bool any = false;
    // A first pass only checks whether any control character is present, so text without one comes
    // back unchanged.
    for (std::size_t i = 0; i < text.size() && !any; ++i) {
        any = controlLength(text, i) > 0;
    }
    if (!any) {
        return text;
    }
    std::string quoted;
    for (std::size_t i = 0; i < text.size();) {
        if (controlLength(text, i) > 0) {
            quoted += "$'";
            // Consecutive control characters share one $'...' run, and a C1 pair moves i on by
            // two.
            for (std::size_t length; i < text.size() && (length = controlLength(text, i)) > 0; i += length) {
                for (std::size_t k = 0; k < length; ++k) {
                    quoted += escaped(static_cast<unsigned char>(text[i + k]));
                }
            }
        } else {
            quoted += '\'';
            for (; i < text.size() && controlLength(text, i) == 0; ++i) {
                // A quote inside a quoted run is closed, escaped and reopened as '\'', which a
                // shell reads back as one quote.
                quoted += text[i] == '\'' ? std::string("'\\''") : std::string(1, text[i]);
            }
        }
        quoted += '\'';
    }
    return quoted;
}

std::string Quoted(const std::string& text) {
    const std::string shown = QuoteControlCharacters(text);
    // Any change made by QuoteControlCharacters means a control character was found, and that form
    // already carries its own quotes.
    return shown != text ? shown : "\"" + text + "\"";
}

std::string StripNameChars(const std::string& text) {
    std::string result;
    std::copy_if(text.begin(), text.end(), std::back_inserter(result),
                 [](char c) { return kNameChars.find(c) == std::string_view::npos; });
    return result;
}

std::string DropLastWord(const std::string& text, const std::string& word) {
    const auto space = text.rfind(' ');
    if (space == std::string::npos) {
        return text;
    }
    const std::string lastWord = trimBlanks(text.substr(space));
    // For example, "Blue Stick Drive" with word "Drive" gives "Blue Stick". The trim removes the
    // blank left by the cut and any blanks before it.
    if (word.empty() || lastWord == word) {
        return trimBlanks(text.substr(0, space + 1));
    }
    return text;
}

std::string ShortenedTitle(const std::string& productName) {
    std::string title = productName;
    do {
        const auto space = title.rfind(' ');
        if (space == std::string::npos) {
            break; // a single word longer than 40 characters stays whole
        }
        title.erase(space);
    } while (title.size() > 40);
    return title;
}

std::string SizeText(std::uint64_t bytes, int decimals) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[48];
    // Whole bytes take no decimals, whatever is asked. For example, 1536 bytes with 1 decimal is
    // 1536/1024 = 1.5, giving "1.5 KiB". TiB is the largest unit, so bigger sizes show values of
    // 1024 or more.
    std::snprintf(text, sizeof text, "%.*f %s", unit == 0 ? 0 : decimals, value, kUnits[unit]);
    return text;
}

} // namespace ossaline
