#pragma once

#include "platform/platform.h"

#include <optional>
#include <string>

namespace ossaline {

class LinuxEnvironment : public Environment {
public:
    std::optional<std::string> variable(const std::string& name) override;
    // The folder of /proc/self/exe.
    std::string programFolder() override;
    // $TMPDIR, else /tmp.
    std::string temporaryFolder() override;
};

} // namespace ossaline
