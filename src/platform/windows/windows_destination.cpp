// The destination side of the Windows file system: folders opened, made and listed relative to an open
// folder (a link met on the way refused), the quick check's look at a file there, leftovers removed, folder
// times kept.

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_folder.h"

#include <memory>
#include <vector>

#include <windows.h>

namespace ossaline {

using namespace windows;

namespace {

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

} // namespace

FolderHandle WindowsFileSystem::openFolder(const std::string& path) {
    std::string clean = WithoutTrailingSeparators(path, PathFlavour::Windows);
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

std::optional<FolderIdentity> WindowsFileSystem::folderIdentity(const FolderHandle& handle) noexcept {
    const auto* folder = dynamic_cast<const WindowsFolder*>(handle.get());
    if (folder == nullptr) {
        return std::nullopt;
    }
    return folder->identity();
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

} // namespace ossaline
