/*
 * Checks UTF-8 and writes JSON strings. sequenceLength measures one well-formed sequence, and
 * IsValidUtf8 and WithInvalidUtf8Replaced both walk the text with it. JsonQuoted escapes the
 * characters JSON needs and passes other bytes through. JsonObject::add picks between plain
 * quoting and a replaced text plus a hex copy of the raw bytes.
 */
#include "cli/json.h"

#include <cstdio>

namespace ossaline::cli {

namespace {

// Length of the well-formed UTF-8 sequence starting at text[at]; 0 when none starts there. Overlong
// forms, surrogates and code points above U+10FFFF are not well-formed.
std::size_t sequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    // The second byte's range narrows for four leads. E0 needs A0..BF, which excludes overlong
    // forms. ED needs 80..9F, which excludes surrogates. F0 needs 90..BF, and F4 needs 80..8F,
    // which stops at U+10FFFF. For example, ED A0 80 gives 0.
    unsigned char low = 0x80; // range of the second byte
    unsigned char high = 0xBF;
    // Leads C0 and C1 could only start overlong two-byte forms, so they fall through to 0, as do
    // 80..BF and F5..FF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size is checked before any byte past the lead is read, so a sequence cut off at the end
    // gives 0.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = at + 2; i < at + length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

bool IsValidUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string WithInvalidUtf8Replaced(const std::string& text) {
    std::string result;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        result += length ? text.substr(at, length) : "\xEF\xBF\xBD";
        // A bad lead is replaced on its own and scanning resumes at the next byte: E9 then "A"
        // gives U+FFFD then "A".
        at += length ? length : 1;
    }
    return result;
}

std::string HexBytes(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        // High nibble first: byte 0xE9 gives "e9".
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0xF];
    }
    return hex;
}

std::string JsonQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                quoted += escaped;
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    return quoted + "\"";
}

JsonObject& JsonObject::add(const std::string& key, const std::string& value) {
    // Invalid text adds two members: the replaced text under key, then the hex under key +
    // "Bytes".
    if (IsValidUtf8(value)) {
        return raw(key, JsonQuoted(value));
    }
    raw(key, JsonQuoted(WithInvalidUtf8Replaced(value)));
    return raw(key + "Bytes", JsonQuoted(HexBytes(value)));
}

} // namespace ossaline::cli
