#include "platform/windows/windows_file_system.h"

#include "platform/windows/wide_text.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <windows.h>
#include <winioctl.h>

namespace ossaline {

namespace {

using windows::ErrorText;
using windows::Narrow;
using windows::Widen;

// Largest file FAT12/16/32 can hold: 4 GiB minus one byte.
constexpr std::uint64_t kFatMaxFileSize = 0xFFFFFFFFull;
// Progress is reported, and a cancel noticed, at least this often within one file.
constexpr DWORD kChunkBytes = 1u << 20;

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

[[noreturn]] void Fail(const std::string& action, const std::string& path, DWORD error) {
    throw PlatformError(action + " " + Quoted(path) + ": " + ErrorText(error));
}

[[noreturn]] void FailLast(const std::string& action, const std::string& path) {
    Fail(action, path, ::GetLastError());
}

// The wide path; a long absolute drive path gets the \\?\ form, which lifts the MAX_PATH limit.
std::wstring WidePath(const std::string& path) {
    std::wstring wide = Widen(path);
    const bool driveAbsolute = wide.size() > 2 && wide[1] == L':' && (wide[2] == L'\\' || wide[2] == L'/');
    if (driveAbsolute && wide.size() >= MAX_PATH - 12) {
        for (wchar_t& c : wide) {
            if (c == L'/') {
                c = L'\\';
            }
        }
        wide.insert(0, L"\\\\?\\");
    }
    return wide;
}

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE)
        : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    void reset(HANDLE replacement = INVALID_HANDLE_VALUE) {
        if (valid()) {
            ::CloseHandle(handle_);
        }
        handle_ = replacement;
    }
    // Closes and reports whether the close succeeded.
    bool close() {
        const BOOL closed = ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed != 0;
    }

private:
    HANDLE handle_;
};

class FindHandle {
public:
    explicit FindHandle(HANDLE handle)
        : handle_(handle) {}
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::FindClose(handle_);
        }
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

std::string StripTrailingSeparators(std::string path) {
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') && path[path.size() - 2] != ':') {
        path.pop_back();
    }
    return path;
}

std::pair<std::string, std::string> SplitFolderAndName(const std::string& path) {
    const std::string clean = StripTrailingSeparators(path);
    const auto separator = clean.find_last_of("\\/");
    if (separator == std::string::npos) {
        return {".", clean};
    }
    // "E:\name": the folder is the root "E:\".
    const bool atRoot = separator == 2 && clean[1] == ':';
    return {clean.substr(0, atRoot ? separator + 1 : separator), clean.substr(separator + 1)};
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    const char last = folder.empty() ? '\\' : folder.back();
    return last == '\\' || last == '/' ? folder + name : folder + "\\" + name;
}

// "E:", "E:\", "\\server\share" and "\\server\share\": nothing above them can be created.
bool IsRootOrShare(const std::string& path) {
    if ((path.size() == 2 || path.size() == 3) && path[1] == ':') {
        return true;
    }
    if (path.rfind("\\\\", 0) == 0) {
        const auto server = path.find('\\', 2);
        const auto share = server == std::string::npos ? std::string::npos : path.find('\\', server + 1);
        return share == std::string::npos || share + 1 == path.size();
    }
    return false;
}

bool IsLinkReparseTag(DWORD tag) {
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

std::string TemporaryNameInFolder() {
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ ::GetTickCount64() ^
               (static_cast<std::uint64_t>(::GetCurrentThreadId()) << 17);
    }());
    char name[40];
    std::snprintf(name, sizeof name, ".~ossaline-%016llx.tmp", static_cast<unsigned long long>(generator()));
    return name;
}

bool OnFatVolume(const std::wstring& path) {
    wchar_t volume[MAX_PATH + 1] = {};
    wchar_t fileSystem[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1) ||
        !::GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1)) {
        return false;
    }
    return std::wstring(fileSystem).rfind(L"FAT", 0) == 0;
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

