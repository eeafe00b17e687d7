/*
 * Path-based queries and small file input and output for the POSIX file system: existence and type
 * checks, listing names, appending log lines, reading text files, and questions about the volume.
 * Where a method opens a file to read or write it, it checks the type again on the open
 * descriptor, so something swapped in after a stat or at open is refused. The noexcept methods
 * turn every failure into false or nullopt. The others report through fail or PlatformError,
 * naming the path.
 */
#include "platform/linux/posix_file_system.h"

#include "platform/linux/posix_support.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ossaline {

using namespace posix;

// Links are followed, so a dangling link answers false; any file type counts as found.
bool PosixFileSystem::fileFound(const std::string& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool PosixFileSystem::folderExists(const std::string& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives the names of every entry that is not a folder. A missing path or one that is not a folder
// gives an empty list instead of an error.
std::vector<std::string> PosixFileSystem::listFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return names;
        }
        fail("Cannot list the folder", folder, errno);
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || entry->d_type == DT_DIR) {
            continue;
        }
        struct stat st {};
        // When d_type is DT_UNKNOWN (not filled in by some file systems) or a link, fstatat with
        // links followed decides. A link to a folder is skipped, while a dangling link fails the
        // stat and stays listed.
        const bool mayBeFolder = entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK;
        if (mayBeFolder && ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
            continue;
        }
        names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool PosixFileSystem::isExistingFile(const std::string& path) noexcept {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // O_NONBLOCK: a FIFO swapped in after the stat must not block the open.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    return fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}

void PosixFileSystem::appendToFile(const std::string& path, const std::string& bytes) {
    // O_NOFOLLOW: a link planted at the path (the log lives in a shared temporary folder) is refused, so the
    // line never lands in the file it points to; O_NONBLOCK: a planted FIFO does not hang the append.
    FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd.valid()) {
        if (errno == ELOOP) {
            throw PlatformError("Cannot append to " + Quoted(path) +
                                ": it is a symbolic link, which is never followed; nothing was written");
        }
        if (errno == ENXIO) { // a FIFO without a reader
            throw PlatformError("Cannot append to " + Quoted(path) + ": it is not a regular file; nothing was written");
        }
        fail("Cannot open for appending", path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        fail("Cannot append to", path, errno);
    }
    // Anything that opened but is not a regular file, such as a device, is refused before any byte
    // is written.
    if (!S_ISREG(st.st_mode)) {
        throw PlatformError("Cannot append to " + Quoted(path) + ": it is not a regular file; nothing was written");
    }
    // One write call: with O_APPEND the kernel places it whole at the end, so two writers never
    // interleave inside it.
    ssize_t written;
    do {
        written = ::write(fd.get(), bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        fail("Cannot append to", path, errno);
    }
    // A short write is reported with its counts, for example "only 10 of 40 bytes".
    if (static_cast<std::size_t>(written) != bytes.size()) {
        throw PlatformError("Cannot append to " + Quoted(path) + ": only " + std::to_string(written) + " of " +
                            std::to_string(bytes.size()) + " bytes were written");
    }
    // A failed close can be the first report of a failed write, so it is checked as well.
    if (const int error = fd.close()) {
        fail("Cannot append to", path, error);
    }
}

std::string PosixFileSystem::readTextFile(const std::string& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open, and the fstat then refuses it. The file is
    // read in 64 KiB blocks until read returns 0, retrying on EINTR, and the whole text is held in
    // memory.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        fail("Cannot open", path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        fail("Cannot read", path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw PlatformError("Cannot read " + Quoted(path) + ": not a regular file");
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            fail("Cannot read", path, errno);
        }
        if (count == 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

std::vector<FolderEntry> PosixFileSystem::listFolder(const std::string& path) {
    // No listing lock is needed because this descriptor belongs to this call alone.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        fail("Cannot list the folder", path, errno);
    }
    return listOpenFolder(fd.get(), path, true);
}

bool PosixFileSystem::servedInUserSpace(const std::string& path) noexcept {
    struct statfs volume {};
    // A failed statfs counts as not served in user space.
    return ::statfs(path.c_str(), &volume) == 0 && volume.f_type == kFuseSuperMagic;
}

std::optional<FolderIdentity> PosixFileSystem::folderIdentity(const std::string& path) noexcept {
    struct stat st {};
    // Links are followed; a path that is missing or not a folder gives nullopt.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    return identityOf(st);
}

bool PosixFileSystem::isReadOnly(const std::string& path) noexcept {
    struct statvfs volume {};
    // The volume's read-only mount flag decides first. Otherwise only a refused write check for
    // EROFS, EACCES or EPERM counts, so a missing path or other error answers false.
    if (::statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) {
        return true;
    }
    return ::access(path.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES || errno == EPERM);
}

} // namespace ossaline
