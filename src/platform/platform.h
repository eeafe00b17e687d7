#pragma once

// The one interface between the program and the operating system / UI toolkit.
// app/, drives/ and join/ reach the system only through these services.

#include "base/failure.h"
#include "base/paths.h"
#include "base/temporary_name.h"
#include "base/text.h"
#include "base/user_interface.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ossaline {

// Drive type codes, numbered as the Windows drive-type query numbers them.
namespace DriveType {
inline constexpr int Unknown = 0;
inline constexpr int NoRootDir = 1;
inline constexpr int Removable = 2;
inline constexpr int Fixed = 3;
inline constexpr int Remote = 4;
inline constexpr int CdRom = 5;
inline constexpr int RamDisk = 6;
} // namespace DriveType

// The device type of a logical volume in the system's arrival and removal notifications.
inline constexpr int kVolumeDeviceType = 2;

struct VolumeSpace {
    std::uint64_t availableBytes = 0; // available to the current user
    std::uint64_t totalBytes = 0;
    // The unit the volume hands out room in (cluster, block): a file takes whole units. 0: unknown.
    std::uint64_t allocationUnit = 0;
};

// How a drive answers when asked whether it is ready.
enum class Readiness {
    Ready,
    NotReady,     // no medium in the slot, not mounted, not a drive
    NotAnswering, // there, but its driver or the device does not answer (in time)
};

class DriveService {
public:
    virtual ~DriveService() = default;
    // Roots of every drive in the system's order (ascending); nullopt when the system fails to report them.
    virtual std::optional<std::vector<std::string>> driveRoots() = 0;
    virtual int driveType(const std::string& root) = 0;
    // Empty when the volume has no label; throws PlatformError when the volume cannot be read.
    virtual std::string volumeLabel(const std::string& root) = 0;
    // Asked afresh every time; a missing, unreadable or unresponsive drive is not ready. Never throws.
    virtual bool isReady(const std::string& root) = 0;
    // Asked afresh every time. By default a drive the system still lists yet that is not ready does not answer:
    // a drive without a medium is not mounted, so not listed. Never throws.
    virtual Readiness readiness(const std::string& root);
    // Asked afresh every time; throws PlatformError when the drive is gone, not ready or does not answer.
    virtual VolumeSpace space(const std::string& root) = 0;
};

enum class EntryKind { File, Folder, Symlink, Special };

// Identity of a file or folder on its volume: tells whether two names lead to the same one.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// A modification time, as the file system gives it.
struct FileTime {
    std::int64_t seconds = 0; // since 1970-01-01 00:00 UTC
    std::uint32_t nanoseconds = 0;
};

// What the quick check compares.
struct FileStamp {
    std::uint64_t size = 0;
    FileTime modified;
};

// How finely a file system keeps modification times: to the nanosecond or a coarser unit it cuts them to, or
// in the two-second steps of FAT.
enum class TimeResolution { Fine, TwoSeconds };

struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::Special;
    std::uint64_t size = 0; // files only
    // Files with more than one name (hard links) only: the identity those names share.
    std::optional<FolderIdentity> sharedFile = std::nullopt;
    FileTime modified = {}; // files only
    // Files with holes only (sparse): the bytes their data takes on the volume, less than size.
    std::optional<std::uint64_t> allocated = std::nullopt;
    // Where the listing shows it: the file's number on its volume, so that a later open by name can tell whether
    // it found the file listed (Windows), or the facts of many can be asked in their order on the device (Linux).
    // 0 where not shown.
    std::uint64_t fileId = 0;
};

// Answers false to ask the running copy to stop.
using ByteProgress = std::function<bool(std::uint64_t bytesDoneInFile)>;

// An open folder that copies work relative to, so that a folder on the way swapped for a symbolic link, or a
// volume unmounted and replaced by a bare folder, cannot lead them elsewhere. Made only by FileSystem; the
// system's handle is closed with the last reference. Safe to share between threads.
class OpenFolder {
public:
    virtual ~OpenFolder() = default;
    // The path it was opened as: for messages, and to tell whether it is still in place.
    virtual const std::string& path() const = 0;
};
using FolderHandle = std::shared_ptr<const OpenFolder>;

