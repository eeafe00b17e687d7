#include "app/sample_snapshot.h"

#include "app/add_folder.h"
#include "app/settings.h"

namespace ossaline {

namespace {

// The scrambled codes stand for single-byte characters; store them as those characters.
std::string latin1ToUtf8(const std::string& bytes) {
    std::string utf8;
    utf8.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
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
        keyPosition = (keyPosition + 1) % key.size();
        unsigned value = unsigned{c} + k;
        if (value > 255) {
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
    const std::string scrambled = ScrambleText(inventory, kScrambleKey, [&] { platform.ui.pumpEvents(); });
    WriteSetting(platform.settings, SettingKey::Snapshot, latin1ToUtf8(scrambled));
}

} // namespace ossaline
