// Names in an open destination folder: opened relative to its handle, temporary files made and put in place
// by handle, read-only files replaced, renames retried while another program holds the file for a moment.

#include "platform/windows/windows_folder.h"

#include "platform/windows/wide_text.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

namespace ossaline::windows {

namespace {

// Gives the open file the name in folder: FileRenameInformation moves it, FileLinkInformation adds the name.
// Returns 0 or the Win32 error.
DWORD NameIn(HANDLE file, const WindowsFolder& folder, const std::string& name, FILE_INFORMATION_CLASS how) {
    // FILE_RENAME_INFO does not need the name to end in a NUL, because FileNameLength gives its
    // size in bytes. The zero-filled vector still leaves one more wide character at the end. For
    // "a.txt", that is 10 bytes of name plus 2.
    const std::wstring wide = Widen(name);
    const std::size_t nameBytes = wide.size() * sizeof(wchar_t);
    // FILE_RENAME_INFORMATION and FILE_LINK_INFORMATION share this layout.
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t));
    auto* information = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // With ReplaceIfExists, an existing file of that name is replaced. RootDirectory makes the
    // name relative to the folder's handle, not to a path.
    information->ReplaceIfExists = TRUE;
    information->RootDirectory = folder.handle();
    information->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(information->FileName, wide.data(), nameBytes);
    IO_STATUS_BLOCK status{};
    const NTSTATUS result =
        ::NtSetInformationFile(file, &status, buffer.data(), static_cast<ULONG>(buffer.size()), how);
    // The cached listing is dropped after every attempt, whether it worked or not, so existingFile
    // lists the folder again before it answers.
    folder.forgetListedFiles();
    // A negative NTSTATUS is a failure and is turned into its Win32 error.
    return result < 0 ? ::RtlNtStatusToDosError(result) : 0;
}

// Clears the read-only attribute of the file name in folder, which no file system lets a rename or a link
// replace. Returns whether it was set and is now cleared.
bool ClearReadOnly(const WindowsFolder& folder, const std::string& name) {
    Handle file;
    FILE_BASIC_INFO basic{};
    // FILE_OPEN_REPARSE_POINT opens a link itself instead of following it, and
    // FILE_NON_DIRECTORY_FILE refuses a folder of that name.
    if (OpenIn(folder, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN,
               FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, file) != 0 ||
        !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return false;
    }
    FILE_BASIC_INFO cleared{}; // times of 0 stay as they are
    cleared.FileAttributes = basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
    // In FILE_BASIC_INFO, attributes of 0 mean leave them unchanged, so a file whose only
    // attribute was read-only is set to FILE_ATTRIBUTE_NORMAL instead.
    if (cleared.FileAttributes == 0) {
        cleared.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    return ::SetFileInformationByHandle(file.get(), FileBasicInfo, &cleared, sizeof cleared) != 0;
}

// Renames the open file over name. A destination held open for a moment (a virus scanner, the indexer,
// another run replacing the same file) refuses: it is tried again a few times.
DWORD RenameOver(HANDLE file, const WindowsFolder& folder, const std::string& name) {
    for (int attempt = 0;; ++attempt) {
        const DWORD error = NameOver(file, folder, name, FileRenameInformation);
        // A rename is tried 11 times at most, and only access-denied and sharing errors are
        // retried. The waits of 20, 40 and so on up to 200 ms add up to 1.1 s.
        if (error == 0 || attempt == 10 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
            return error;
        }
        ::Sleep(20 * (attempt + 1));
    }
}

} // namespace

std::pair<std::shared_ptr<const ListedFiles>, unsigned> WindowsFolder::listedFiles() const {
    const std::lock_guard lock(listedLock_);
    // The cache and its change count are read together under the lock, so a caller can pass the
    // count back to keepListedFiles.
    return {listed_, changes_};
}

void WindowsFolder::keepListedFiles(std::shared_ptr<const ListedFiles> files, unsigned changes) const {
    const std::lock_guard lock(listedLock_);
    // A listing taken before a rename is not kept after it. For example, the count is read as 3, a
    // rename raises it to 4, and keeping with 3 is then ignored.
    if (changes == changes_) {
        listed_ = std::move(files);
    }
}

void WindowsFolder::forgetListedFiles() const {
    const std::lock_guard lock(listedLock_);
    listed_.reset();
    ++changes_;
}

void ForEachListed(const WindowsFolder& folder, const std::function<void(const FILE_ID_BOTH_DIR_INFO&)>& each) {
    Handle listing;
    // An empty name opens the folder itself, relative to its own handle.
    if (const DWORD error =
            OpenIn(folder, "", FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE, listing)) {
        Fail("Cannot list the folder", folder.path(), error);
    }
    // The records hold LARGE_INTEGER fields, so the buffer is aligned for them.
    alignas(LONGLONG) unsigned char buffer[64 * 1024];
    // The first call uses the restart class, so the listing starts from the first entry. The calls
    // after it go on from where the last one stopped, until the call fails.
    for (auto kind = FileIdBothDirectoryRestartInfo;
         ::GetFileInformationByHandleEx(listing.get(), kind, buffer, sizeof buffer); kind = FileIdBothDirectoryInfo) {
        for (std::size_t at = 0;;) {
            const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            // FileName is not NUL-terminated, and its length is in bytes.
            const std::wstring_view name(found->FileName, found->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                each(*found);
            }
            // Records in a batch are chained by NextEntryOffset, and 0 marks the last one.
            if (found->NextEntryOffset == 0) {
                break;
            }
            at += found->NextEntryOffset;
        }
    }
    if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) {
        Fail("Cannot list the folder", folder.path(), error);
    }
}

