#pragma once

// The one interface between the program and the operating system / UI toolkit.
// app/, drives/ and join/ reach the system only through these services.

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // Asked afresh every time; throws PlatformError when the drive is gone, not ready or does not answer.
    virtual VolumeSpace space(const std::string& root) = 0;
};

enum class EntryKind { File, Folder, Symlink, Special };

struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::Special;
    std::uint64_t size = 0; // files only
};

// Identity of a folder on its volume: tells whether two paths are the same folder.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// Answers false to ask the running copy to stop.
using ByteProgress = std::function<bool(std::uint64_t bytesDoneInFile)>;

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // The last-modified time of the path can be read. Never throws.
    virtual bool fileFound(const std::string& path) noexcept = 0;
    // The path is an existing folder. Never throws.
    virtual bool folderExists(const std::string& path) noexcept = 0;
    // Creates the folder and any missing parents; throws PlatformError naming the path and the reason.
    virtual void createFolder(const std::string& path) = 0;
    // Names of the files (hidden ones included, folders excluded) in the folder, in listing order.
    // A missing folder gives no names and no failure.
    virtual std::vector<std::string> listFiles(const std::string& folder) = 0;
    // A regular file that the system can open (without reading it). Never throws.
    virtual bool isExistingFile(const std::string& path) noexcept = 0;
    // Appends the bytes with a single write to a file opened for appending, creating it when missing.
    virtual void appendToFile(const std::string& path, const std::string& bytes) = 0;
    // Whole content of a small text file; throws PlatformError.
    virtual std::string readTextFile(const std::string& path) = 0;

    // Copy primitives. Entries of one folder, not following symbolic links; throws PlatformError.
    virtual std::vector<FolderEntry> listFolder(const std::string& path) = 0;
    virtual std::optional<FolderIdentity> folderIdentity(const std::string& path) noexcept = 0;
    // Copies one regular file, keeping size and modification time. An existing destination is replaced
    // only once the new content is complete. Returns false when progress asked to stop (nothing left
    // behind); throws PlatformError naming the reason on failure (the old destination stays intact).
    virtual bool copyFile(const std::string& source, const std::string& destination, const ByteProgress& progress) = 0;
    // Recreates a symbolic link (its target text unchanged); throws PlatformError.
    virtual void copySymlink(const std::string& source, const std::string& destination) = 0;
    // Gives the folder the modification time of source (a file system that cannot keep times is no
    // failure); throws PlatformError.
    virtual void copyFolderTime(const std::string& source, const std::string& destination) = 0;
    // Puts everything written to the volume holding the path on the device; throws PlatformError.
    virtual void flushVolume(const std::string& path) = 0;
    // The folder takes no writes: its volume is mounted read-only or it refuses this user. Never throws.
    virtual bool isReadOnly(const std::string& path) noexcept = 0;
};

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
};

struct CopyProgress {
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
    std::uint64_t filesDone = 0;
    std::uint64_t filesTotal = 0;
    std::string currentFile;
    bool counting = false; // still finding what there is to copy: the totals are growing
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

// Answers false once the user asked to cancel.
using CopyProgressCallback = std::function<bool(const CopyProgress&)>;

class UserInterface {
public:
    virtual ~UserInterface() = default;
    // A modal box with OK only.
    virtual void showMessage(const std::string& title, const std::string& text, MessageIcon icon) = 0;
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