// Moves the file over the destination. A destination held open for a moment (a virus scanner, the
// indexer, another run replacing the same file) refuses the move: it is tried again a few times.
bool MoveOver(const std::string& from, const std::string& to) {
    for (int attempt = 0;; ++attempt) {
        if (::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
            return true;
        }
        const DWORD error = ::GetLastError();
        if (attempt == 10 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
            ::SetLastError(error);
            return false;
        }
        ::Sleep(20 * (attempt + 1));
    }
}

} // namespace

bool WindowsFileSystem::fileFound(const std::string& path) noexcept {
    try {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        return ::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) != 0;
    } catch (...) {
        return false;
    }
}

bool WindowsFileSystem::folderExists(const std::string& path) noexcept {
    try {
        const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    } catch (...) {
        return false;
    }
}

void WindowsFileSystem::createFolder(const std::string& path) {
    const std::string clean = StripTrailingSeparators(path);
    if (clean.empty()) {
        throw PlatformError("Cannot create a folder with an empty name");
    }
    if (IsRootOrShare(clean)) {
        if (folderExists(clean)) {
            return;
        }
        throw PlatformError("Cannot create the folder " + Quoted(clean) + ": the drive is not there");
    }
    if (::CreateDirectoryW(WidePath(clean).c_str(), nullptr)) {
        return;
    }
    DWORD error = ::GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
        const std::string parent = SplitFolderAndName(clean).first;
        if (parent != clean && parent != ".") {
            createFolder(parent);
            if (::CreateDirectoryW(WidePath(clean).c_str(), nullptr)) {
                return;
            }
            error = ::GetLastError();
        }
    }
    if (error == ERROR_ALREADY_EXISTS && folderExists(clean)) {
        return;
    }
    Fail("Cannot create the folder", clean, error);
}

std::vector<std::string> WindowsFileSystem::listFiles(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    FindHandle find(::FindFirstFileExW(WidePath(JoinPath(folder, "*")).c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) {
            return names;
        }
        Fail("Cannot list the folder", folder, error);
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.push_back(Narrow(found.cFileName));
        }
    } while (::FindNextFileW(find.get(), &found));
    if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) {
        Fail("Cannot list the folder", folder, error);
    }
    return names;
}

bool WindowsFileSystem::isExistingFile(const std::string& path) noexcept {
    try {
        Handle file(::CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        return file.valid();
    } catch (...) {
        return false;
    }
}

void WindowsFileSystem::appendToFile(const std::string& path, const std::string& bytes) {
    const std::string text = windows::ToAnsiCodePage(bytes);
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands whole at the end, so two writers never
    // interleave inside one. FILE_FLAG_OPEN_REPARSE_POINT: a link planted at the path is opened itself,
    // never followed, and refused below.
    Handle file(::CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        FailLast("Cannot open for appending", path);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file.get(), &information)) {
        FailLast("Cannot open for appending", path);
    }
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        throw PlatformError("Cannot append to " + Quoted(path) + ": it is a link or a folder, not a file");
    }
    // Windows places each append whole at the end, but not every implementation of the API does (Wine
    // seeks and writes): writers of the log also take turns through a lock on a byte far past its end.
    OVERLAPPED lockPlace{};
    lockPlace.Offset = 0xFFFFFFF0u;
    lockPlace.OffsetHigh = 0x7FFFFFFFu;
    const bool locked = ::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockPlace) != 0;
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    const DWORD writeError = ::GetLastError();
    if (locked) {
        ::UnlockFileEx(file.get(), 0, 1, 0, &lockPlace);
    }
    if (!wrote) {
        Fail("Cannot append to", path, writeError);
    }
    if (written != text.size()) {
        throw PlatformError("Cannot append to " + Quoted(path) + ": only " + std::to_string(written) + " of " +
                            std::to_string(text.size()) + " bytes were written");
    }
    if (!file.close()) {
        FailLast("Cannot append to", path);
    }
}

