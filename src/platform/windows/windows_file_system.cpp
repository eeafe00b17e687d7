/*
 * Reaches the host's files through the wide-character Win32 calls: existence and folder tests,
 * flat listings, reading a whole file, appending log text, a folder's identity and whether a
 * volume is read-only. Paths go through WidePath before each call, and Win32 failures become
 * PlatformError through Fail and FailLast. The noexcept queries catch any exception and answer
 * false or nullopt. Both listings close their find handle through the FindHandle guard.
 */
#include "platform/windows/windows_file_system.h"

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_support.h"

#include <vector>

#include <windows.h>

namespace ossaline {

namespace {

using windows::Fail;
using windows::FailLast;
using windows::Handle;
using windows::Narrow;
using windows::WidePath;

// Closes the search handle from FindFirstFileExW when the guard goes out of scope. An
// INVALID_HANDLE_VALUE from a failed search is never closed.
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

} // namespace

bool WindowsFileSystem::fileFound(const std::string& path) noexcept {
    try {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // GetFileAttributesExW succeeds for folders as well as files.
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

std::vector<std::string> WindowsFileSystem::listFiles(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    // FindExInfoBasic skips the short names, and FIND_FIRST_EX_LARGE_FETCH asks for bigger batches
    // per call.
    FindHandle find(::FindFirstFileExW(WidePath(JoinPath(folder, "*", PathFlavour::Windows)).c_str(), FindExInfoBasic,
                                       &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find.valid()) {
        const DWORD error = ::GetLastError();
        // A missing folder, or a path that is a file and not a folder, lists as empty instead of
        // failing.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) {
            return names;
        }
        Fail("Cannot list the folder", folder, error);
    }
    do {
        // Folders, including "." and "..", are skipped, so only files are listed.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.push_back(Narrow(found.cFileName));
        }
    } while (::FindNextFileW(find.get(), &found));
    // The loop ends when FindNextFileW fails. ERROR_NO_MORE_FILES means the end was reached, and
    // any other error is raised.
    if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) {
        Fail("Cannot list the folder", folder, error);
    }
    return names;
}

bool WindowsFileSystem::isExistingFile(const std::string& path) noexcept {
    try {
        // Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW does not open a folder, so a folder
        // answers false.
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
    // If the lock cannot be taken, the write still goes ahead.
    const bool locked = ::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockPlace) != 0;
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // The write's error is kept before UnlockFileEx can overwrite the last error.
    const DWORD writeError = ::GetLastError();
    if (locked) {
        ::UnlockFileEx(file.get(), 0, 1, 0, &lockPlace);
    }
    if (!wrote) {
        Fail("Cannot append to", path, writeError);
    }
    // A successful WriteFile that wrote fewer bytes than asked still fails the append.
    if (written != text.size()) {
        throw PlatformError("Cannot append to " + Quoted(path) + ": only " + std::to_string(written) + " of " +
                            std::to_string(text.size()) + " bytes were written");
    }
    // A failure reported when the handle is closed also fails the append.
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
    // The file is read in chunks of 64 KiB, and a read of 0 bytes marks the end. The bytes are
    // returned as they are, without the code-page conversion appendToFile makes.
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
    FindHandle find(::FindFirstFileExW(WidePath(JoinPath(path, "*", PathFlavour::Windows)).c_str(), FindExInfoBasic,
                                       &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find.valid()) {
        // Unlike listFiles, a missing folder is an error here.
        FailLast("Cannot list the folder", path);
    }
    std::vector<FolderEntry> entries;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        // dwReserved0 holds the reparse tag when the entry is a reparse point. The size is joined
        // from two halves: a high half of 1 and a low half of 5 give 4294967301.
        entries.push_back(windows::EntryOf(name, found.dwFileAttributes, found.dwReserved0,
                                           (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
                                           windows::ToFileTime(found.ftLastWriteTime)));
    } while (::FindNextFileW(find.get(), &found));
    if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) {
        Fail("Cannot list the folder", path, error);
    }
    return entries;
}

std::optional<FolderIdentity> WindowsFileSystem::folderIdentity(const std::string& path) noexcept {
    try {
        // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, and only attribute
        // access is asked for.
        Handle folder(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION information{};
        if (!folder.valid() || !::GetFileInformationByHandle(folder.get(), &information) ||
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return std::nullopt;
        }
        return windows::IdentityOf(information);
    } catch (...) {
        return std::nullopt;
    }
}

bool WindowsFileSystem::isReadOnly(const std::string& path) noexcept {
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD flags = 0;
    try {
        // GetVolumePathNameW maps the path to the root of the volume holding it, such as "E:\\"
        // for a path under E:. The flags are then read from that root.
        if (!::GetVolumePathNameW(windows::Widen(path).c_str(), volume, MAX_PATH + 1) ||
            !::GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
            return false;
        }
    } catch (...) {
        return false;
    }
    return (flags & FILE_READ_ONLY_VOLUME) != 0;
}

} // namespace ossaline
