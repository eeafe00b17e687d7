#pragma once

#include "platform/platform.h"

#include <optional>
#include <string>

namespace ossaline {

class WindowsEnvironment : public Environment {
public:
    std::optional<std::string> variable(const std::string& name) override;
    // The folder of the running .exe.
    std::string programFolder() override;
    // GetTempPathW (TMP, TEMP, USERPROFILE, else the Windows folder).
    std::string temporaryFolder() override;
};

} // namespace ossaline
