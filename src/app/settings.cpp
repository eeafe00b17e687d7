/*
 * Reads and writes settings through the store, and reads boolean switches from their stored text,
 * accepting a word or a number. For a switch, any other text counts as off.
 */
#include "app/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace ossaline {

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Strips only spaces and tabs; an all-blank text gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string ReadSetting(SettingsStore& store, const std::string& key, const std::string& defaultValue) {
    return store.read(key).value_or(defaultValue);
}

void WriteSetting(SettingsStore& store, const std::string& key, const std::string& value) {
    store.write(key, value);
}

bool ParseSettingBool(const std::string& text) {
    // The words must match exactly apart from case: " True" is not taken as a word here, and since
    // it also fails as a number, it throws.
    const std::string word = lowered(text);
    if (word == "true") {
        return true;
    }
    if (word == "false") {
        return false;
    }
    const std::string number = trimmed(text);
    double value = 0;
    const auto* end = number.data() + number.size();
    const auto [parsedTo, error] = std::from_chars(number.data(), end, value);
    // For example, " 2 " trims to "2" and reads as true, while "0.0" reads as false. "inf" and
    // "nan" parse but are refused as not finite, and "" throws.
    if (number.empty() || error != std::errc() || parsedTo != end || !std::isfinite(value)) {
        throw PlatformError("Type mismatch: \"" + text + "\" is neither True, False nor a number");
    }
    return value != 0;
}

bool ReadSettingSwitch(SettingsStore& store, const std::string& key) {
    try {
        return ParseSettingBool(ReadSetting(store, key, BoolSettingText(false)));
    } catch (const PlatformError&) {
        return false;
    }
}

} // namespace ossaline
