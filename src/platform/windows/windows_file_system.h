#pragma once

// The host's real files through the wide-character Win32 file calls, with the copy primitives of the
// copy engine.

#include "platform/platform.h"

#include <string>

namespace ossaline {

// The destination side works relative to folder handles held open without delete sharing: while a copy
// holds a folder it cannot be renamed or removed, a name inside it is opened relative to its handle, and a
// symbolic link or junction met on the way is refused, never followed.
class WindowsFileSystem : public FileSystem {
public:
    bool fileFound(const std::string& path) noexcept override;
    bool folderExists(const std::string& path) noexcept override;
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
    // The volume says it is read-only (a locked SD card, a write-protected stick).
    bool isReadOnly(const std::string& path) noexcept override;

    FolderHandle openFolder(const std::string& path) override;
    FolderHandle openSubfolder(const FolderHandle& parent, const std::string& name, bool create) override;
    bool isStillInPlace(const FolderHandle& folder) noexcept override;
    std::vector<FolderEntry> listFolder(const FolderHandle& folder) override;
    // From the folder's listing, not by opening the file: listed once per open folder, and again once a name
    // was given through it. A folder held open while others write into it answers as it was listed.
    std::optional<FileStamp> existingFile(const FolderHandle& folder, const std::string& name) noexcept override;
    TimeResolution timeResolution(const FolderHandle& folder) noexcept override;
    std::optional<FolderIdentity> folderIdentity(const FolderHandle& folder) noexcept override;
    // Win32 names ignore case, except in a folder marked case-sensitive.
    std::string nameKey(const FolderHandle& folder, const std::string& name) override;
    // A temporary file being written is open without delete sharing: the sharing violation leaves it alone.
    void removeLeftover(const FolderHandle& folder, const std::string& name) override;
    // Written to a temporary name (created new, opened without sharing), flushed to the device, then renamed
    // over name by its handle, relative to the folder's handle; a read-only file there is replaced too. Only
    // the main data stream is copied, holes written out: alternate data streams and sparseness are not kept.
    bool copyFile(const std::string& source, const FolderHandle& folder, const std::string& name,
                  const ByteProgress& progress) override;
    // Entries with sizes, times and file numbers; where the volume holds hard links, a file's number is what
    // its names share.
    std::vector<FolderEntry> listSource(const FolderHandle& folder) override;
    // copyFile's copy of a file opened by its name in its open source folder, refused as changed when that
    // name no longer leads to the file listed; placed at once.
    StagedFile stageCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                         const ByteProgress& progress) override;
    // stageCopy's copy with the source hashed as it is read, placed once it was read back; the read-back opens
    // the copy without the system's buffering.
    StagedFile stageHashedCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                               const ByteProgress& progress) override;
    void copySymlink(const std::string& source, const FolderHandle& folder, const std::string& name) override;
    bool linkFile(const FolderHandle& existingFolder, const std::string& existingName, const FolderHandle& folder,
                  const std::string& name) override;
    void copyFolderTime(const std::string& source, const FolderHandle& folder) override;
    std::optional<FileTime> folderTime(const FolderHandle& folder) noexcept override;
    // Windows lets only administrators flush a whole volume; without that right this is no failure, since
    // each copy was flushed through its own handle before it took its name.
    void flushVolume(const FolderHandle& folder) override;
};

} // namespace ossaline