// An item of the source, read relative to its open folder so that a folder on the way swapped for a symbolic
// link cannot lead the copy out of the source; path names it in messages.
struct SourceItem {
    FolderHandle folder;
    std::string name;
    std::string path;
    // The entry as the source's listing gave it, where the caller holds one: the copy is refused as changed
    // when the name no longer leads to that file.
    const FolderEntry* listed = nullptr;
};

// A 128-bit hash of a file's bytes (holes read as zeros): what a copy read back is compared with.
struct ContentHash {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const ContentHash&) const = default;
};

// A copy written whole under a temporary name in its destination folder, waiting for its own name. Dropped
// before it is placed, its temporary file goes with it.
class StagedCopy {
public:
    virtual ~StagedCopy() = default;
    // Renames it over its name, replacing what is there; throws PlatformError naming the destination.
    virtual void place() = 0;
    // The hash of the source's bytes as they went into the copy; nullopt unless the copy was staged hashed.
    virtual std::optional<ContentHash> sourceHash() const { return std::nullopt; }
    // Reads the copy back from the device, past the system's cache, and hashes it; only once it is durable.
    // nullopt when progress asked to stop; throws PlatformError naming the copy when it cannot be read.
    virtual std::optional<ContentHash> readBack(const ByteProgress& progress);
};
using StagedFile = std::unique_ptr<StagedCopy>;

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // The last-modified time of the path can be read. Never throws.
    virtual bool fileFound(const std::string& path) noexcept = 0;
    // The path is an existing folder. Never throws.
    virtual bool folderExists(const std::string& path) noexcept = 0;
    // Names of the files (hidden ones included, folders excluded) in the folder, in listing order.
    // A missing folder gives no names and no failure.
    virtual std::vector<std::string> listFiles(const std::string& folder) = 0;
    // A regular file that the system can open (without reading it). Never throws.
    virtual bool isExistingFile(const std::string& path) noexcept = 0;
    // Appends the bytes with a single write to a regular file opened for appending, creating it when
    // missing. A symbolic link (or anything but a regular file) at the path is refused and left untouched;
    // throws PlatformError naming the path and the reason.
    virtual void appendToFile(const std::string& path, const std::string& bytes) = 0;
    // Whole content of a small text file; throws PlatformError.
    virtual std::string readTextFile(const std::string& path) = 0;
    // The folder takes no writes: its volume is mounted read-only or it refuses this user. Never throws.
    virtual bool isReadOnly(const std::string& path) noexcept = 0;

    // --- Reading the source: paths; nothing here follows a symbolic link at the last step. ---

    // Entries of one folder, with sizes and times; throws PlatformError.
    virtual std::vector<FolderEntry> listFolder(const std::string& path) = 0;
    // nullopt when the path is not a folder. Never throws.
    virtual std::optional<FolderIdentity> folderIdentity(const std::string& path) noexcept = 0;
    // The volume holding the path answers through a driver in user space (FUSE): each call waits on that
    // process, so more copies at once help. Never throws.
    virtual bool servedInUserSpace(const std::string& path) noexcept;

    // --- Writing the destination: relative to open folders. Every call throws PlatformError naming the
    // path and the reason; the message says so when the drive is gone or no longer answers. ---

    // Opens an existing folder, never creating it (a drive root is never made).
    virtual FolderHandle openFolder(const std::string& path) = 0;
    // Opens the folder name inside parent, making it first when create is set and it is missing. A symbolic
    // link (or a file) at that name is refused, never followed; name is one plain name (no separator, not
    // "." or "..").
    virtual FolderHandle openSubfolder(const FolderHandle& parent, const std::string& name, bool create) = 0;
    // The folder is still what its path leads to: false once its volume was unmounted, removed or replaced.
    // Never throws.
    virtual bool isStillInPlace(const FolderHandle& folder) noexcept = 0;
    // Names and kinds of the entries of an open folder (sizes and times are not read).
    virtual std::vector<FolderEntry> listFolder(const FolderHandle& folder) = 0;
    // Size and modification time of the regular file name in folder; nullopt when there is none (missing, a
    // link, a folder) or it cannot be read. Never throws.
    virtual std::optional<FileStamp> existingFile(const FolderHandle& folder, const std::string& name) noexcept = 0;
    // How finely the folder's file system keeps modification times (asked of the volume once). Never throws.
    virtual TimeResolution timeResolution(const FolderHandle& folder) noexcept = 0;
    // nullopt when it cannot be read. Never throws.
    virtual std::optional<FolderIdentity> folderIdentity(const FolderHandle& folder) noexcept = 0;
    // The form in which the folder's file system tells names apart: the name itself where case matters, a
    // case-folded form where it does not (asked of the system once), so two names with one key are one file.
    virtual std::string nameKey(const FolderHandle& folder, const std::string& name) = 0;
    // Removes a temporary file (IsTemporaryName) left in the folder by an interrupted copy. One that a
    // running copy is still writing is left alone.
    virtual void removeLeftover(const FolderHandle& folder, const std::string& name) = 0;
    // Copies one regular file to name in folder, keeping size, holes, permissions and modification time. It
    // is written under a temporary name unique to this writer and renamed over an existing name only once
    // complete. Returns false when progress asked to stop (nothing left behind); on a failure the old file
    // stays intact and no temporary file is left.
    virtual bool copyFile(const std::string& source, const FolderHandle& folder, const std::string& name,
                          const ByteProgress& progress) = 0;
    // Recreates a symbolic link (its target text and its own modification time), replacing name in folder.
    virtual void copySymlink(const std::string& source, const FolderHandle& folder, const std::string& name) = 0;
    // Gives the file existingName in existingFolder the further name name in folder (a hard link), replacing
    // what is there. Returns false, changing nothing, when the file system cannot hold hard links there.
    virtual bool linkFile(const FolderHandle& existingFolder, const std::string& existingName,
                          const FolderHandle& folder, const std::string& name) = 0;
    // Gives the folder the modification time of source (a file system that cannot keep times is no failure).
    virtual void copyFolderTime(const std::string& source, const FolderHandle& folder) = 0;
    // Puts everything written to the volume holding the folder on the device.
    virtual void flushVolume(const FolderHandle& folder) = 0;

    // --- The copy engine's calls. The source is read through its open folders (openFolder, then
    // openSubfolder without create). A system without forms of its own reads by path and places each copy
    // whole as it is made (the defaults below). ---

    // Entries of an open folder, with sizes and times; throws PlatformError.
    virtual std::vector<FolderEntry> listSource(const FolderHandle& folder);
    // listSource for entries listFolder gave of the folder a while ago: where that listing gave kinds alone, only
    // the facts of the files among them are asked (the folder is not read again); names gone since are dropped.
    virtual std::vector<FolderEntry> completeListing(const FolderHandle& folder, std::vector<FolderEntry> listed);
    // Writes a copy of the regular file source under a temporary name in folder, to be placed as name: size,
    // holes, permissions (not setuid and setgid: the owner is not kept) and modification time kept. A source
    // that changes while it is read is read again once, then refused. Null when progress asked to stop; on a
    // failure nothing is left behind. The data is on the device once makeDurable of the folder returned:
    // only then may the copy be placed, so that no power cut leaves a name without its data.
    virtual StagedFile stageCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                                 const ByteProgress& progress);
    // stageCopy with the hash of the source taken while it is read, for the copy to be read back and compared
    // once durable: the data passes through the program, never copied by the kernel alone.
    virtual StagedFile stageHashedCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                                       const ByteProgress& progress);
    // Puts the data of the copies staged on the volume holding folder on the device (one flush for many).
    virtual void makeDurable(const FolderHandle& folder);
    // copySymlink for a source read through its folder.
    virtual void copyLink(const SourceItem& source, const FolderHandle& folder, const std::string& name);
    // copyFolderTime from an open source folder.
    virtual void keepFolderTime(const FolderHandle& source, const FolderHandle& folder);
    // The modification time of an open folder; nullopt when it cannot be read. Never throws.
    virtual std::optional<FileTime> folderTime(const FolderHandle& folder) noexcept;
    // The volume holding folder keeps the holes of sparse files, so they take only the room of their data.
    // Never throws.
    virtual bool keepsHoles(const FolderHandle& folder) noexcept;
};