std::string WindowsFileSystem::readTextFile(const std::string& path) {
    Handle file(::CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        FailLast("Cannot open", path);
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr)) {
            FailLast("Cannot read", path);
        }
        if (count == 0) {
            return text;
        }
        text.append(buffer, count);
    }
}

std::vector<FolderEntry> WindowsFileSystem::listFolder(const std::string& path) {
    WIN32_FIND_DATAW found{};
    FindHandle find(::FindFirstFileExW(WidePath(JoinPath(path, "*")).c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find.valid()) {
        FailLast("Cannot list the folder", path);
    }
    std::vector<FolderEntry> entries;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        FolderEntry entry{Narrow(name), EntryKind::File, 0};
        const DWORD attributes = found.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkReparseTag(found.dwReserved0)) {
            entry.kind = EntryKind::Symlink;
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            entry.kind = EntryKind::Folder;
        } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
            entry.kind = EntryKind::Special;
        } else {
            entry.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        }
        entries.push_back(std::move(entry));
    } while (::FindNextFileW(find.get(), &found));
    if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) {
        Fail("Cannot list the folder", path, error);
    }
    return entries;
}

std::optional<FolderIdentity> WindowsFileSystem::folderIdentity(const std::string& path) noexcept {
    try {
        Handle folder(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION information{};
        if (!folder.valid() || !::GetFileInformationByHandle(folder.get(), &information) ||
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return std::nullopt;
        }
        return FolderIdentity{information.dwVolumeSerialNumber,
                              (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                                  information.nFileIndexLow};
    } catch (...) {
        return std::nullopt;
    }
}

bool WindowsFileSystem::copyFile(const std::string& source, const std::string& destination,
                                 const ByteProgress& progress) {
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

    const auto [folder, name] = SplitFolderAndName(destination);
    if (size > kFatMaxFileSize && OnFatVolume(WidePath(folder))) {
        char gib[32];
        std::snprintf(gib, sizeof gib, "%.1f GiB", static_cast<double>(size) / (1024.0 * 1024.0 * 1024.0));
        throw PlatformError(Quoted(source) + " (" + gib +
                            ") is larger than the 4 GiB a FAT file system can hold; it was not copied");
    }

    // Hidden and system bits of the source stay; read-only is set only once the copy is in place, since a
    // read-only file could not be written.
    const DWORD keptAttributes =
        information.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    std::string temporary;
    Handle out;
    for (int attempt = 0; attempt < 16 && !out.valid(); ++attempt) {
        temporary = JoinPath(folder, TemporaryNameInFolder());
        out.reset(::CreateFileW(WidePath(temporary).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                keptAttributes != 0 ? keptAttributes : FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.valid() && ::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            FailLast("Cannot create a file in", folder);
        }
    }
    if (!out.valid()) {
        FailLast("Cannot create a file in", folder);
    }
    // This call made the temporary file, so this call alone removes it when the copy does not complete.
    bool placed = false;
    struct TemporaryGuard {
        Handle& out;
        const std::string& path;
        bool& placed;
        ~TemporaryGuard() {
            if (!placed) {
                out.reset();
                ::DeleteFileW(WidePath(path).c_str());
            }
        }
    } guard{out, temporary, placed};

    if (size > 0) {
        // Reserving the size first fails at once on a full drive instead of after most of the data.
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size);
        if (::SetFilePointerEx(out.get(), end, nullptr, FILE_BEGIN) && !::SetEndOfFile(out.get())) {
            FailLast("Cannot write", destination);
        }
        LARGE_INTEGER start{};
        ::SetFilePointerEx(out.get(), start, nullptr, FILE_BEGIN);
    }

    std::vector<char> buffer(kChunkBytes);
    std::uint64_t done = 0;
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(in.get(), buffer.data(), kChunkBytes, &count, nullptr)) {
            FailLast("Cannot read", source);
        }
        if (count == 0) {
            break;
        }
        if (const DWORD error = WriteAll(out.get(), buffer.data(), count)) {
            Fail("Cannot write", destination, error);
        }
        done += count;
        if (progress && !progress(done)) {
            return false;
        }
    }
    // The file shrank while it was read: the reserved tail must not stay as zeros.
    if (done != size && !::SetEndOfFile(out.get())) {
        FailLast("Cannot write", destination);
    }
    FILETIME created{};
    FILETIME accessed{};
    FILETIME written{};
    if (::GetFileTime(in.get(), &created, &accessed, &written)) {
        ::SetFileTime(out.get(), nullptr, nullptr, &written);
    }
    if (!out.close()) {
        FailLast("Cannot write", destination);
    }
    if (!MoveOver(temporary, destination)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_INVALID_NAME) {
            throw PlatformError("The target's file system does not accept the name " + Quoted(destination) + ": " +
                                ErrorText(error));
        }
        Fail("Cannot put the copy in place as", destination, error);
    }
    placed = true;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetFileAttributesW(WidePath(destination).c_str(), keptAttributes | FILE_ATTRIBUTE_READONLY);
    }
    return true;
}

