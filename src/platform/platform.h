#pragma once

// The one interface between the program and the operating system / UI toolkit.
// app/, drives/ and join/ reach the system only through these services.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ossaline {

// A failed platform operation; what() is the description the error report shows.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class PathFlavour { Windows, Posix };

constexpr char separatorOf(PathFlavour flavour) {
    return flavour == PathFlavour::Windows ? '\\' : '/';
}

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

// Temporary files of a copy are named ".~ossaline-" + 16 lower-case hex digits + ".tmp" (short and legal on
// FAT), in the destination's folder: 8 random digits, then 8 that a fixed hash derives from them. That mark
// tells this program's temporaries from a user's file of a similar name, which never carries it by chance.
inline std::uint32_t TemporaryMark(std::uint32_t random) {
    std::uint32_t hash = 2166136261u; // FNV-1a over the random part's bytes and a salt of our own
    for (std::uint32_t value : {random, 0x05A1u}) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash = (hash ^ ((value >> shift) & 0xFFu)) * 16777619u;
        }
    }
    return hash;
}

// The temporary name with the given random part (its low 32 bits).
inline std::string TemporaryName(std::uint64_t randomBits) {
    const auto random = static_cast<std::uint32_t>(randomBits);
    char name[40];
    std::snprintf(name, sizeof name, ".~ossaline-%08lx%08lx.tmp", static_cast<unsigned long>(random),
                  static_cast<unsigned long>(TemporaryMark(random)));
    return name;
}

