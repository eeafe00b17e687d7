// The destination side of the Windows file system: open folders and the copies made relative to them.

#include "platform/windows/windows_file_system.h"

#include "platform/content_hasher.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_support.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

namespace ossaline {

using namespace windows;

namespace {

// Progress is reported, and a cancel noticed, at least this often within one file.
constexpr DWORD kChunkBytes = 1u << 20;

// Listing, walking through and reading attributes; no FILE_SHARE_DELETE, so nobody renames or removes the
// folder while a copy holds it.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct VolumeFacts {
    std::once_flag probed;
    bool fat = false;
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
    std::string pathOf(const std::string& name) const { return JoinPath(path_, name); }

    bool isFat() const {
        std::call_once(volume_->probed, [this] {
            wchar_t fileSystem[MAX_PATH + 1] = {};
            volume_->fat = ::GetVolumeInformationByHandleW(handle_.get(), nullptr, 0, nullptr, nullptr, nullptr,
                                                           fileSystem, MAX_PATH + 1) &&
                           std::wstring(fileSystem).rfind(L"FAT", 0) == 0;
        });
        return volume_->fat;
    }

    // Case sensitivity is a property of each folder on Windows (off unless a folder was marked).
    bool foldsCase() const {
        std::call_once(caseProbed_, [this] {
            // FILE_CASE_SENSITIVE_INFO, class FileCaseSensitiveInfo (23): newer than the headers' target.
            struct CaseSensitiveInfo {
                ULONG flags;
            } info{};
            constexpr auto kCaseSensitiveInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(23);
            constexpr ULONG kCaseSensitiveDir = 0x1;
            foldsCase_ = !::GetFileInformationByHandleEx(handle_.get(), kCaseSensitiveInfo, &info, sizeof info) ||
                         (info.flags & kCaseSensitiveDir) == 0;
        });
        return foldsCase_;
    }

private:
    Handle handle_;
    std::string path_;
    FolderIdentity identity_;
    std::shared_ptr<VolumeFacts> volume_;
    mutable std::once_flag caseProbed_;
    mutable bool foldsCase_ = true;
};

const WindowsFolder& windowsFolder(const FolderHandle& folder) {
    const auto* windows = dynamic_cast<const WindowsFolder*>(folder.get());
    if (windows == nullptr) {
        throw PlatformError("Not a folder opened by this file system");
    }
    return *windows;
}

[[noreturn]] void FailLink(const std::string& path) {
    throw PlatformError("Cannot use the folder " + Quoted(path) +
                        ": it is a symbolic link or junction, which is never followed; nothing was copied there");
}

// The entry at path, as its folder's listing shows it, is a link. Wine opens a host's symbolic link to a
// folder as the folder it leads to, and shows the link only here.
bool ListedAsLink(const std::string& path) {
    WIN32_FIND_DATAW found{};
    const HANDLE find =
        ::FindFirstFileExW(WidePath(path).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::FindClose(find);
    return IsLink(found.dwFileAttributes, found.dwReserved0);
}

bool IsPlainName(const std::string& name) {
    // A colon would name a stream of the file before it.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
}

void RequirePlainName(const std::string& folder, const std::string& name) {
    if (!IsPlainName(name)) {
        throw PlatformError("Cannot use " + Quoted(JoinPath(folder, name)) + ": \"" + name +
                            "\" is not a plain folder name");
    }
}

// Opens name relative to the folder's handle (an empty name: the folder itself, anew), so the path above
// it plays no part. Returns 0 or the Win32 error.
DWORD OpenIn(const WindowsFolder& folder, const std::string& name, ACCESS_MASK access, ULONG sharing, ULONG disposition,
             ULONG options, Handle& opened, ULONG attributes = FILE_ATTRIBUTE_NORMAL) {
    std::wstring wide = Widen(name);
    UNICODE_STRING text{static_cast<USHORT>(wide.size() * sizeof(wchar_t)),
                        static_cast<USHORT>(wide.size() * sizeof(wchar_t)), wide.data()};
    OBJECT_ATTRIBUTES object{};
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder.handle(), nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS result = ::NtCreateFile(&handle, access | SYNCHRONIZE, &object, &status, nullptr, attributes,
                                           sharing, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0) {
        return ::RtlNtStatusToDosError(result);
    }
    opened.reset(handle);
    return 0;
}

// Gives the open file the name in folder: FileRenameInformation moves it, FileLinkInformation adds the name.
// Returns 0 or the Win32 error.
DWORD NameIn(HANDLE file, const WindowsFolder& folder, const std::string& name, FILE_INFORMATION_CLASS how) {
    const std::wstring wide = Widen(name);
    const std::size_t nameBytes = wide.size() * sizeof(wchar_t);
    // FILE_RENAME_INFORMATION and FILE_LINK_INFORMATION share this layout.
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t));
    auto* information = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    information->ReplaceIfExists = TRUE;
    information->RootDirectory = folder.handle();
    information->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(information->FileName, wide.data(), nameBytes);
    IO_STATUS_BLOCK status{};
    const NTSTATUS result =
        ::NtSetInformationFile(file, &status, buffer.data(), static_cast<ULONG>(buffer.size()), how);
    return result < 0 ? ::RtlNtStatusToDosError(result) : 0;
}

