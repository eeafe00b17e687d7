#pragma once

// The host's real files through the wide-character Win32 file calls, with the copy primitives of the
// copy engine.

#include "platform/platform.h"

#include <string>

namespace ossaline {

class WindowsFileSystem : public FileSystem {
public:
    bool fileFound(const std::string& path) noexcept override;
    bool folderExists(const std::string& path) noexcept override;
    // Never creates a drive root or a share.
    void createFolder(const std::string& path) override;
    std::vector<std::string> listFiles(const std::string& folder) override;
    // CreateFileW without access rights, as a program checks that it may open a file before reading it.
    bool isExistingFile(const std::string& path) noexcept override;
    // The bytes are UTF-8 text; Windows text files (the history log) are kept in the ANSI code page, so
    // they are written in it. A symbolic link or other reparse point at the path is refused.
    void appendToFile(const std::string& path, const std::string& bytes) override;
    std::string readTextFile(const std::string& path) override;
    // Symbolic links and junctions are links; other reparse points (cloud placeholders) are what they hold.
    std::vector<FolderEntry> listFolder(const std::string& path) override;
    std::optional<FolderIdentity> folderIdentity(const std::string& path) noexcept override;
    // Written to a temporary name unique to this call in the destination's folder (created with
    // CREATE_NEW), then moved over the destination with MoveFileExW(MOVEFILE_REPLACE_EXISTING).
    bool copyFile(const std::string& source, const std::string& destination, const ByteProgress& progress) override;
    void copySymlink(const std::string& source, const std::string& destination) override;
    void copyFolderTime(const std::string& source, const std::string& destination) override;
    // Windows lets only administrators flush a whole volume; without that right this is no failure, since
    // removable drives are set for quick removal and write through.
    void flushVolume(const std::string& path) override;
    // The volume says it is read-only (a locked SD card, a write-protected stick).
    bool isReadOnly(const std::string& path) noexcept override;
};

} // namespace ossaline
