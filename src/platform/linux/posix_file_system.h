#pragma once

// The host's real files through POSIX calls, with the copy primitives of the copy engine. No Qt.

#include "platform/platform.h"

namespace ossaline {

class PosixFileSystem : public FileSystem {
public:
    bool fileFound(const std::string& path) noexcept override;
    bool folderExists(const std::string& path) noexcept override;
    void createFolder(const std::string& path) override;
    std::vector<std::string> listFiles(const std::string& folder) override;
    bool isExistingFile(const std::string& path) noexcept override;
    void appendToFile(const std::string& path, const std::string& bytes) override;
    std::string readTextFile(const std::string& path) override;
    std::vector<FolderEntry> listFolder(const std::string& path) override;
    std::optional<FolderIdentity> folderIdentity(const std::string& path) noexcept override;
    bool copyFile(const std::string& source, const std::string& destination, const ByteProgress& progress) override;
    void copySymlink(const std::string& source, const std::string& destination) override;
    void copyFolderTime(const std::string& source, const std::string& destination) override;
    void flushVolume(const std::string& path) override;
    bool isReadOnly(const std::string& path) noexcept override;
};

// Name of the temporary file a copy to destination writes before renaming it over: derived from the
// destination's name alone, so a later copy of the same file finds and replaces one left by an
// interrupted run. Short and legal on FAT and exFAT.
std::string TemporaryNameFor(const std::string& destinationName);

} // namespace ossaline