// Clears the read-only attribute of the file name in folder, which no file system lets a rename or a link
// replace. Returns whether it was set and is now cleared.
bool ClearReadOnly(const WindowsFolder& folder, const std::string& name) {
    Handle file;
    FILE_BASIC_INFO basic{};
    if (OpenIn(folder, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN,
               FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, file) != 0 ||
        !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return false;
    }
    FILE_BASIC_INFO cleared{}; // times of 0 stay as they are
    cleared.FileAttributes = basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (cleared.FileAttributes == 0) {
        cleared.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    return ::SetFileInformationByHandle(file.get(), FileBasicInfo, &cleared, sizeof cleared) != 0;
}

// Gives the open file the name in folder, replacing what is there, as NameIn does. An earlier copy of a
// read-only file is read-only itself: its attribute is cleared and the name given at once.
DWORD NameOver(HANDLE file, const WindowsFolder& folder, const std::string& name, FILE_INFORMATION_CLASS how) {
    const DWORD error = NameIn(file, folder, name, how);
    if (error == ERROR_ACCESS_DENIED && ClearReadOnly(folder, name)) {
        return NameIn(file, folder, name, how);
    }
    return error;
}

// Renames the open file over name. A destination held open for a moment (a virus scanner, the indexer,
// another run replacing the same file) refuses: it is tried again a few times.
DWORD RenameOver(HANDLE file, const WindowsFolder& folder, const std::string& name) {
    for (int attempt = 0;; ++attempt) {
        const DWORD error = NameOver(file, folder, name, FileRenameInformation);
        if (error == 0 || attempt == 10 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
            return error;
        }
        ::Sleep(20 * (attempt + 1));
    }
}

bool MarkForDeletion(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

std::string NewTemporaryName() {
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ ::GetTickCount64() ^
               (static_cast<std::uint64_t>(::GetCurrentThreadId()) << 17);
    }());
    return TemporaryName(generator());
}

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
    void placeAs(const std::string& name, const char* what) {
        if (const DWORD error = RenameOver(handle_.get(), folder_, name)) {
            if (error == ERROR_INVALID_NAME) {
                throw PlatformError("The target's file system does not accept the name " +
                                    Quoted(folder_.pathOf(name)) + ": " + ErrorText(error));
            }
            Fail(std::string("Cannot put the ") + what + " in place as", folder_.pathOf(name), error);
        }
        placed_ = true;
    }

private:
    const WindowsFolder& folder_;
    Handle handle_;
    std::string name_;
    bool placed_ = false;
};

// Creates a file under a fresh temporary name in the folder, shared for reading only (removeLeftover, which
// asks to delete, leaves it alone while it is open); retried when the name is taken.
Temporary CreateTemporary(const WindowsFolder& folder, DWORD attributes) {
    for (int attempt = 0;; ++attempt) {
        Handle handle;
        std::string name = NewTemporaryName();
        const DWORD error = OpenIn(folder, name, GENERIC_WRITE | DELETE, FILE_SHARE_READ, FILE_CREATE,
                                   FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, handle, attributes);
        if (error == 0) {
            return Temporary(folder, std::move(handle), std::move(name));
        }
        if ((error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) || attempt >= 100) {
            Fail("Cannot create a file in", folder.path(), error);
        }
    }
}

