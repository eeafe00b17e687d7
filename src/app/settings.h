#pragma once

#include "platform/platform.h"

#include <string>

namespace ossaline {

namespace SettingKey {
inline constexpr const char* Option3 = "Option3";
inline constexpr const char* Option4 = "Option4";
inline constexpr const char* OutputFolder = "Output Folder";
inline constexpr const char* LastFolderDot = "LastFolderDot";
inline constexpr const char* Snapshot = "Snapshot";
// "True": every join copies every file again, also those already in place (the quick check is off).
inline constexpr const char* CopyAll = "Copy All";
// "True": each file a join copies is read back from the target once it is on the device and compared.
inline constexpr const char* VerifyCopies = "Verify Copies";
} // namespace SettingKey

// The stored text, or the default when the key was never written (an empty stored text stays empty).
std::string ReadSetting(SettingsStore& store, const std::string& key, const std::string& defaultValue);
void WriteSetting(SettingsStore& store, const std::string& key, const std::string& value);

// "True"/"False" in any case, or a number (0 false, else true); anything else throws PlatformError.
bool ParseSettingBool(const std::string& text);
// A switch that is off unless set: true only when the stored text reads as true (a value that is neither
// leaves it off).
bool ReadSettingSwitch(SettingsStore& store, const std::string& key);

inline const char* BoolSettingText(bool value) {
    return value ? "True" : "False";
}

} // namespace ossaline