// True only for a name TemporaryName makes: the exact pattern, mark included.
inline bool IsTemporaryName(const std::string& name) {
    const std::string prefix = ".~ossaline-";
    const std::string suffix = ".tmp";
    if (name.size() != prefix.size() + 16 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(prefix.size() + 16, suffix.size(), suffix) != 0) {
        return false;
    }
    std::uint32_t random = 0;
    for (std::size_t i = prefix.size(); i < prefix.size() + 8; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
        random = random * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return name == TemporaryName(random);
}

// An item of the source, read relative to its open folder so that a folder on the way swapped for a symbolic
// link cannot lead the copy out of the source; path names it in messages.
struct SourceItem {
    FolderHandle folder;
    std::string name;
    std::string path;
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

// Largest file FAT12/16/32 can hold: 4 GiB minus one byte.
inline constexpr std::uint64_t kFatMaxFileSize = 0xFFFFFFFFull;

// Why a file over kFatMaxFileSize is not copied onto FAT.
inline PlatformError TooLargeForFat(const std::string& source, std::uint64_t size) {
    char gib[32];
    std::snprintf(gib, sizeof gib, "%.1f GiB", static_cast<double>(size) / (1024.0 * 1024.0 * 1024.0));
    return PlatformError("\"" + source + "\" (" + gib +
                         ") is larger than the 4 GiB a FAT file system can hold; it was not copied");
}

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
    throw PlatformError("Cannot verify the copy of \"" + source.path + "\": this drive's copies cannot be read back");
}

inline void FileSystem::makeDurable(const FolderHandle&) {}

inline void FileSystem::copyLink(const SourceItem& source, const FolderHandle& folder, const std::string& name) {
    copySymlink(source.path, folder, name);
}

inline void FileSystem::keepFolderTime(const FolderHandle& source, const FolderHandle& folder) {
    copyFolderTime(source->path(), folder);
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

enum class MessageIcon { None, Warning };

// Where one copy stands in its join run.
struct RunPosition {
    std::size_t copyNumber = 0;        // 1-based; 0 when the copy is not part of a run
    std::size_t copyCount = 0;         // the copies the run planned
    std::uint64_t bytesDoneBefore = 0; // copied by the run's earlier copies
    std::uint64_t filesDoneBefore = 0;
    std::string target = {}; // the root of the drive this copy goes to; empty outside a run
};

struct CopyProgress {
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
    std::uint64_t filesDone = 0;
    std::uint64_t filesTotal = 0;
    std::string currentFile;
    bool counting = false; // still finding what there is to copy: the totals are growing
    // Everything is written; the target's drive is still taking in what the system held back, which on a
    // slow stick can take a while.
    bool flushing = false;
    // Reading back what was copied to compare it with the source: filesVerified of filesToVerify so far.
    bool verifying = false;
    std::uint64_t filesVerified = 0;
    std::uint64_t filesToVerify = 0;
    RunPosition run = {};

    // This copy's share done, 0 to 1.
    double fraction() const {
        if (counting) {
            return 0;
        }
        return bytesTotal == 0 ? (filesTotal == 0 ? 1.0 : static_cast<double>(filesDone) / filesTotal)
                               : static_cast<double>(bytesDone) / static_cast<double>(bytesTotal);
    }
    // The whole run's share done, 0 to 1: the earlier copies count whole (the run cannot know the sizes
    // of sources it has not reached yet), the current one by its share.
    double runFraction() const {
        if (run.copyCount == 0) {
            return fraction();
        }
        return (static_cast<double>(run.copyNumber - 1) + fraction()) / static_cast<double>(run.copyCount);
    }
    std::uint64_t runBytesDone() const { return run.bytesDoneBefore + bytesDone; }
    std::uint64_t runFilesDone() const { return run.filesDoneBefore + filesDone; }
};

// A copy's speed and time left, as both user interfaces show them.
struct CopyRate {
    double bytesPerSecond = 0;
    double secondsLeft = 0;
};

// From the figures and the seconds since the counting ended; nothing before the first byte, nor in the first
// half second, too early for a speed that means anything.
inline std::optional<CopyRate> RateOf(const CopyProgress& progress, double secondsCopying) {
    if (progress.counting || secondsCopying < 0.5 || progress.bytesDone == 0) {
        return std::nullopt;
    }
    const double speed = static_cast<double>(progress.bytesDone) / secondsCopying;
    const double left = static_cast<double>(progress.bytesTotal - std::min(progress.bytesDone, progress.bytesTotal));
    return CopyRate{speed, left / speed};
}

// Answers false once the user asked to cancel.
using CopyProgressCallback = std::function<bool(const CopyProgress&)>;

// "10.0 KB", "1.1 GB": a size in units of 1024, from KB up, with the given decimals: how sizes are written
// where no user interface words them in the user's language.
inline std::string SizeText(std::uint64_t bytes, int decimals) {
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, units[unit]);
    return text;
}

class UserInterface {
public:
    virtual ~UserInterface() = default;
    // A size worded as everywhere else in this user interface (the window follows the user's language).
    virtual std::string sizeText(std::uint64_t bytes, int decimals) { return SizeText(bytes, decimals); }
    // A modal box with OK only.
    virtual void showMessage(const std::string& title, const std::string& text, MessageIcon icon) = 0;
    // The error report: a warning box like any other, unless the front end tells it apart.
    virtual void showErrorReport(const std::string& title, const std::string& text) {
        showMessage(title, text, MessageIcon::Warning);
    }
    // The same box with a report under it: details (perhaps shortened) shown on request, and a way to save
    // the whole report, which wholeReport writes out. By default the box alone.
    virtual void showMessageWithReport(const std::string& title, const std::string& text, MessageIcon icon,
                                       const std::string& /*details*/,
                                       const std::function<std::string()>& /*wholeReport*/) {
        showMessage(title, text, icon);
    }
    // Processes the waiting user interface events, then returns.
    virtual void pumpEvents() = 0;
    // Modal folder dialog (file-system folders only); empty when cancelled.
    virtual std::string browseForFolder(const std::string& title, const std::string& initialFolder) = 0;
    // Runs work off the user interface thread, shows its progress under the caption and lets the user
    // cancel; the window stays responsive. Returns when work has returned.
    virtual void runWithProgress(const std::string& caption,
                                 const std::function<void(const CopyProgressCallback&)>& work) = 0;
    // Applies the skin file to the main window; throws PlatformError when it cannot be loaded.
    virtual void applySkin(const std::string& path) = 0;
    // Loads the custom pointer picture; throws PlatformError when the file cannot be loaded.
    virtual void loadPointerPicture(const std::string& path) = 0;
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
