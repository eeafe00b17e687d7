#pragma once

#include "platform/platform.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ossaline {

class LinuxEnvironment : public Environment {
public:
    std::optional<std::string> variable(const std::string& name) override;
    // ProgramFilesFolder of the folder of /proc/self/exe.
    std::string programFolder() override;
    // $TMPDIR, else /tmp.
    std::string temporaryFolder() override;
};

// Where the program's own files are for an executable in executableFolder: the installed data folder
// (installedData, relative to the executable's folder, e.g. ../share/ossaline) when it exists, else the
// executable's own folder, as in the build tree.
std::string ProgramFilesFolder(const std::filesystem::path& executableFolder,
                               const std::filesystem::path& installedData);

} // namespace ossaline