// Where the system has no user-space file systems, every volume is served by the kernel.
inline Readiness DriveService::readiness(const std::string& root) {
    if (isReady(root)) {
        return Readiness::Ready;
    }
    std::optional<std::vector<std::string>> roots;
    try {
        roots = driveRoots();
    } catch (...) {
        return Readiness::NotReady;
    }
    const bool listed = roots && std::find(roots->begin(), roots->end(), root) != roots->end();
    return listed ? Readiness::NotAnswering : Readiness::NotReady;
}

inline bool FileSystem::servedInUserSpace(const std::string&) noexcept {
    return false;
}

inline std::vector<FolderEntry> FileSystem::listSource(const FolderHandle& folder) {
    return listFolder(folder->path());
}

// Where a listing gives every fact at once, listing again costs no more than asking for them.
inline std::vector<FolderEntry> FileSystem::completeListing(const FolderHandle& folder, std::vector<FolderEntry>) {
    return listSource(folder);
}

// A copy its system put in place whole as it was made.
class PlacedCopy : public StagedCopy {
public:
    void place() override {}
};

inline StagedFile FileSystem::stageCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                                        const ByteProgress& progress) {
    return copyFile(source.path, folder, name, progress) ? std::make_unique<PlacedCopy>() : nullptr;
}

