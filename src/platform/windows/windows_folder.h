#pragma once

// An open destination folder of the Windows file system and the names given in it: files opened relative to
// its handle, temporary files, renames and links by handle. What the data copy, the links and the folder
// calls all work relative to.

#include "platform/windows/windows_support.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <windows.h>
#include <winternl.h>

namespace ossaline::windows {

// Listing, walking through and reading attributes; no FILE_SHARE_DELETE, so nobody renames or removes the
// folder while a copy holds it.
inline constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
inline constexpr ULONG kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
inline constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What is learnt once about the volume holding a folder and shared by all its open folders.
struct VolumeFacts {
    std::once_flag probed;
    bool fat = false;
    bool hardLinks = false;
};

// The files of a folder with their sizes and times, as one listing of it showed them.
struct ListedFiles {
    std::map<std::string, std::optional<FileStamp>> byName; // nullopt: a folder, link or device
    std::map<std::string, std::string> byKey;               // where names fold: the folded name, the name
};

class WindowsFolder : public OpenFolder {
public:
    WindowsFolder(Handle handle, std::string path, FolderIdentity identity, std::shared_ptr<VolumeFacts> volume)
        : handle_(std::move(handle))
        , path_(std::move(path))
        , identity_(identity)
        , volume_(std::move(volume)) {}

    const std::string& path() const override { return path_; }
    HANDLE handle() const { return handle_.get(); }
    const FolderIdentity& identity() const { return identity_; }
    const std::shared_ptr<VolumeFacts>& volume() const { return volume_; }
    std::string pathOf(const std::string& name) const { return JoinPath(path_, name, PathFlavour::Windows); }

    bool isFat() const;
    // The volume can give one file several names: not FAT or exFAT.
    bool holdsHardLinks() const;
    // Case sensitivity is a property of each folder on Windows (off unless a folder was marked).
    bool foldsCase() const;

    // The files as the last listing of the folder showed them, null before it and once a name was given
    // here since (a copy put in place, a link made), with the count of such changes it was taken after.
    std::pair<std::shared_ptr<const ListedFiles>, unsigned> listedFiles() const;
    // Keeps files as the listing, unless a name was given here after the count changes.
    void keepListedFiles(std::shared_ptr<const ListedFiles> files, unsigned changes) const;
    void forgetListedFiles() const;

private:
    Handle handle_;
    std::string path_;
    FolderIdentity identity_;
    std::shared_ptr<VolumeFacts> volume_;
    mutable std::once_flag caseProbed_;
    mutable bool foldsCase_ = true;
    mutable std::mutex listedLock_;
    mutable std::shared_ptr<const ListedFiles> listed_;
    mutable unsigned changes_ = 0;

    void probeVolume() const;
};

// The name as a folder that folds case compares it.
std::string FoldedName(const std::string& name);

// Calls each with every entry of the open folder, read through a handle of its own (a listing's position
// belongs to the handle, and others may list the folder too); throws PlatformError.
void ForEachListed(const WindowsFolder& folder, const std::function<void(const FILE_ID_BOTH_DIR_INFO&)>& each);
FolderEntry EntryOf(const FILE_ID_BOTH_DIR_INFO& found);

const WindowsFolder& windowsFolder(const FolderHandle& folder);

bool IsPlainName(const std::string& name);
void RequirePlainName(const std::string& folder, const std::string& name);

// Opens name relative to the folder's handle (an empty name: the folder itself, anew), so the path above
// it plays no part. Returns 0 or the Win32 error.
DWORD OpenIn(const WindowsFolder& folder, const std::string& name, ACCESS_MASK access, ULONG sharing, ULONG disposition,
             ULONG options, Handle& opened, ULONG attributes = FILE_ATTRIBUTE_NORMAL);

// Gives the open file the name in folder, replacing what is there: FileRenameInformation moves it,
// FileLinkInformation adds the name. An earlier copy of a read-only file is read-only itself: its attribute
// is cleared and the name given at once. Returns 0 or the Win32 error.
DWORD NameOver(HANDLE file, const WindowsFolder& folder, const std::string& name, FILE_INFORMATION_CLASS how);

bool MarkForDeletion(HANDLE file);

std::string NewTemporaryName();

// A temporary file this call made, open without sharing; deleted through its handle unless it was put in
// place, never by name (which might by then be another writer's).
class Temporary {
public:
    Temporary(const WindowsFolder& folder, Handle handle, std::string name)
        : folder_(folder)
        , handle_(std::move(handle))
        , name_(std::move(name)) {}
    ~Temporary() {
        if (!placed_ && handle_.valid()) {
            MarkForDeletion(handle_.get());
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    HANDLE get() const { return handle_.get(); }
    const std::string& name() const { return name_; }

    // Renames it over name; throws naming the destination when the system refuses.
    void placeAs(const std::string& name, const char* what);

private:
    const WindowsFolder& folder_;
    Handle handle_;
    std::string name_;
    bool placed_ = false;
};

// Creates a file under a fresh temporary name in the folder, shared for reading only (removeLeftover, which
// asks to delete, leaves it alone while it is open); retried when the name is taken.
Temporary CreateTemporary(const WindowsFolder& folder, DWORD attributes);

// A copy without its time would be found changed, and copied again, on every run. File systems that keep
// no times answer "not supported": nothing to keep there.
void SetWriteTime(HANDLE file, const FILETIME& written, const std::string& path);

} // namespace ossaline::windows
