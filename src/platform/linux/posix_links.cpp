// Links at the destination: symbolic links made anew with their target text and times, further names of one
// file as hard links. Each is made under a temporary name and renamed over its own.

#include "platform/linux/posix_file_system.h"
#include "platform/linux/posix_folder.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ossaline {

using namespace posix;

namespace {

// Reads the link name in the folder open as at (AT_FDCWD: a path) with its own times; throws naming source.
std::string readLink(int at, const std::string& name, const std::string& source, struct stat& st) {
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        fail("Cannot read the link", source, errno);
    }
    if (!S_ISLNK(st.st_mode)) {
        throw PlatformError("Cannot copy " + Quoted(source) + " as a link: it is not a symbolic link");
    }
    std::string target(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 64, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(at, name.c_str(), target.data(), target.size());
        if (length < 0) {
            fail("Cannot read the link", source, errno);
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Makes the link with the target text and times under a temporary name, then renames it over name.
void makeLink(const PosixFolder& folder, const std::string& name, const std::string& target, const struct stat& st,
              const std::string& source) {
    requirePlainName(folder.path(), name);
    TemporaryGuard temporary(folder, createUnique(folder, [&](const std::string& candidate) {
                                 if (::symlinkat(target.c_str(), folder.fd(), candidate.c_str()) == 0) {
                                     return 0;
                                 }
                                 const int error = errno;
                                 if (error == EPERM || error == ENOSYS || error == EOPNOTSUPP) {
                                     throw PlatformError("Cannot copy the link " + Quoted(source) +
                                                         ": the target's file system cannot hold symbolic links (" +
                                                         errnoText(error) + ")");
                                 }
                                 return error;
                             }));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(folder.fd(), temporary.name().c_str(), times, AT_SYMLINK_NOFOLLOW);
    temporary.placeAs(name);
}

} // namespace

void PosixFileSystem::copySymlink(const std::string& source, const FolderHandle& handle, const std::string& name) {
    struct stat st {};
    const std::string target = readLink(AT_FDCWD, source, source, st);
    makeLink(posixFolder(handle), name, target, st, source);
}

void PosixFileSystem::copyLink(const SourceItem& source, const FolderHandle& handle, const std::string& name) {
    const PosixFolder& from = posixFolder(source.folder);
    requirePlainName(from.path(), source.name);
    struct stat st {};
    const std::string target = readLink(from.fd(), source.name, source.path, st);
    makeLink(posixFolder(handle), name, target, st, source.path);
}

bool PosixFileSystem::linkFile(const FolderHandle& existingHandle, const std::string& existingName,
                               const FolderHandle& handle, const std::string& name) {
    const PosixFolder& existing = posixFolder(existingHandle);
    const PosixFolder& folder = posixFolder(handle);
    requirePlainName(folder.path(), name);
    struct stat original {};
    if (::fstatat(existing.fd(), existingName.c_str(), &original, AT_SYMLINK_NOFOLLOW) != 0) {
        fail("Cannot read", existing.pathOf(existingName), errno);
    }
    // Already one file (an earlier run linked them): a rename onto it would do nothing and leave the
    // temporary name behind.
    struct stat present {};
    if (::fstatat(folder.fd(), name.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0 && present.st_dev == original.st_dev &&
        present.st_ino == original.st_ino) {
        return true;
    }
    bool unsupported = false;
    const auto linkAs = [&](const std::string& candidate) {
        if (::linkat(existing.fd(), existingName.c_str(), folder.fd(), candidate.c_str(), 0) == 0) {
            return 0;
        }
        const int error = errno;
        if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK || error == EXDEV) {
            unsupported = true;
            return 0;
        }
        return error;
    };
    const std::string made = createUnique(folder, linkAs);
    if (unsupported) {
        return false;
    }
    TemporaryGuard temporary(folder, made);
    temporary.placeAs(name);
    return true;
}

} // namespace ossaline
