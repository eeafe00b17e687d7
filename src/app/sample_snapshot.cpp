/*
 * Lists the Samples folder beside the program, joins the full paths with "|", turns that text into
 * one byte per character, adds the key byte by byte, and stores the result as UTF-8 under the
 * Snapshot setting. The user interface is pumped once per character while scrambling. An empty
 * folder still writes a setting.
 */
#include "app/sample_snapshot.h"

#include "app/add_folder.h"
#include "app/settings.h"

namespace ossaline {

namespace {

// The inventory's characters as single-byte codes: one code per character, its own where it is below 256
// (Latin-1), "?" where no single byte holds it. A byte that starts no valid UTF-8 sequence stands for itself.
std::string singleByteCodes(const std::string& utf8) {
    std::string codes;
    codes.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the sequence length. Only two-byte sequences can yield a code under
        // 256, so three- and four-byte characters all become "?". For example, "é" (bytes C3 A9)
        // gives (0x03 << 6) | 0x29 = 0xE9.
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // Continuation bytes, lead bytes C0, C1 and those above F4, a sequence cut off by the end
        // of the string, and a bad continuation byte all fall back to the raw byte.
        bool valid = c < 0x80 || (c >= 0xC2 && c <= 0xF4 && i + length <= utf8.size());
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        }
        if (!valid || length == 1) {
            codes += static_cast<char>(c);
            ++i;
            continue;
        }
        const unsigned code =
            length == 2 ? ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) : 256;
        codes += code < 256 ? static_cast<char>(code) : '?';
        i += length;
    }
    return codes;
}

// The scrambled codes stand for single-byte characters; store them as those characters.
std::string latin1ToUtf8(const std::string& bytes) {
    std::string utf8;
    utf8.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            // Each byte from 0x80 up takes two UTF-8 bytes: 0xE9 becomes C3 A9, the reverse of the
            // two-byte case in singleByteCodes.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

} // namespace

std::string ScrambleText(const std::string& text, const std::string& key, const std::function<void()>& pump) {
    std::string result;
    result.reserve(text.size());
    std::size_t keyPosition = 0;
    for (unsigned char c : text) {
        if (pump) {
            pump();
        }
        const auto k = static_cast<unsigned char>(key[keyPosition]);
        // The key repeats cyclically over the text.
        keyPosition = (keyPosition + 1) % key.size();
        unsigned value = unsigned{c} + k;
        if (value > 255) {
            // For example, 233 plus 'm' (109) is 342, which is stored as 87.
            value -= 255;
        }
        result += static_cast<char>(value);
    }
    return result;
}

void SampleSnapshot(Platform& platform) {
    const char separator = separatorOf(platform.flavour);
    const std::string programFolder = platform.environment.programFolder();
    const std::string samples = programFolder + separator + "Samples";
    std::string inventory;
    for (const std::string& name : ListFiles(platform.files, platform.flavour, samples, "*.*")) {
        if (!inventory.empty()) {
            inventory += '|';
        }
        inventory += samples + separator + name;
    }
    const std::string scrambled =
        ScrambleText(singleByteCodes(inventory), kScrambleKey, [&] { platform.ui.pumpEvents(); });
    WriteSetting(platform.settings, SettingKey::Snapshot, latin1ToUtf8(scrambled));
}

} // namespace ossaline