// The folder at handle, refused when it is a link: opened with FILE_FLAG_OPEN_REPARSE_POINT, a junction or
// symbolic link shows itself here instead of being followed. Other reparse points (a cloud placeholder) are
// the folders they hold.
FolderHandle MakeFolder(Handle handle, const std::string& path, std::shared_ptr<VolumeFacts> volume) {
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandle(handle.get(), &information) ||
        !::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        FailLast("Cannot open the folder", path);
    }
    if (IsLink(tag.FileAttributes, tag.ReparseTag)) {
        FailLink(path);
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        throw PlatformError("Cannot use the folder " + Quoted(path) + ": it is not a folder");
    }
    return std::make_shared<WindowsFolder>(std::move(handle), path, IdentityOf(information), std::move(volume));
}

// The text a symbolic link or junction holds; throws PlatformError.
std::wstring ReadLinkTarget(const std::string& source, HANDLE link) {
    // The reparse data layout of the driver kit, which the user-mode headers leave out.
    struct ReparseData {
        ULONG tag;
        USHORT dataLength;
        USHORT reserved;
        USHORT substituteNameOffset;
        USHORT substituteNameLength;
        USHORT printNameOffset;
        USHORT printNameLength;
    };
    std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD returned = 0;
    if (!::DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size()),
                           &returned, nullptr)) {
        FailLast("Cannot read the link", source);
    }
    ReparseData data{};
    std::memcpy(&data, buffer.data(), sizeof data);
    // A symbolic link has a flags word before its path buffer; a junction does not.
    std::size_t pathBuffer = sizeof data;
    if (data.tag == IO_REPARSE_TAG_SYMLINK) {
        pathBuffer += sizeof(ULONG);
    } else if (data.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        throw PlatformError("Cannot copy " + Quoted(source) + " as a link: it is not a symbolic link");
    }
    const bool usePrintName = data.printNameLength > 0;
    const std::size_t offset = pathBuffer + (usePrintName ? data.printNameOffset : data.substituteNameOffset);
    const std::size_t length = usePrintName ? data.printNameLength : data.substituteNameLength;
    if (offset + length > returned) {
        throw PlatformError("Cannot read the link " + Quoted(source) + ": its data is damaged");
    }
    std::wstring target(length / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), buffer.data() + offset, length);
    return target;
}

// A copy without its time would be found changed, and copied again, on every run. File systems that keep
// no times answer "not supported": nothing to keep there.
void SetWriteTime(HANDLE file, const FILETIME& written, const std::string& path) {
    if (!::SetFileTime(file, nullptr, nullptr, &written)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
            Fail("Cannot set the modification time of", path, error);
        }
    }
}

// One per thread, made once: a fresh buffer per file would be allocated and cleared for every small file.
char* CopyBuffer() {
    thread_local const std::unique_ptr<char[]> buffer(new char[kChunkBytes]);
    return buffer.get();
}

// Writes every byte, going on after partial writes. Returns 0 or the error.
DWORD WriteAll(HANDLE file, const char* data, std::size_t count) {
    while (count > 0) {
        DWORD written = 0;
        const DWORD chunk = count > kChunkBytes ? kChunkBytes : static_cast<DWORD>(count);
        if (!::WriteFile(file, data, chunk, &written, nullptr)) {
            return ::GetLastError();
        }
        if (written == 0) {
            return ERROR_WRITE_FAULT;
        }
        data += written;
        count -= written;
    }
    return 0;
}

} // namespace

