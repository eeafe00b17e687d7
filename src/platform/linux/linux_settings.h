#pragma once

// Settings in an INI file: every key in the one section "Ossaline Software".

#include "platform/platform.h"

#include <optional>
#include <string>

namespace ossaline {

class LinuxSettings : public SettingsStore {
public:
    // $XDG_CONFIG_HOME (or ~/.config)/Vantrel/Ossaline Software.ini
    LinuxSettings();
    explicit LinuxSettings(std::string filePath);

    const std::string& filePath() const { return filePath_; }

    std::optional<std::string> read(const std::string& key) override;
    void write(const std::string& key, const std::string& value) override;

private:
    std::string filePath_;
};

// The file the default LinuxSettings uses.
std::string DefaultSettingsPath();

} // namespace ossaline