void WindowsFileSystem::copySymlink(const std::string& source, const std::string& destination) {
    Handle link(::CreateFileW(WidePath(source).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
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
    const auto [folder, name] = SplitFolderAndName(destination);
    const std::string temporary = JoinPath(folder, TemporaryNameInFolder());
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    }
    if (!::CreateSymbolicLinkW(WidePath(temporary).c_str(), target.c_str(), flags)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
            throw PlatformError("Cannot copy the link " + Quoted(source) +
                                ": Windows or the target's file system does not let this user make symbolic links (" +
                                ErrorText(error) + ")");
        }
        Fail("Cannot create the link", destination, error);
    }
    if (!MoveOver(temporary, destination)) {
        const DWORD error = ::GetLastError();
        if (!::RemoveDirectoryW(WidePath(temporary).c_str())) {
            ::DeleteFileW(WidePath(temporary).c_str());
        }
        Fail("Cannot put the link in place as", destination, error);
    }
}

void WindowsFileSystem::copyFolderTime(const std::string& source, const std::string& destination) {
    Handle from(::CreateFileW(WidePath(source).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME written{};
    if (!from.valid() || !::GetFileTime(from.get(), nullptr, nullptr, &written)) {
        FailLast("Cannot read", source);
    }
    Handle to(::CreateFileW(WidePath(destination).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!to.valid()) {
        FailLast("Cannot set the modification time of", destination);
    }
    if (!::SetFileTime(to.get(), nullptr, nullptr, &written)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
            Fail("Cannot set the modification time of", destination, error);
        }
    }
}

void WindowsFileSystem::flushVolume(const std::string& path) {
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(WidePath(path).c_str(), volume, MAX_PATH + 1)) {
        FailLast("Cannot find the volume of", path);
    }
    std::wstring device = volume;
    // "E:\" -> "\\.\E:", the volume device itself.
    if (device.size() == 3 && device[1] == L':') {
        device = L"\\\\.\\" + device.substr(0, 2);
    } else {
        return; // a share or a mounted folder: the server or the mount decides
    }
    Handle handle(::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            return;
        }
        Fail("Cannot open the volume of", path, error);
    }
    if (!::FlushFileBuffers(handle.get())) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_FUNCTION) {
            Fail("Cannot write everything to the device holding", path, error);
        }
    }
}

bool WindowsFileSystem::isReadOnly(const std::string& path) noexcept {
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD flags = 0;
    try {
        if (!::GetVolumePathNameW(WidePath(path).c_str(), volume, MAX_PATH + 1) ||
            !::GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
            return false;
        }
    } catch (...) {
        return false;
    }
    return (flags & FILE_READ_ONLY_VOLUME) != 0;
}

} // namespace ossaline
