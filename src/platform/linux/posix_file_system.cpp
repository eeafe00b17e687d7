#include "platform/linux/posix_file_system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ossaline {

namespace {

// Largest file FAT12/16/32 can hold: 4 GiB minus one byte.
constexpr std::uint64_t kFatMaxFileSize = 0xFFFFFFFFull;
// Progress is reported, and a cancel noticed, at least this often within one file.
constexpr std::size_t kChunkBytes = 4u << 20;
constexpr std::size_t kBufferBytes = 1u << 20;

std::string errnoText(int error) {
    char buffer[256];
    // GNU strerror_r: returns the text, not always in buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

[[noreturn]] void fail(const std::string& action, const std::string& path, int error) {
    throw PlatformError(action + " " + quoted(path) + ": " + errnoText(error));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
        return *this;
    }
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    // Closes and reports the error close gives (network and FUSE file systems report late write errors here).
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

std::string stripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::pair<std::string, std::string> splitFolderAndName(const std::string& path) {
    const std::string clean = stripTrailingSlashes(path);
    const auto slash = clean.find_last_of('/');
    if (slash == std::string::npos) {
        return {".", clean};
    }
    return {slash == 0 ? "/" : clean.substr(0, slash), clean.substr(slash + 1)};
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Characters FAT and exFAT refuse in a name; such a name fails only when the file is renamed into place.
bool hasNameFatRefuses(const std::string& name) {
    for (unsigned char c : name) {
        if (c < 0x20 || std::strchr("\\:*?\"<>|", c) != nullptr) {
            return true;
        }
    }
    return !name.empty() && (name.back() == ' ' || name.back() == '.');
}

bool readBootSectorSaysFat(const std::string& device) {
    FileDescriptor fd(::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    std::array<unsigned char, 512> sector{};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISBLK(st.st_mode) ||
        ::pread(fd.get(), sector.data(), sector.size(), 0) != static_cast<ssize_t>(sector.size())) {
        return false;
    }
    const bool bootSignature = sector[510] == 0x55 && sector[511] == 0xAA;
    return bootSignature && (std::memcmp(&sector[54], "FAT1", 4) == 0 || std::memcmp(&sector[82], "FAT32", 5) == 0);
}

// FAT volumes limit files to 4 GiB. The kernel's vfat says so through its magic number; a FUSE mount
// (fusefat) does not, so its block device's boot sector is read when the mount table names one and the
// device is readable.
bool onFatVolume(int folderFd) {
    struct statfs fs {};
    if (::fstatfs(folderFd, &fs) != 0) {
        return false;
    }
    if (fs.f_type == MSDOS_SUPER_MAGIC) {
        return true;
    }
    constexpr long kFuseSuperMagic = 0x65735546;
    struct stat st {};
    if (fs.f_type != kFuseSuperMagic || ::fstat(folderFd, &st) != 0) {
        return false;
    }
    const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
        std::istringstream fields(line);
        std::string id, parent, majorMinor;
        fields >> id >> parent >> majorMinor;
        const auto dash = line.find(" - ");
        if (majorMinor != device || dash == std::string::npos) {
            continue;
        }
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source;
        tail >> type >> source;
        return type.rfind("fuseblk", 0) == 0 && source.rfind("/dev/", 0) == 0 && readBootSectorSaysFat(source);
    }
    return false;
}

std::string gibText(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    return text;
}

[[noreturn]] void failTooLargeForFat(const std::string& source, std::uint64_t size) {
    throw PlatformError(quoted(source) + " (" + gibText(size) +
                        ") is larger than the 4 GiB a FAT file system can hold; it was not copied");
}

[[noreturn]] void failRename(const std::string& destination, int error) {
    const std::string name = splitFolderAndName(destination).second;
    if ((error == EINVAL || error == EPERM || error == EILSEQ || error == ENOENT) && hasNameFatRefuses(name)) {
        throw PlatformError(
            "The target's file system does not accept the name " + quoted(destination) +
            " (FAT and exFAT drives refuse \\ : * ? \" < > | and a trailing dot or blank): " + errnoText(error));
    }
    fail("Cannot put the copy in place as", destination, error);
}

// Writes count bytes at the file position, going on after partial writes. Returns 0 or the errno.
int writeAll(int fd, const char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, data, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

// The umask, read without changing it (umask(2) can only set it, which would race with other threads).
mode_t processUmask() {
    static const mode_t value = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0) {
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
            }
        }
        return static_cast<mode_t>(07777); // unknown: always set the mode explicitly
    }();
    return value;
}

