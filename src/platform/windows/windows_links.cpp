// Links at the destination on Windows: symbolic links and junctions made anew with their target text and
// time, further names of one file as hard links given by handle.

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_folder.h"

#include <cstring>
#include <vector>

#include <windows.h>
#include <winioctl.h>

namespace ossaline {

using namespace windows;

namespace {

// The text a symbolic link or junction holds; throws PlatformError.
std::wstring ReadLinkTarget(const std::string& source, HANDLE link) {
    // The reparse data layout of the driver kit, which the user-mode headers leave out.
    struct ReparseData {
        // The header shared by symbolic-link and junction reparse buffers, 16 bytes in all; the
        // path buffer starts right after it, or four bytes later for a symbolic link, and both
        // name offsets count from there.
        ULONG tag;
        USHORT dataLength;
        USHORT reserved;
        USHORT substituteNameOffset;
        USHORT substituteNameLength;
        USHORT printNameOffset;
        USHORT printNameLength;
    };
    // The largest reparse buffer the system hands back, so one call reads any link; returned then
    // bounds what was really filled.
    std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD returned = 0;
    if (!::DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size()),
                           &returned, nullptr)) {
        FailLast("Cannot read the link", source);
    }
    ReparseData data{};
    // Copied out rather than cast, so the struct needs no alignment inside the byte buffer.
    std::memcpy(&data, buffer.data(), sizeof data);
    // A symbolic link has a flags word before its path buffer; a junction does not.
    std::size_t pathBuffer = sizeof data;
    if (data.tag == IO_REPARSE_TAG_SYMLINK) {
        pathBuffer += sizeof(ULONG);
    } else if (data.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        throw PlatformError("Cannot copy " + Quoted(source) + " as a link: it is not a symbolic link");
    }
    // The print name is preferred; an empty one falls back to the substitute name.
    const bool usePrintName = data.printNameLength > 0;
    const std::size_t offset = pathBuffer + (usePrintName ? data.printNameOffset : data.substituteNameOffset);
    const std::size_t length = usePrintName ? data.printNameLength : data.substituteNameLength;
    // Offsets and lengths come from the link's own data. Example: a symbolic link (path buffer at
    // 16 + 4 = 20) with print offset 10 and length 8 reads bytes 30 to 37, so returned must be at
    // least 38.
    if (offset + length > returned) {
        throw PlatformError("Cannot read the link " + Quoted(source) + ": its data is damaged");
    }
    // The lengths count bytes: 8 bytes give 4 wide characters, and the text carries no terminator
    // of its own.
    std::wstring target(length / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), buffer.data() + offset, length);
    return target;
}

} // namespace

// Opens the source link itself rather than what it points to, reads its text, makes a new link
// under a temporary name in the held folder, reopens it relative to the folder handle, sets its
// write time and renames it over name.
void WindowsFileSystem::copySymlink(const std::string& source, const FolderHandle& handle, const std::string& name) {
    const WindowsFolder& folder = windowsFolder(handle);
    RequirePlainName(folder.path(), name);
    const std::string destination = folder.pathOf(name);
    // FILE_FLAG_BACKUP_SEMANTICS lets a link to a folder be opened at all; kShareAll leaves the
    // source usable by others meanwhile.
    Handle link(::CreateFileW(WidePath(source).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!link.valid()) {
        FailLast("Cannot read the link", source);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    // A source that is not a reparse point is refused here, so no link is ever made out of an
    // ordinary file or folder.
    if (!::GetFileInformationByHandle(link.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        throw PlatformError("Cannot copy " + Quoted(source) + " as a link: it is not a symbolic link");
    }
    const std::wstring target = ReadLinkTarget(source, link.get());
    // Links are made by path only: under a temporary name in the held folder, then taken by handle.
    const std::string temporaryName = NewTemporaryName();
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // The folder flag follows the source's own attribute, so a link to a folder stays a folder
    // link even when its target is absent at the destination.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    }
    if (!::CreateSymbolicLinkW(WidePath(folder.pathOf(temporaryName)).c_str(), target.c_str(), flags)) {
        const DWORD error = ::GetLastError();
        // These three errors mean this user or this volume cannot make symbolic links at all, so
        // the message says that instead of a plain error on the destination path.
        if (error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
            throw PlatformError("Cannot copy the link " + Quoted(source) +
                                ": Windows or the target's file system does not let this user make symbolic links (" +
                                ErrorText(error) + ")");
        }
        Fail("Cannot create the link", destination, error);
    }
    Handle made;
    // Reopened by name relative to the held folder; FILE_OPEN_REPARSE_POINT takes the new link and
    // not its target, and DELETE allows both the rename and deletion through the handle.
    if (const DWORD error = OpenIn(folder, temporaryName, DELETE | FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN,
                                   FILE_OPEN_REPARSE_POINT, made)) {
        Fail("Cannot create the link", destination, error);
    }
    // From here on, any throw before placeAs completes deletes the new link through this handle.
    Temporary temporary(folder, std::move(made), temporaryName);
    FILETIME written = information.ftLastWriteTime;
    ::SetFileTime(temporary.get(), nullptr, nullptr, &written);
    temporary.placeAs(name, "link");
}

// Returns true when name already is the same file or the new name was given, and false, leaving
// the destination untouched, when the volume cannot add the name; other failures throw.
bool WindowsFileSystem::linkFile(const FolderHandle& existingHandle, const std::string& existingName,
                                 const FolderHandle& handle, const std::string& name) {
    const WindowsFolder& existing = windowsFolder(existingHandle);
    const WindowsFolder& folder = windowsFolder(handle);
    RequirePlainName(folder.path(), name);
    RequirePlainName(existing.path(), existingName);
    Handle original;
    BY_HANDLE_FILE_INFORMATION originalInformation{};
    // FILE_NON_DIRECTORY_FILE refuses a folder; FILE_OPEN_REPARSE_POINT makes a link found at
    // existingName the file that is linked, not its target.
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
    // Same volume serial and file index means nothing is left to do; a failed open only means no
    // file is there yet, and the code goes on to link.
    if (OpenIn(folder, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT, present) == 0 &&
        ::GetFileInformationByHandle(present.get(), &presentInformation) &&
        IdentityOf(presentInformation) == IdentityOf(originalInformation)) {
        return true;
    }
    // Closed before the new name replaces that file, so this call holds no handle on what it
    // replaces.
    present.reset();
    const DWORD error = NameOver(original.get(), folder, name, FileLinkInformation);
    // ERROR_NOT_SAME_DEVICE: the two folders lie on different volumes; ERROR_TOO_MANY_LINKS: the
    // file already has as many names as its volume allows.
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SAME_DEVICE ||
        error == ERROR_TOO_MANY_LINKS) {
        return false; // FAT and exFAT hold no hard links; nothing was changed
    }
    if (error != 0) {
        Fail("Cannot link " + Quoted(existing.pathOf(existingName)) + " as", folder.pathOf(name), error);
    }
    return true;
}

} // namespace ossaline