inline std::optional<ContentHash> StagedCopy::readBack(const ByteProgress&) {
    throw PlatformError("This drive's copies cannot be read back");
}

inline StagedFile FileSystem::stageHashedCopy(const SourceItem& source, const FolderHandle&, const std::string&,
                                              const ByteProgress&) {
    throw PlatformError("Cannot verify the copy of " + Quoted(source.path) +
                        ": this drive's copies cannot be read back");
}

inline void FileSystem::makeDurable(const FolderHandle&) {}

inline void FileSystem::copyLink(const SourceItem& source, const FolderHandle& folder, const std::string& name) {
    copySymlink(source.path, folder, name);
}

inline void FileSystem::keepFolderTime(const FolderHandle& source, const FolderHandle& folder) {
    copyFolderTime(source->path(), folder);
}

inline std::optional<FileTime> FileSystem::folderTime(const FolderHandle&) noexcept {
    return std::nullopt;
}

inline bool FileSystem::keepsHoles(const FolderHandle&) noexcept {
    return false;
}

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // nullopt when the key has never been written.
    virtual std::optional<std::string> read(const std::string& key) = 0;
    // Persistent when it returns; throws PlatformError when the store refuses the write.
    virtual void write(const std::string& key, const std::string& value) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // The current local date and time in the user's general date form (short date, blank, long time;
    // the time left out at exactly midnight).
    virtual std::string nowAsGeneralDate() = 0;
};

class Environment {
public:
    virtual ~Environment() = default;
    virtual std::optional<std::string> variable(const std::string& name) = 0;
    // Folder of the program's own files (pointer, samples, skin): the running executable's folder, or
    // the data folder installed with it; without a trailing separator except at a root.
    virtual std::string programFolder() = 0;
    // Where per-user temporary files go when TEMP is not set.
    virtual std::string temporaryFolder() = 0;
};

// Everything the core needs, handed in by the composition root (real, or fake for tests).
struct Platform {
    DriveService& drives;
    FileSystem& files;
    SettingsStore& settings;
    UserInterface& ui;
    Clock& clock;
    Environment& environment;
    PathFlavour flavour;
};

} // namespace ossaline