bool kernelCopyUnsupported(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
           error == ETXTBSY || error == EPERM;
}

} // namespace

std::string TemporaryNameFor(const std::string& destinationName) {
    // FNV-1a: stable across runs and builds, unlike std::hash.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : destinationName) {
        hash = (hash ^ c) * 16777619u;
    }
    char name[32];
    std::snprintf(name, sizeof name, ".~ossaline-%08x.tmp", hash);
    return name;
}

bool PosixFileSystem::fileFound(const std::string& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool PosixFileSystem::folderExists(const std::string& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void PosixFileSystem::createFolder(const std::string& path) {
    const std::string clean = stripTrailingSlashes(path);
    if (clean.empty()) {
        throw PlatformError("Cannot create a folder with an empty name");
    }
    if (::mkdir(clean.c_str(), 0777) == 0) {
        return;
    }
    int error = errno;
    if (error == ENOENT) {
        const std::string parent = splitFolderAndName(clean).first;
        if (parent != clean && parent != "." && parent != "/") {
            createFolder(parent);
            if (::mkdir(clean.c_str(), 0777) == 0) {
                return;
            }
            error = errno;
        }
    }
    if (error == EEXIST && folderExists(clean)) {
        return;
    }
    fail("Cannot create the folder", clean, error);
}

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
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd.valid()) {
        fail("Cannot open for appending", path, errno);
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
    if (static_cast<std::size_t>(written) != bytes.size()) {
        throw PlatformError("Cannot append to " + quoted(path) + ": only " + std::to_string(written) + " of " +
                            std::to_string(bytes.size()) + " bytes were written");
    }
    if (const int error = fd.close()) {
        fail("Cannot append to", path, error);
    }
}

std::string PosixFileSystem::readTextFile(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        fail("Cannot open", path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        fail("Cannot read", path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw PlatformError("Cannot read " + quoted(path) + ": not a regular file");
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail("Cannot list the folder", path, errno);
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        fail("Cannot list the folder", path, error);
    }
    std::vector<FolderEntry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT) {
                continue; // removed while listing
            }
            ::closedir(dir);
            fail("Cannot read the entry", joinPath(path, name), error);
        }
        FolderEntry item{name, EntryKind::Special, 0};
        if (S_ISREG(st.st_mode)) {
            item.kind = EntryKind::File;
            item.size = static_cast<std::uint64_t>(st.st_size);
        } else if (S_ISDIR(st.st_mode)) {
            item.kind = EntryKind::Folder;
        } else if (S_ISLNK(st.st_mode)) {
            item.kind = EntryKind::Symlink;
        }
        entries.push_back(std::move(item));
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        fail("Cannot list the folder", path, error);
    }
    return entries;
}

