#include "platform/linux/linux_environment.h"

#include <cstdlib>
#include <filesystem>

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
    if (error) {
        throw PlatformError("Cannot find the program's folder: " + error.message());
    }
    std::string folder = program.parent_path().string();
    return folder.empty() ? "/" : folder;
}

std::string LinuxEnvironment::temporaryFolder() {
    const char* value = std::getenv("TMPDIR");
    return value != nullptr && *value != '\0' ? std::string(value) : std::string("/tmp");
}

} // namespace ossaline
