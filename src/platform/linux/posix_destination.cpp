// The destination side of the POSIX file system: folders opened, made and listed relative to an open folder,
// the quick check's look at a file there, leftovers removed, folder times kept.

#include "platform/linux/posix_file_system.h"
#include "platform/linux/posix_folder.h"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace ossaline {

using namespace posix;

// Opens a starting folder by its full path, following links on the way, and gives it a new
// VolumeFacts of its own; subfolders opened under it share that one, so each probe runs once per
// opened tree. The path is kept without trailing separators so that pathOf joins names cleanly.
FolderHandle PosixFileSystem::openFolder(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        fail("Cannot open the folder", path, errno);
    }
    return std::make_shared<PosixFolder>(std::move(fd), WithoutTrailingSeparators(path, PathFlavour::Posix), st,
                                         std::make_shared<VolumeFacts>());
}

// Opens one name under the parent without following a link. When the name is missing and create is
// set, it makes the folder and opens it again.
FolderHandle PosixFileSystem::openSubfolder(const FolderHandle& parentHandle, const std::string& name, bool create) {
    const PosixFolder& parent = posixFolder(parentHandle);
    requirePlainName(parent.path(), name);
    const std::string path = parent.pathOf(name);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor fd(::openat(parent.fd(), name.c_str(), kFlags));
    if (!fd.valid() && errno == ENOENT && create) {
        // EEXIST is accepted because another worker may make the same folder between the failed
        // open and this mkdirat; the second open then finds it.
        if (::mkdirat(parent.fd(), name.c_str(), 0777) != 0 && errno != EEXIST) {
            fail("Cannot create the folder", path, errno);
        }
        fd = FileDescriptor(::openat(parent.fd(), name.c_str(), kFlags));
    }
    if (!fd.valid()) {
        // The errno is saved before fstatat, which can overwrite it. The entry is then looked at
        // without following, so a link or a non-folder gets its own message rather than the bare
        // errno.
        const int error = errno;
        struct stat st {};
        if (::fstatat(parent.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            throw PlatformError("Cannot use the folder " + Quoted(path) +
                                ": it is a symbolic link, which is never followed; nothing was copied there");
        }
        if (error == ENOTDIR) {
            throw PlatformError("Cannot use the folder " + Quoted(path) + ": it is not a folder");
        }
        fail("Cannot open the folder", path, error);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        fail("Cannot open the folder", path, errno);
    }
    // The parent's VolumeFacts is passed on, so everything learnt about the volume is shared down
    // the tree.
    return std::make_shared<PosixFolder>(std::move(fd), path, st, parent.sharedVolume());
}

// Gives true only when the open descriptor's file system still answers and the path, with links
// followed, still names the same folder. Any failure gives false, and so does a handle from
// another file system, because posixFolder throws for it.
bool PosixFileSystem::isStillInPlace(const FolderHandle& handle) noexcept {
    try {
        const PosixFolder& folder = posixFolder(handle);
        // statfs always reaches the file system (no cached answer), so a FUSE driver that ended shows here.
        struct statfs volume {};
        struct stat named {};
        return ::fstatfs(folder.fd(), &volume) == 0 && ::stat(folder.path().c_str(), &named) == 0 &&
               identityOf(named) == folder.identity();
    } catch (...) {
        return false;
    }
}

std::vector<FolderEntry> PosixFileSystem::listFolder(const FolderHandle& handle) {
    const PosixFolder& folder = posixFolder(handle);
    // The lock is needed because listings through this descriptor share its read position.
    // listFolder and listSource differ only in the flag they pass to listOpenFolder.
    const std::lock_guard lock(folder.listing());
    return listOpenFolder(folder.fd(), folder.path(), false);
}

// The name is looked at without following links. Only a regular file gives a stamp; a link, a
// folder, a missing name or a foreign handle gives nullopt.
std::optional<FileStamp> PosixFileSystem::existingFile(const FolderHandle& handle, const std::string& name) noexcept {
    const auto* folder = dynamic_cast<const PosixFolder*>(handle.get());
    struct stat st {};
    if (folder == nullptr || ::fstatat(folder->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return FileStamp{static_cast<std::uint64_t>(st.st_size), modificationTime(st)};
}

std::optional<FolderIdentity> PosixFileSystem::folderIdentity(const FolderHandle& handle) noexcept {
    const auto* folder = dynamic_cast<const PosixFolder*>(handle.get());
    return folder == nullptr ? std::nullopt : std::optional<FolderIdentity>(folder->identity());
}

void PosixFileSystem::removeLeftover(const FolderHandle& handle, const std::string& name) {
    const PosixFolder& folder = posixFolder(handle);
    if (!IsTemporaryName(name)) {
        throw PlatformError("Not a temporary file of a copy: " + Quoted(folder.pathOf(name)));
    }
    // A writer holds the folder shared while its temporary files exist: without the exclusive hold, leave it.
    FileDescriptor own(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!own.valid() || ::flock(own.get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    // ENOENT is accepted because the leftover may already be gone. The lock is released when own
    // closes at return.
    if (::unlinkat(folder.fd(), name.c_str(), 0) != 0 && errno != ENOENT) {
        fail("Cannot remove the leftover temporary file", folder.pathOf(name), errno);
    }
}

namespace {

void setFolderTime(const PosixFolder& folder, const struct stat& st) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Sets the access and modification times from st. File systems that answer ENOSYS, EPERM or
    // EOPNOTSUPP leave the time as it is, with no error.
    if (::futimens(folder.fd(), times) != 0 && errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP) {
        fail("Cannot set the modification time of", folder.path(), errno);
    }
}

} // namespace

void PosixFileSystem::copyFolderTime(const std::string& source, const FolderHandle& handle) {
    struct stat st {};
    // stat follows a link at the source path. keepFolderTime instead reads the facts through the
    // source's open descriptor.
    if (::stat(source.c_str(), &st) != 0) {
        fail("Cannot read", source, errno);
    }
    setFolderTime(posixFolder(handle), st);
}

void PosixFileSystem::keepFolderTime(const FolderHandle& source, const FolderHandle& handle) {
    const PosixFolder& from = posixFolder(source);
    struct stat st {};
    if (!factsKnown(from.fd(), st)) {
        fail("Cannot read", from.path(), errno);
    }
    setFolderTime(posixFolder(handle), st);
}

std::optional<FileTime> PosixFileSystem::folderTime(const FolderHandle& handle) noexcept {
    const auto* folder = dynamic_cast<const PosixFolder*>(handle.get());
    struct stat st {};
    // A foreign handle or a failed read gives nullopt, never an error.
    if (folder == nullptr || !factsKnown(folder->fd(), st)) {
        return std::nullopt;
    }
    return modificationTime(st);
}

std::vector<FolderEntry> PosixFileSystem::listSource(const FolderHandle& handle) {
    const PosixFolder& folder = posixFolder(handle);
    const std::lock_guard lock(folder.listing());
    return listOpenFolder(folder.fd(), folder.path(), true);
}

std::vector<FolderEntry> PosixFileSystem::completeListing(const FolderHandle& handle, std::vector<FolderEntry> listed) {
    const PosixFolder& folder = posixFolder(handle);
    return withFacts(folder.fd(), folder.path(), std::move(listed));
}

} // namespace ossaline