std::optional<FolderIdentity> PosixFileSystem::folderIdentity(const std::string& path) noexcept {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    return FolderIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool PosixFileSystem::copyFile(const std::string& source, const std::string& destination,
                               const ByteProgress& progress) {
    // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO swapped in for the file is refused, never followed or waited on.
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!in.valid()) {
        if (errno == ELOOP) {
            throw PlatformError("Cannot copy " + quoted(source) + ": it is a symbolic link, not a file");
        }
        fail("Cannot open", source, errno);
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        fail("Cannot read", source, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw PlatformError("Cannot copy " + quoted(source) + ": not a regular file (special file skipped)");
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size >= kChunkBytes) {
        ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }

    // Paths, not a folder descriptor: two system calls fewer per file, which shows on many small files.
    const auto [folder, name] = splitFolderAndName(destination);
    std::optional<bool> fat;
    const auto isFat = [&, &folder = folder] {
        if (!fat) {
            FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            fat = folderFd.valid() && onFatVolume(folderFd.get());
        }
        return *fat;
    };
    if (size > kFatMaxFileSize && isFat()) {
        failTooLargeForFat(source, size);
    }

    const std::string temporary = joinPath(folder, TemporaryNameFor(name));
    const int createFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const mode_t createMode = st.st_mode & 0777;
    FileDescriptor out(::open(temporary.c_str(), createFlags, createMode));
    // A temporary file of an interrupted earlier copy of this same file is replaced here.
    if (!out.valid() && errno == EEXIST) {
        if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
            fail("Cannot remove the leftover temporary file", temporary, errno);
        }
        out = FileDescriptor(::open(temporary.c_str(), createFlags, createMode));
    }
    if (!out.valid()) {
        fail("Cannot create a file in", folder, errno);
    }
    bool placed = false;
    struct TemporaryGuard {
        FileDescriptor& out;
        const std::string& path;
        bool& placed;
        ~TemporaryGuard() {
            if (!placed) {
                out.reset();
                ::unlink(path.c_str());
            }
        }
    } guard{out, temporary, placed};

    const auto failWrite = [&](int error, std::uint64_t attempted) {
        // vfat answers EFBIG at the 4 GiB line, fusefat EPERM; other file systems keep the system's reason.
        if (size > kFatMaxFileSize && attempted > kFatMaxFileSize && isFat()) {
            failTooLargeForFat(source, size);
        }
        fail("Cannot write", destination, error);
    };

    std::uint64_t done = 0;
    std::uint64_t reported = 0;
    bool inKernel = true;
    std::vector<char> buffer;
    while (done < size) {
        if (inKernel) {
            // In-kernel copy: no round trip through user memory, and shared extents where the file system can.
            const ssize_t count = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, kChunkBytes, 0);
            if (count < 0) {
                const int error = errno;
                if (error == EINTR) {
                    continue;
                }
                if (kernelCopyUnsupported(error)) {
                    inKernel = false;
                    continue;
                }
                if (error == EIO || error == EISDIR) {
                    fail("Cannot copy", source, error);
                }
                failWrite(error, done + kChunkBytes);
            }
            if (count == 0) {
                break; // the file shrank while copying
            }
            done += static_cast<std::uint64_t>(count);
        } else {
            if (buffer.empty()) {
                buffer.resize(kBufferBytes);
            }
            const ssize_t count = ::read(in.get(), buffer.data(), buffer.size());
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail("Cannot read", source, errno);
            }
            if (count == 0) {
                break;
            }
            if (const int error = writeAll(out.get(), buffer.data(), static_cast<std::size_t>(count))) {
                failWrite(error, done + static_cast<std::uint64_t>(count));
            }
            done += static_cast<std::uint64_t>(count);
        }
        if (done - reported >= kChunkBytes || done >= size) {
            reported = done;
            if (progress && !progress(done)) {
                return false;
            }
        }
    }

    // Permissions and times are kept where the file system has them; FAT has no permission bits and
    // some FUSE file systems refuse chmod, which is no reason to throw away a good copy.
    if ((st.st_mode & 07777) != (createMode & ~processUmask())) {
        ::fchmod(out.get(), st.st_mode & 07777);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0 && errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP) {
        fail("Cannot set the modification time of", destination, errno);
    }
    if (const int error = out.close()) {
        failWrite(error, done);
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        failRename(destination, errno);
    }
    placed = true;
    return true;
}

void PosixFileSystem::copySymlink(const std::string& source, const std::string& destination) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) {
        fail("Cannot read the link", source, errno);
    }
    if (!S_ISLNK(st.st_mode)) {
        throw PlatformError("Cannot copy " + quoted(source) + " as a link: it is not a symbolic link");
    }
    std::string target(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 64, '\0');
    for (;;) {
        const ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
        if (length < 0) {
            fail("Cannot read the link", source, errno);
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            break;
        }
        target.resize(target.size() * 2);
    }
    const auto [folder, name] = splitFolderAndName(destination);
    const std::string temporary = joinPath(folder, TemporaryNameFor(name));
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        fail("Cannot remove the leftover temporary file", temporary, errno);
    }
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        const int error = errno;
        if (error == EPERM || error == ENOSYS || error == EOPNOTSUPP) {
            throw PlatformError("Cannot copy the link " + quoted(source) +
                                ": the target's file system cannot hold symbolic links (" + errnoText(error) + ")");
        }
        fail("Cannot create the link", destination, error);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        failRename(destination, error);
    }
}

void PosixFileSystem::copyFolderTime(const std::string& source, const std::string& destination) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
        fail("Cannot read", source, errno);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, destination.c_str(), times, 0) != 0 && errno != ENOSYS && errno != EPERM &&
        errno != EOPNOTSUPP) {
        fail("Cannot set the modification time of", destination, errno);
    }
}

void PosixFileSystem::flushVolume(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        fail("Cannot open the volume of", path, errno);
    }
    if (::syncfs(fd.get()) != 0) {
        fail("Cannot write everything to the device holding", path, errno);
    }
}

bool PosixFileSystem::isReadOnly(const std::string& path) noexcept {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) {
        return true;
    }
    return ::access(path.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES || errno == EPERM);
}

} // namespace ossaline
