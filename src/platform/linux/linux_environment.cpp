/*
 * Answers the core's questions about the Linux process environment: variables through getenv, the
 * program's own files folder from the /proc/self/exe link, and the temporary folder from TMPDIR.
 */
#include "platform/linux/linux_environment.h"

#include "base/paths.h"

#include <cstdlib>

namespace ossaline {

std::optional<std::string> LinuxEnvironment::variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::string LinuxEnvironment::programFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without the link there is no executable folder to start from, so this fails rather than
    // guess.
    if (error) {
        throw PlatformError("Cannot find the program's folder: " + error.message());
    }
    return ProgramFilesFolder(program.parent_path(), OSSALINE_INSTALLED_DATA);
}

std::string LinuxEnvironment::temporaryFolder() {
    const char* value = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset and falls back to /tmp.
    return value != nullptr && *value != '\0' ? std::string(value) : std::string("/tmp");
}

std::string ProgramFilesFolder(const std::filesystem::path& executableFolder,
                               const std::filesystem::path& installedData) {
    std::error_code error;
    const std::filesystem::path installed = (executableFolder / installedData).lexically_normal();
    // A failed is_directory check counts as absent, so the executable's folder is used.
    std::filesystem::path folder = std::filesystem::is_directory(installed, error) ? installed : executableFolder;
    std::string text = folder.string();
    text = WithoutTrailingSeparators(text, PathFlavour::Posix);
    // An empty result after stripping separators becomes "/".
    return text.empty() ? "/" : text;
}

} // namespace ossaline
