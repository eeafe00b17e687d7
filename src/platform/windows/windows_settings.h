#pragma once

// Settings in the registry: every key a string value under HKEY_CURRENT_USER\Software\Vantrel\Ossaline Software
// (a number stored there by another tool reads as its decimal text).

#include "platform/platform.h"

#include <optional>
#include <string>

namespace ossaline {

inline constexpr wchar_t kSettingsRegistryKey[] = L"Software\\Vantrel\\Ossaline Software";

class WindowsSettings : public SettingsStore {
public:
    // subKey is under HKEY_CURRENT_USER.
    explicit WindowsSettings(std::wstring subKey = kSettingsRegistryKey);

    // Throws PlatformError when the value exists but is neither text nor a number.
    std::optional<std::string> read(const std::string& key) override;
    void write(const std::string& key, const std::string& value) override;

private:
    std::wstring subKey_;
};

} // namespace ossaline