FolderHandle WindowsFileSystem::openFolder(const std::string& path) {
    std::string clean = StripTrailingSeparators(path);
    if (clean.size() == 2 && clean[1] == ':') {
        clean += '\\'; // "E:" alone would be the drive's current folder
    }
    Handle handle(::CreateFileW(WidePath(clean).c_str(), kFolderAccess, kFolderSharing, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
        FailLast("Cannot open the folder", clean);
    }
    return MakeFolder(std::move(handle), clean, std::make_shared<VolumeFacts>());
}

FolderHandle WindowsFileSystem::openSubfolder(const FolderHandle& parentHandle, const std::string& name, bool create) {
    const WindowsFolder& parent = windowsFolder(parentHandle);
    RequirePlainName(parent.path(), name);
    const std::string path = parent.pathOf(name);
    Handle handle;
    if (const DWORD error = OpenIn(parent, name, kFolderAccess, kFolderSharing, create ? FILE_OPEN_IF : FILE_OPEN,
                                   FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, handle)) {
        if (error == ERROR_DIRECTORY) {
            throw PlatformError("Cannot use the folder " + Quoted(path) + ": it is not a folder");
        }
        Fail(create ? "Cannot create the folder" : "Cannot open the folder", path, error);
    }
    if (ListedAsLink(path)) {
        FailLink(path);
    }
    return MakeFolder(std::move(handle), path, parent.volume());
}

bool WindowsFileSystem::isStillInPlace(const FolderHandle& handle) noexcept {
    try {
        // The held handle is that folder for as long as it is open: only what the path leads to now can differ.
        const WindowsFolder& folder = windowsFolder(handle);
        BY_HANDLE_FILE_INFORMATION named{};
        Handle now(::CreateFileW(WidePath(folder.path()).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return now.valid() && ::GetFileInformationByHandle(now.get(), &named) && IdentityOf(named) == folder.identity();
    } catch (...) {
        return false;
    }
}

std::vector<FolderEntry> WindowsFileSystem::listFolder(const FolderHandle& handle) {
    const WindowsFolder& folder = windowsFolder(handle);
    // A handle of its own: a listing's position belongs to the handle, and others may list the folder too.
    Handle listing;
    if (const DWORD error =
            OpenIn(folder, "", FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE, listing)) {
        Fail("Cannot list the folder", folder.path(), error);
    }
    std::vector<FolderEntry> entries;
    alignas(LONGLONG) unsigned char buffer[64 * 1024];
    for (auto kind = FileIdBothDirectoryRestartInfo;
         ::GetFileInformationByHandleEx(listing.get(), kind, buffer, sizeof buffer); kind = FileIdBothDirectoryInfo) {
        for (std::size_t at = 0;;) {
            const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            const std::wstring name(found->FileName, found->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                entries.push_back(EntryOf(name, found->FileAttributes, found->EaSize,
                                          static_cast<std::uint64_t>(found->EndOfFile.QuadPart),
                                          ToFileTime(found->LastWriteTime.QuadPart)));
            }
            if (found->NextEntryOffset == 0) {
                break;
            }
            at += found->NextEntryOffset;
        }
    }
    if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) {
        Fail("Cannot list the folder", folder.path(), error);
    }
    return entries;
}

std::optional<FileStamp> WindowsFileSystem::existingFile(const FolderHandle& handle, const std::string& name) noexcept {
    try {
        const WindowsFolder& folder = windowsFolder(handle);
        Handle file;
        BY_HANDLE_FILE_INFORMATION information{};
        if (!IsPlainName(name) ||
            OpenIn(folder, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                   FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, file) != 0 ||
            !::GetFileInformationByHandle(file.get(), &information) ||
            (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
            return std::nullopt;
        }
        return FileStamp{(static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow,
                         ToFileTime(information.ftLastWriteTime)};
    } catch (...) {
        return std::nullopt;
    }
}

// FAT keeps times in two-second steps; NTFS keeps 100 ns steps and exFAT 10 ms ones, which the quick check
// finds as the source's time cut to that unit.
TimeResolution WindowsFileSystem::timeResolution(const FolderHandle& handle) noexcept {
    try {
        return windowsFolder(handle).isFat() ? TimeResolution::TwoSeconds : TimeResolution::Fine;
    } catch (...) {
        return TimeResolution::Fine; // the stricter test: a file not found the same is copied again
    }
}

std::optional<FolderIdentity> WindowsFileSystem::folderIdentity(const FolderHandle& handle) noexcept {
    const auto* folder = dynamic_cast<const WindowsFolder*>(handle.get());
    if (folder == nullptr) {
        return std::nullopt;
    }
    return folder->identity();
}

std::string WindowsFileSystem::nameKey(const FolderHandle& handle, const std::string& name) {
    if (!windowsFolder(handle).foldsCase()) {
        return name;
    }
    std::wstring wide = Widen(name);
    ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return Narrow(wide);
}

void WindowsFileSystem::removeLeftover(const FolderHandle& handle, const std::string& name) {
    const WindowsFolder& folder = windowsFolder(handle);
    if (!IsTemporaryName(name)) {
        throw PlatformError("Not a temporary file of a copy: " + Quoted(folder.pathOf(name)));
    }
    Handle file;
    const DWORD error =
        OpenIn(folder, name, DELETE, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, file);
    // Its writer holds it open without sharing: still being written.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_FILE_NOT_FOUND) {
        return;
    }
    if (error != 0) {
        Fail("Cannot remove the leftover temporary file", folder.pathOf(name), error);
    }
    if (!MarkForDeletion(file.get())) {
        FailLast("Cannot remove the leftover temporary file", folder.pathOf(name));
    }
}

namespace {

// A copy written and flushed under its temporary name, held open until it is placed or dropped.
class WindowsStagedCopy : public StagedCopy {
public:
    WindowsStagedCopy(FolderHandle folder, const std::string& name, DWORD keptAttributes, bool readOnly)
        : handle_(std::move(folder))
        , folder_(windowsFolder(handle_))
        , out_(CreateTemporary(folder_, keptAttributes != 0 ? keptAttributes : FILE_ATTRIBUTE_NORMAL))
        , name_(name)
        , keptAttributes_(keptAttributes)
        , readOnly_(readOnly) {}

    HANDLE file() const { return out_.get(); }
    void setHash(ContentHash hash) { hash_ = hash; }

    // Read-only is set only once the copy is in place, since a read-only file could not be written.
    void place() override {
        out_.placeAs(name_, "copy");
        if (readOnly_) {
            FILE_BASIC_INFO basic{};
            basic.FileAttributes = keptAttributes_ | FILE_ATTRIBUTE_READONLY;
            ::SetFileInformationByHandle(out_.get(), FileBasicInfo, &basic, sizeof basic);
        }
    }
    std::optional<ContentHash> sourceHash() const override { return hash_; }

    // Opened anew without the system's buffering, so the bytes come from the device, not from its cache.
    std::optional<ContentHash> readBack(const ByteProgress& progress) override {
        const std::string path = folder_.pathOf(name_);
        Handle in;
        if (const DWORD error =
                OpenIn(folder_, out_.name(), GENERIC_READ, kShareAll, FILE_OPEN,
                       FILE_NON_DIRECTORY_FILE | FILE_NO_INTERMEDIATE_BUFFERING | FILE_SEQUENTIAL_ONLY, in)) {
            Fail("Cannot read back the copy", path, error);
        }
        // Unbuffered reads need a buffer aligned to the device's sectors. It is aligned by hand: an over-aligned
        // thread_local is freed with a wrong pointer when its thread ends (mingw-w64's emulated TLS).
        constexpr std::size_t kPage = 4096;
        thread_local const std::unique_ptr<char[]> pages(new char[kChunkBytes + kPage]);
        char* const buffer = pages.get() + (kPage - reinterpret_cast<std::uintptr_t>(pages.get()) % kPage) % kPage;
        ContentHasher hasher;
        std::uint64_t done = 0;
        for (;;) {
            DWORD count = 0;
            if (!::ReadFile(in.get(), buffer, kChunkBytes, &count, nullptr)) {
                FailLast("Cannot read back the copy", path);
            }
            if (count == 0) {
                return hasher.digest();
            }
            hasher.add(buffer, count);
            done += count;
            if (progress && !progress(done)) {
                return std::nullopt;
            }
        }
    }

private:
    FolderHandle handle_;
    const WindowsFolder& folder_;
    Temporary out_;
    std::string name_;
    DWORD keptAttributes_;
    bool readOnly_;
    std::optional<ContentHash> hash_;
};

// Copies source to a new temporary file in the folder and flushes it, hashing what it reads when hashed;
// null when progress asked to stop.
std::unique_ptr<WindowsStagedCopy> StageFrom(const std::string& source, const FolderHandle& handle,
                                             const std::string& name, const ByteProgress& progress, bool hashed) {
    const WindowsFolder& folder = windowsFolder(handle);
    RequirePlainName(folder.path(), name);
    const std::string destination = folder.pathOf(name);
    // FILE_FLAG_OPEN_REPARSE_POINT: a link swapped in for the file is opened itself and refused, never followed.
    Handle in(::CreateFileW(WidePath(source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!in.valid()) {
        FailLast("Cannot open", source);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(in.get(), &information)) {
        FailLast("Cannot read", source);
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        throw PlatformError("Cannot copy " + Quoted(source) + ": it is a symbolic link, not a file");
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw PlatformError("Cannot copy " + Quoted(source) + ": it is a folder, not a file");
    }
    const std::uint64_t size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (size > kFatMaxFileSize && folder.isFat()) {
        throw TooLargeForFat(source, size);
    }

    // Hidden and system bits of the source stay.
    const DWORD keptAttributes =
        information.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    auto staged = std::make_unique<WindowsStagedCopy>(handle, name, keptAttributes,
                                                      (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0);
    const HANDLE out = staged->file();

    if (size > kChunkBytes) {
        // Reserving the size first fails at once on a full drive instead of after most of the data; a file of
        // one chunk fails as soon with its one write.
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size);
        if (::SetFilePointerEx(out, end, nullptr, FILE_BEGIN) && !::SetEndOfFile(out)) {
            FailLast("Cannot write", destination);
        }
        LARGE_INTEGER start{};
        ::SetFilePointerEx(out, start, nullptr, FILE_BEGIN);
    }

    std::optional<ContentHasher> hasher;
    if (hashed) {
        hasher.emplace();
    }
    char* buffer = CopyBuffer();
    std::uint64_t done = 0;
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(in.get(), buffer, kChunkBytes, &count, nullptr)) {
            FailLast("Cannot read", source);
        }
        if (count == 0) {
            break;
        }
        if (hasher) {
            hasher->add(buffer, count);
        }
        if (const DWORD error = WriteAll(out, buffer, count)) {
            Fail("Cannot write", destination, error);
        }
        done += count;
        if (progress && !progress(done)) {
            return nullptr;
        }
    }
    // A source cut short while it was read is no copy of either version; the temporary goes with it.
    if (done < size) {
        throw PlatformError("Cannot copy " + Quoted(source) + ": it became shorter while it was copied");
    }
    SetWriteTime(out, information.ftLastWriteTime, destination);
    // On the device before it takes the name: a power cut or a pulled stick leaves the old file or the whole
    // new one, and a completed copy is one whose data is on the target. A file's own flush needs no rights.
    if (!::FlushFileBuffers(out)) {
        FailLast("Cannot write", destination);
    }
    if (hasher) {
        staged->setHash(hasher->digest());
    }
    return staged;
}

} // namespace

bool WindowsFileSystem::copyFile(const std::string& source, const FolderHandle& handle, const std::string& name,
                                 const ByteProgress& progress) {
    const std::unique_ptr<WindowsStagedCopy> staged = StageFrom(source, handle, name, progress, false);
    if (!staged) {
        return false;
    }
    staged->place();
    return true;
}

StagedFile WindowsFileSystem::stageHashedCopy(const SourceItem& source, const FolderHandle& handle,
                                              const std::string& name, const ByteProgress& progress) {
    return StageFrom(source.path, handle, name, progress, true);
}

void WindowsFileSystem::copySymlink(const std::string& source, const FolderHandle& handle, const std::string& name) {
    const WindowsFolder& folder = windowsFolder(handle);
    RequirePlainName(folder.path(), name);
    const std::string destination = folder.pathOf(name);
    Handle link(::CreateFileW(WidePath(source).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!link.valid()) {
        FailLast("Cannot read the link", source);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(link.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        throw PlatformError("Cannot copy " + Quoted(source) + " as a link: it is not a symbolic link");
    }
    const std::wstring target = ReadLinkTarget(source, link.get());
    // Links are made by path only: under a temporary name in the held folder, then taken by handle.
    const std::string temporaryName = NewTemporaryName();
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    }
    if (!::CreateSymbolicLinkW(WidePath(folder.pathOf(temporaryName)).c_str(), target.c_str(), flags)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
            throw PlatformError("Cannot copy the link " + Quoted(source) +
                                ": Windows or the target's file system does not let this user make symbolic links (" +
                                ErrorText(error) + ")");
        }
        Fail("Cannot create the link", destination, error);
    }
    Handle made;
    if (const DWORD error = OpenIn(folder, temporaryName, DELETE | FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN,
                                   FILE_OPEN_REPARSE_POINT, made)) {
        Fail("Cannot create the link", destination, error);
    }
    Temporary temporary(folder, std::move(made), temporaryName);
    FILETIME written = information.ftLastWriteTime;
    ::SetFileTime(temporary.get(), nullptr, nullptr, &written);
    temporary.placeAs(name, "link");
}

bool WindowsFileSystem::linkFile(const FolderHandle& existingHandle, const std::string& existingName,
                                 const FolderHandle& handle, const std::string& name) {
    const WindowsFolder& existing = windowsFolder(existingHandle);
    const WindowsFolder& folder = windowsFolder(handle);
    RequirePlainName(folder.path(), name);
    RequirePlainName(existing.path(), existingName);
    Handle original;
    BY_HANDLE_FILE_INFORMATION originalInformation{};
    if (const DWORD error = OpenIn(existing, existingName, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                   FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, original)) {
        Fail("Cannot read", existing.pathOf(existingName), error);
    }
    if (!::GetFileInformationByHandle(original.get(), &originalInformation)) {
        FailLast("Cannot read", existing.pathOf(existingName));
    }
    // Already one file (an earlier run linked them).
    Handle present;
    BY_HANDLE_FILE_INFORMATION presentInformation{};
    if (OpenIn(folder, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT, present) == 0 &&
        ::GetFileInformationByHandle(present.get(), &presentInformation) &&
        IdentityOf(presentInformation) == IdentityOf(originalInformation)) {
        return true;
    }
    present.reset();
    const DWORD error = NameOver(original.get(), folder, name, FileLinkInformation);
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SAME_DEVICE ||
        error == ERROR_TOO_MANY_LINKS) {
        return false; // FAT and exFAT hold no hard links; nothing was changed
    }
    if (error != 0) {
        Fail("Cannot link " + Quoted(existing.pathOf(existingName)) + " as", folder.pathOf(name), error);
    }
    return true;
}

void WindowsFileSystem::copyFolderTime(const std::string& source, const FolderHandle& handle) {
    const WindowsFolder& folder = windowsFolder(handle);
    Handle from(::CreateFileW(WidePath(source).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME written{};
    if (!from.valid() || !::GetFileTime(from.get(), nullptr, nullptr, &written)) {
        FailLast("Cannot read", source);
    }
    // The held handle may only read attributes: the folder itself, opened anew to write its time.
    Handle to;
    if (const DWORD error = OpenIn(folder, "", FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN, 0, to)) {
        Fail("Cannot set the modification time of", folder.path(), error);
    }
    SetWriteTime(to.get(), written, folder.path());
}

void WindowsFileSystem::flushVolume(const FolderHandle& handle) {
    const std::string& path = windowsFolder(handle).path();
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(windows::Widen(path).c_str(), volume, MAX_PATH + 1)) {
        FailLast("Cannot find the volume of", path);
    }
    std::wstring device = volume;
    // "E:\" -> "\\.\E:", the volume device itself.
    if (device.size() == 3 && device[1] == L':') {
        device = L"\\\\.\\" + device.substr(0, 2);
    } else {
        return; // a share or a mounted folder: the server or the mount decides
    }
    Handle volumeHandle(::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    if (!volumeHandle.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            return;
        }
        Fail("Cannot open the volume of", path, error);
    }
    if (!::FlushFileBuffers(volumeHandle.get())) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_FUNCTION) {
            Fail("Cannot write everything to the device holding", path, error);
        }
    }
}

} // namespace ossaline