FolderEntry EntryOf(const FILE_ID_BOTH_DIR_INFO& found) {
    // EaSize is passed where listFolder passes dwReserved0. For a reparse point, this field holds
    // the reparse tag.
    return EntryOf(std::wstring(found.FileName, found.FileNameLength / sizeof(wchar_t)), found.FileAttributes,
                   found.EaSize, static_cast<std::uint64_t>(found.EndOfFile.QuadPart),
                   ToFileTime(found.LastWriteTime.QuadPart));
}

const WindowsFolder& windowsFolder(const FolderHandle& folder) {
    // A FolderHandle made by another FileSystem fails the cast and throws.
    const auto* windows = dynamic_cast<const WindowsFolder*>(folder.get());
    if (windows == nullptr) {
        throw PlatformError("Not a folder opened by this file system");
    }
    return *windows;
}

bool IsPlainName(const std::string& name) {
    // A colon would name a stream of the file before it.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
}

void RequirePlainName(const std::string& folder, const std::string& name) {
    if (!IsPlainName(name)) {
        throw PlatformError("Cannot use " + Quoted(JoinPath(folder, name, PathFlavour::Windows)) + ": \"" + name +
                            "\" is not a plain folder name");
    }
}

DWORD OpenIn(const WindowsFolder& folder, const std::string& name, ACCESS_MASK access, ULONG sharing, ULONG disposition,
             ULONG options, Handle& opened, ULONG attributes) {
    std::wstring wide = Widen(name);
    // UNICODE_STRING lengths are in bytes.
    UNICODE_STRING text{static_cast<USHORT>(wide.size() * sizeof(wchar_t)),
                        static_cast<USHORT>(wide.size() * sizeof(wchar_t)), wide.data()};
    OBJECT_ATTRIBUTES object{};
    // OBJ_CASE_INSENSITIVE matches names the way Win32 does, and the root handle makes the name
    // relative to the folder.
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder.handle(), nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    // SYNCHRONIZE together with FILE_SYNCHRONOUS_IO_NONALERT gives a handle that ReadFile and
    // WriteFile use synchronously. opened is only reset on success.
    const NTSTATUS result = ::NtCreateFile(&handle, access | SYNCHRONIZE, &object, &status, nullptr, attributes,
                                           sharing, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0) {
        return ::RtlNtStatusToDosError(result);
    }
    opened.reset(handle);
    return 0;
}

DWORD NameOver(HANDLE file, const WindowsFolder& folder, const std::string& name, FILE_INFORMATION_CLASS how) {
    const DWORD error = NameIn(file, folder, name, how);
    // A read-only file at the name refuses the rename with access denied. If its attribute can be
    // cleared, there is one more try.
    if (error == ERROR_ACCESS_DENIED && ClearReadOnly(folder, name)) {
        return NameIn(file, folder, name, how);
    }
    return error;
}

bool MarkForDeletion(HANDLE file) {
    // The file is deleted when its last handle closes. The handle needs DELETE access for this.
    FILE_DISPOSITION_INFO disposition{TRUE};
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

std::string NewTemporaryName() {
    // Each thread has its own generator, so no lock is needed. It is seeded once per thread from
    // random_device, the tick count and the thread id.
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ ::GetTickCount64() ^
               (static_cast<std::uint64_t>(::GetCurrentThreadId()) << 17);
    }());
    return TemporaryName(generator());
}

void Temporary::placeAs(const std::string& name, const char* what) {
    if (const DWORD error = RenameOver(handle_.get(), folder_, name)) {
        // A name the target file system rejects gets its own message, apart from other rename
        // failures.
        if (error == ERROR_INVALID_NAME) {
            throw PlatformError("The target's file system does not accept the name " + Quoted(folder_.pathOf(name)) +
                                ": " + ErrorText(error));
        }
        Fail(std::string("Cannot put the ") + what + " in place as", folder_.pathOf(name), error);
    }
    // placed_ is set only after the rename has worked.
    placed_ = true;
}

Temporary CreateTemporary(const WindowsFolder& folder, DWORD attributes) {
    for (int attempt = 0;; ++attempt) {
        Handle handle;
        std::string name = NewTemporaryName();
        // FILE_CREATE fails if the name is already taken, so a clash gets a fresh name. DELETE
        // access allows the later rename or deletion by handle, and FILE_SHARE_READ lets no one
        // else write or delete while the file is open.
        const DWORD error = OpenIn(folder, name, GENERIC_WRITE | DELETE, FILE_SHARE_READ, FILE_CREATE,
                                   FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, handle, attributes);
        if (error == 0) {
            return Temporary(folder, std::move(handle), std::move(name));
        }
        // Up to 101 names are tried before the failure is raised.
        if ((error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) || attempt >= 100) {
            Fail("Cannot create a file in", folder.path(), error);
        }
    }
}

void SetWriteTime(HANDLE file, const FILETIME& written, const std::string& path) {
    // Only the last-write time is set. The null arguments leave the creation and access times
    // unchanged.
    if (!::SetFileTime(file, nullptr, nullptr, &written)) {
        const DWORD error = ::GetLastError();
        // A file system that cannot set times is not treated as a failure.
        if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
            Fail("Cannot set the modification time of", path, error);
        }
    }
}

} // namespace ossaline::windows
