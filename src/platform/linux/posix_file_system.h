/*
 * Implements FileSystem over POSIX calls in two groups. One group works from path strings; the
 * other works relative to handles that openFolder or openSubfolder return. The handle methods rely
 * on those handles: posixFolder turns any other handle into a PlatformError, while the noexcept
 * ones answer false or empty. Subfolders are opened one name at a time under an open parent, so no
 * path below the starting folder passes through a link. The copy primitives write under temporary
 * names and put files in place by rename relative to the open folder.
 */
#pragma once

// The host's real files through POSIX calls, with the copy primitives of the copy engine. No Qt.

#include "platform/platform.h"

namespace ossaline {

class PosixFileSystem : public FileSystem {
public:
    bool fileFound(const std::string& path) noexcept override;
    bool folderExists(const std::string& path) noexcept override;
    std::vector<std::string> listFiles(const std::string& folder) override;
    bool isExistingFile(const std::string& path) noexcept override;
    void appendToFile(const std::string& path, const std::string& bytes) override;
    std::string readTextFile(const std::string& path) override;
    // This overload opens its own descriptor for the path. The one taking a handle lists through
    // the shared descriptor under the folder's listing lock.
    std::vector<FolderEntry> listFolder(const std::string& path) override;
    // This one works from a path and follows links. The handle overload gives the identity
    // recorded when the folder was opened.
    std::optional<FolderIdentity> folderIdentity(const std::string& path) noexcept override;
    bool servedInUserSpace(const std::string& path) noexcept override;

    FolderHandle openFolder(const std::string& path) override;
    FolderHandle openSubfolder(const FolderHandle& parent, const std::string& name, bool create) override;
    bool isStillInPlace(const FolderHandle& folder) noexcept override;
    std::vector<FolderEntry> listFolder(const FolderHandle& folder) override;
    std::optional<FileStamp> existingFile(const FolderHandle& folder, const std::string& name) noexcept override;
    TimeResolution timeResolution(const FolderHandle& folder) noexcept override;
    std::optional<FolderIdentity> folderIdentity(const FolderHandle& folder) noexcept override;
    std::string nameKey(const FolderHandle& folder, const std::string& name) override;
    // Removes only names that are temporary names of a copy, and only while no writer holds the
    // folder.
    void removeLeftover(const FolderHandle& folder, const std::string& name) override;
    bool copyFile(const std::string& source, const FolderHandle& folder, const std::string& name,
                  const ByteProgress& progress) override;
    void copySymlink(const std::string& source, const FolderHandle& folder, const std::string& name) override;
    bool linkFile(const FolderHandle& existingFolder, const std::string& existingName, const FolderHandle& folder,
                  const std::string& name) override;
    void copyFolderTime(const std::string& source, const FolderHandle& folder) override;
    void flushVolume(const FolderHandle& folder) override;
    std::vector<FolderEntry> listSource(const FolderHandle& folder) override;
    std::vector<FolderEntry> completeListing(const FolderHandle& folder, std::vector<FolderEntry> listed) override;
    StagedFile stageCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                         const ByteProgress& progress) override;
    StagedFile stageHashedCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                               const ByteProgress& progress) override;
    void makeDurable(const FolderHandle& folder) override;
    void copyLink(const SourceItem& source, const FolderHandle& folder, const std::string& name) override;
    void keepFolderTime(const FolderHandle& source, const FolderHandle& folder) override;
    std::optional<FileTime> folderTime(const FolderHandle& folder) noexcept override;
    bool keepsHoles(const FolderHandle& folder) noexcept override;
    bool isReadOnly(const std::string& path) noexcept override;
};

// The name as a case-insensitive volume (FAT, exFAT, NTFS) compares it: upper-cased per character, bytes that
// are not UTF-8 kept as they are.
std::string CaseFoldedName(const std::string& name);

} // namespace ossaline
