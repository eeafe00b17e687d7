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
    std::vector<FolderEntry> entries;
    ForEachListed(windowsFolder(handle),
                  [&](const FILE_ID_BOTH_DIR_INFO& found) { entries.push_back(EntryOf(found)); });
    return entries;
}

// Each file with its number, which tells its names apart from another file's: where the volume can give a
// file several names, that number is what they share.
std::vector<FolderEntry> WindowsFileSystem::listSource(const FolderHandle& handle) {
    const WindowsFolder& folder = windowsFolder(handle);
    const bool hardLinks = folder.holdsHardLinks();
    std::vector<FolderEntry> entries;
    ForEachListed(folder, [&](const FILE_ID_BOTH_DIR_INFO& found) {
        FolderEntry& entry = entries.emplace_back(EntryOf(found));
        if (entry.kind == EntryKind::File) {
            entry.fileId = static_cast<std::uint64_t>(found.FileId.QuadPart);
            if (hardLinks && entry.fileId != 0) {
                entry.sharedFile = FolderIdentity{folder.identity().device, entry.fileId};
            }
        }
    });
    return entries;
}

// From the folder's listing, read once for all the names asked of one open folder rather than opening each
// file; read again once a name was given through it.
std::optional<FileStamp> WindowsFileSystem::existingFile(const FolderHandle& handle, const std::string& name) noexcept {
    try {
        const WindowsFolder& folder = windowsFolder(handle);
        if (!IsPlainName(name)) {
            return std::nullopt;
        }
        auto [files, changes] = folder.listedFiles();
        if (!files) {
            auto listed = std::make_shared<ListedFiles>();
            const bool folds = folder.foldsCase();
            ForEachListed(folder, [&](const FILE_ID_BOTH_DIR_INFO& found) {
                const FolderEntry entry = EntryOf(found);
                const bool file =
                    entry.kind == EntryKind::File && (found.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
                listed->byName.emplace(entry.name,
                                       file ? std::optional(FileStamp{entry.size, entry.modified}) : std::nullopt);
                if (folds) {
                    listed->byKey.emplace(FoldedName(entry.name), entry.name);
                }
            });
            folder.keepListedFiles(listed, changes);
            files = std::move(listed);
        }
        auto found = files->byName.find(name);
        if (found == files->byName.end()) {
            // The name as the system opens it where case does not matter: another spelling of a listed one.
            const auto spelling = files->byKey.find(FoldedName(name));
            if (spelling == files->byKey.end()) {
                return std::nullopt;
            }
            found = files->byName.find(spelling->second);
        }
        return found->second;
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

std::optional<FileTime> WindowsFileSystem::folderTime(const FolderHandle& handle) noexcept {
    const auto* folder = dynamic_cast<const WindowsFolder*>(handle.get());
    FILETIME written{};
    if (folder == nullptr || !::GetFileTime(folder->handle(), nullptr, nullptr, &written)) {
        return std::nullopt;
    }
    return ToFileTime(written);
}

} // namespace ossaline
