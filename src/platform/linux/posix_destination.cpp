// The destination side of the POSIX file system: open folders and the copies made relative to them.

#include "platform/linux/posix_file_system.h"

#include "platform/content_hasher.h"
#include "platform/linux/mountinfo.h"
#include "platform/linux/posix_support.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ossaline {

using namespace posix;

namespace {

// Progress is reported, and a cancel noticed, at least this often within one file.
constexpr std::size_t kChunkBytes = 4u << 20;
constexpr std::size_t kBufferBytes = 1u << 20;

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
    struct stat st {};
    if (fs.f_type != kFuseSuperMagic || ::fstat(folderFd, &st) != 0) {
        return false;
    }
    const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    for (const MountEntry& mount : ReadMountInfo("/proc/self/mountinfo").value_or(std::vector<MountEntry>{})) {
        if (mount.deviceNumber() == device) {
            return mount.fsType.rfind("fuseblk", 0) == 0 && mount.source.rfind("/dev/", 0) == 0 &&
                   readBootSectorSaysFat(mount.source);
        }
    }
    return false;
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

// Writes count bytes at offset, going on after partial writes. Returns 0 or the errno.
int writeAllAt(int fd, const char* data, std::size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t written = ::pwrite(fd, data, count, offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        data += written;
        offset += written;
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

struct VolumeFacts {
    std::once_flag caseProbed;
    bool foldsCase = false;
    std::once_flag fatProbed;
    bool fat = false;
    // Source devices from which the kernel refused to copy onto this volume: not asked again for every file.
    std::mutex kernelCopyLock;
    std::vector<std::uint64_t> noKernelCopyFrom;
};

bool kernelCopyMayWork(VolumeFacts& volume, std::uint64_t sourceDevice) {
    const std::lock_guard lock(volume.kernelCopyLock);
    return std::find(volume.noKernelCopyFrom.begin(), volume.noKernelCopyFrom.end(), sourceDevice) ==
           volume.noKernelCopyFrom.end();
}

// Between two file systems (EXDEV) or where one cannot (EOPNOTSUPP, ENOSYS) the answer is the same for
// every file; other refusals concern one file.
void rememberKernelCopyRefused(VolumeFacts& volume, std::uint64_t sourceDevice, int error) {
    if (error != EXDEV && error != EOPNOTSUPP && error != ENOSYS) {
        return;
    }
    const std::lock_guard lock(volume.kernelCopyLock);
    volume.noKernelCopyFrom.push_back(sourceDevice);
}

// One buffer per copying thread, made once and never cleared: what is read overwrites it.
char* copyBuffer() {
    thread_local const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    return buffer.get();
}

class PosixFolder : public OpenFolder {
public:
    PosixFolder(FileDescriptor fd, std::string path, const struct stat& st, std::shared_ptr<VolumeFacts> volume)
        : fd_(std::move(fd))
        , path_(std::move(path))
        , identity_(identityOf(st))
        , volume_(std::move(volume)) {}

    const std::string& path() const override { return path_; }
    int fd() const { return fd_.get(); }
    const FolderIdentity& identity() const { return identity_; }
    VolumeFacts& volume() const { return *volume_; }
    const std::shared_ptr<VolumeFacts>& sharedVolume() const { return volume_; }
    std::string pathOf(const std::string& name) const { return joinPath(path_, name); }

    // Held shared by every writer of temporary files here, for as long as the folder is open; a cleaner of
    // leftovers needs it exclusively, so it never removes the temporary file of a running copy.
    void holdForWriting() const {
        std::call_once(writing_, [this] {
            while (::flock(fd_.get(), LOCK_SH) != 0 && errno == EINTR) {
            }
        });
    }

private:
    FileDescriptor fd_;
    std::string path_;
    FolderIdentity identity_;
    std::shared_ptr<VolumeFacts> volume_;
    mutable std::once_flag writing_;
};

const PosixFolder& posixFolder(const FolderHandle& folder) {
    const auto* posix = dynamic_cast<const PosixFolder*>(folder.get());
    if (posix == nullptr) {
        throw PlatformError("Not a folder opened by this file system");
    }
    return *posix;
}

// A random part per name, so two writers (two workers, two runs) never share a temporary file.
std::string newTemporaryName() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    return TemporaryName(random());
}

// Creates a fresh temporary name in the folder with make (which answers an errno, or 0); retried on EEXIST.
template <typename Make> std::string createUnique(const PosixFolder& folder, Make&& make) {
    folder.holdForWriting();
    for (int attempt = 0;; ++attempt) {
        std::string name = newTemporaryName();
        const int error = make(name);
        if (error == 0) {
            return name;
        }
        if (error != EEXIST || attempt >= 100) {
            fail("Cannot create a file in", folder.path(), error);
        }
    }
}

// Removes a temporary file this writer made unless it was put in place; never another writer's.
class TemporaryGuard {
public:
    TemporaryGuard(const PosixFolder& folder, std::string name)
        : folder_(folder)
        , name_(std::move(name)) {}
    ~TemporaryGuard() {
        if (!placed_) {
            ::unlinkat(folder_.fd(), name_.c_str(), 0);
        }
    }
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;
    const std::string& name() const { return name_; }
    // Hands the temporary file over to a new keeper.
    std::string release() {
        placed_ = true;
        return name_;
    }
    // Renames it over name; throws naming the destination when the system refuses.
    void placeAs(const std::string& name) {
        if (::renameat(folder_.fd(), name_.c_str(), folder_.fd(), name.c_str()) != 0) {
            failRename(folder_.pathOf(name), errno);
        }
        placed_ = true;
    }

private:
    const PosixFolder& folder_;
    std::string name_;
    bool placed_ = false;
};

bool isFat(const PosixFolder& folder) {
    VolumeFacts& volume = folder.volume();
    std::call_once(volume.fatProbed, [&] { volume.fat = onFatVolume(folder.fd()); });
    return volume.fat;
}

constexpr long kExfatSuperMagic = 0x2011BAB0;
constexpr long kNtfsSuperMagic = 0x5346544e;

// Creates a name in lower case, then the same name in upper case: a volume that folds case finds it taken.
// (Inode numbers cannot tell: FUSE may give each spelling its own.) Where nothing can be created, the file
// system's type decides.
bool probeFoldsCase(const PosixFolder& folder) {
    folder.holdForWriting(); // so no cleaner of leftovers takes the probe's first name away
    const std::string lower = newTemporaryName();
    std::string upper = lower;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const int fd = ::openat(folder.fd(), lower.c_str(), kCreate, 0600);
    if (fd >= 0) {
        ::close(fd);
        const int second = ::openat(folder.fd(), upper.c_str(), kCreate, 0600);
        const bool folds = second < 0 && errno == EEXIST;
        if (second >= 0) {
            ::close(second);
            ::unlinkat(folder.fd(), upper.c_str(), 0);
        }
        ::unlinkat(folder.fd(), lower.c_str(), 0);
        return folds;
    }
    struct statfs fs {};
    if (::fstatfs(folder.fd(), &fs) != 0) {
        return false;
    }
    return fs.f_type == kExfatSuperMagic || fs.f_type == kNtfsSuperMagic || isFat(folder);
}

// The data of one file, copied range by range to the same offsets of the destination. With a hasher, every
// byte passes through the program and is hashed in file order, holes as zeros.
class DataCopy {
public:
    DataCopy(int in, int out, const std::string& source, const std::string& destination, std::uint64_t size,
             const PosixFolder& folder, ContentHasher* hasher)
        : in_(in)
        , out_(out)
        , source_(source)
        , destination_(destination)
        , size_(size)
        , folder_(folder)
        , hasher_(hasher) {}

    // Copies the whole file, keeping holes where it has them; false when progress asked to stop.
    bool run(const struct stat& st, const ByteProgress& progress) {
        progress_ = &progress;
        sourceDevice_ = static_cast<std::uint64_t>(st.st_dev);
        inKernel_ = hasher_ == nullptr && kernelCopyMayWork(folder_.volume(), sourceDevice_);
        if (hasher_ != nullptr) {
            hasher_->reset();
        }
        const bool sparse = static_cast<std::uint64_t>(st.st_blocks) * 512 < size_;
        if (!sparse) {
            return copyRange(0, size_);
        }
        off_t position = 0;
        while (static_cast<std::uint64_t>(position) < size_ && !shrank_) {
            const off_t data = ::lseek(in_, position, SEEK_DATA);
            if (data < 0) {
                if (errno == ENXIO) {
                    break; // only a hole is left
                }
                // No hole search here: copy the rest whole.
                if (!copyRange(static_cast<std::uint64_t>(position), size_)) {
                    return false;
                }
                break;
            }
            off_t hole = ::lseek(in_, data, SEEK_HOLE);
            if (hole < 0 || static_cast<std::uint64_t>(hole) > size_) {
                hole = static_cast<off_t>(size_);
            }
            if (!copyRange(static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole))) {
                return false;
            }
            position = hole;
        }
        // The size, and any hole at the end, without writing zeros.
        if (!shrank_ && ::ftruncate(out_, static_cast<off_t>(size_)) != 0) {
            failWrite(errno, size_);
        }
        hashUpTo(size_);
        return true;
    }

private:
    // [from, to) of a source that must still hold it: one that shrank meanwhile is no copy of either version.
    bool copyRange(std::uint64_t from, std::uint64_t to) {
        std::uint64_t done = from;
        while (done < to) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, to - done));
            const ssize_t count = inKernel_ ? kernelCopy(done, want) : userCopy(done, want);
            if (count < 0) {
                continue; // switched to the user-space path, or interrupted
            }
            if (count == 0) {
                if (inKernel_) {
                    // Some file systems answer the in-kernel copy with 0 before the end: a read has the last word.
                    inKernel_ = false;
                    continue;
                }
                shrank_ = true; // a change: the caller reads it again or refuses it
                return true;
            }
            done += static_cast<std::uint64_t>(count);
            if (done - reported_ >= kChunkBytes || done >= to) {
                reported_ = done;
                if (*progress_ && !(*progress_)(done)) {
                    return false;
                }
            }
        }
        return true;
    }

    // In-kernel copy: no round trip through user memory, and shared extents where the file system can.
    // -1 when the kernel refuses (then the user-space path takes over) or on EINTR.
    ssize_t kernelCopy(std::uint64_t at, std::size_t want) {
        loff_t inOffset = static_cast<loff_t>(at);
        loff_t outOffset = static_cast<loff_t>(at);
        const ssize_t count = ::copy_file_range(in_, &inOffset, out_, &outOffset, want, 0);
        if (count >= 0) {
            return count;
        }
        const int error = errno;
        if (error == EINTR) {
            return -1;
        }
        if (kernelCopyUnsupported(error)) {
            rememberKernelCopyRefused(folder_.volume(), sourceDevice_, error);
            inKernel_ = false;
            return -1;
        }
        if (error == EIO || error == EISDIR) {
            fail("Cannot copy", source_, error);
        }
        failWrite(error, at + want);
    }

    ssize_t userCopy(std::uint64_t at, std::size_t want) {
        char* buffer = copyBuffer();
        const ssize_t count = ::pread(in_, buffer, std::min(want, kBufferBytes), static_cast<off_t>(at));
        if (count < 0) {
            if (errno == EINTR) {
                return -1;
            }
            fail("Cannot read", source_, errno);
        }
        if (count > 0) {
            if (hasher_ != nullptr) {
                hashUpTo(at);
                hasher_->add(buffer, static_cast<std::size_t>(count));
                hashed_ = at + static_cast<std::uint64_t>(count);
            }
            if (const int error = writeAllAt(out_, buffer, static_cast<std::size_t>(count), static_cast<off_t>(at))) {
                failWrite(error, at + static_cast<std::uint64_t>(count));
            }
        }
        return count;
    }

    // A hole before offset: zeros in the hash.
    void hashUpTo(std::uint64_t offset) {
        if (hasher_ != nullptr && offset > hashed_) {
            hasher_->addZeros(offset - hashed_);
            hashed_ = offset;
        }
    }

public:
    // The source ended before its size: it was changed while it was read.
    bool shrank() const { return shrank_; }

    // vfat answers EFBIG at the 4 GiB line, fusefat EPERM; other file systems keep the system's reason.
    [[noreturn]] void failWrite(int error, std::uint64_t attempted) {
        if (size_ > kFatMaxFileSize && attempted > kFatMaxFileSize && isFat(folder_)) {
            throw TooLargeForFat(source_, size_);
        }
        fail("Cannot write", destination_, error);
    }

private:
    int in_;
    int out_;
    const std::string& source_;
    const std::string& destination_;
    std::uint64_t size_;
    const PosixFolder& folder_;
    ContentHasher* hasher_;
    std::uint64_t hashed_ = 0; // the hash holds the bytes before this offset
    const ByteProgress* progress_ = nullptr;
    std::uint64_t reported_ = 0;
    std::uint64_t sourceDevice_ = 0;
    bool inKernel_ = true;
    bool shrank_ = false;
};

// Reads a link's target text and its own times; throws naming the source.
// Reads the link name in the folder open as at (AT_FDCWD: a path) with its own times; throws naming source.
std::string readLink(int at, const std::string& name, const std::string& source, struct stat& st) {
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        fail("Cannot read the link", source, errno);
    }
    if (!S_ISLNK(st.st_mode)) {
        throw PlatformError("Cannot copy " + quoted(source) + " as a link: it is not a symbolic link");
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

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

void requirePlainName(const std::string& folder, const std::string& name) {
    if (!isPlainName(name)) {
        throw PlatformError("Cannot use " + quoted(joinPath(folder, name)) + ": \"" + name +
                            "\" is not a plain folder name");
    }
}

} // namespace

std::string CaseFoldedName(const std::string& name) {
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::string folded;
    folded.reserve(name.size());
    const auto append = [&](char32_t c) {
        if (c < 0x80) {
            folded += static_cast<char>(c);
        } else if (c < 0x800) {
            folded += static_cast<char>(0xC0 | (c >> 6));
            folded += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            folded += static_cast<char>(0xE0 | (c >> 12));
            folded += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            folded += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            folded += static_cast<char>(0xF0 | (c >> 18));
            folded += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            folded += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            folded += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const std::size_t length = byte < 0x80           ? 1
                                   : (byte >> 5) == 0x6  ? 2
                                   : (byte >> 4) == 0xE  ? 3
                                   : (byte >> 3) == 0x1E ? 4
                                                         : 0;
        bool valid = length > 0 && i + length <= name.size();
        char32_t c = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(name[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            folded += name[i++];
            continue;
        }
        if (c >= 'a' && c <= 'z') {
            c -= 'a' - 'A';
        } else if (c >= 0x80 && utf8 != static_cast<locale_t>(nullptr)) {
            c = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), utf8));
        }
        append(c);
        i += length;
    }
    return folded;
}

FolderHandle PosixFileSystem::openFolder(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        fail("Cannot open the folder", path, errno);
    }
    return std::make_shared<PosixFolder>(std::move(fd), stripTrailingSlashes(path), st,
                                         std::make_shared<VolumeFacts>());
}

FolderHandle PosixFileSystem::openSubfolder(const FolderHandle& parentHandle, const std::string& name, bool create) {
    const PosixFolder& parent = posixFolder(parentHandle);
    requirePlainName(parent.path(), name);
    const std::string path = parent.pathOf(name);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor fd(::openat(parent.fd(), name.c_str(), kFlags));
    if (!fd.valid() && errno == ENOENT && create) {
        if (::mkdirat(parent.fd(), name.c_str(), 0777) != 0 && errno != EEXIST) {
            fail("Cannot create the folder", path, errno);
        }
        fd = FileDescriptor(::openat(parent.fd(), name.c_str(), kFlags));
    }
    if (!fd.valid()) {
        const int error = errno;
        struct stat st {};
        if (::fstatat(parent.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            throw PlatformError("Cannot use the folder " + quoted(path) +
                                ": it is a symbolic link, which is never followed; nothing was copied there");
        }
        if (error == ENOTDIR) {
            throw PlatformError("Cannot use the folder " + quoted(path) + ": it is not a folder");
        }
        fail("Cannot open the folder", path, error);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        fail("Cannot open the folder", path, errno);
    }
    return std::make_shared<PosixFolder>(std::move(fd), path, st, parent.sharedVolume());
}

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
    // A description of its own, so listings never share a read position.
    const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail("Cannot list the folder", folder.path(), errno);
    }
    return listOpenFolder(fd, folder.path(), false);
}

std::optional<FileStamp> PosixFileSystem::existingFile(const FolderHandle& handle, const std::string& name) noexcept {
    const auto* folder = dynamic_cast<const PosixFolder*>(handle.get());
    struct stat st {};
    if (folder == nullptr || ::fstatat(folder->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return FileStamp{static_cast<std::uint64_t>(st.st_size), modificationTime(st)};
}

// FAT keeps times in two-second steps. exFAT keeps finer ones (10 ms in the kernel, whole seconds through
// FUSE), which the quick check finds as the source's time cut to that unit.
TimeResolution PosixFileSystem::timeResolution(const FolderHandle& handle) noexcept {
    try {
        const auto* folder = dynamic_cast<const PosixFolder*>(handle.get());
        return folder != nullptr && isFat(*folder) ? TimeResolution::TwoSeconds : TimeResolution::Fine;
    } catch (...) {
        return TimeResolution::Fine; // the stricter test: a file not found the same is copied again
    }
}

std::optional<FolderIdentity> PosixFileSystem::folderIdentity(const FolderHandle& handle) noexcept {
    const auto* folder = dynamic_cast<const PosixFolder*>(handle.get());
    return folder == nullptr ? std::nullopt : std::optional<FolderIdentity>(folder->identity());
}

std::string PosixFileSystem::nameKey(const FolderHandle& handle, const std::string& name) {
    const PosixFolder& folder = posixFolder(handle);
    VolumeFacts& volume = folder.volume();
    std::call_once(volume.caseProbed, [&] { volume.foldsCase = probeFoldsCase(folder); });
    return volume.foldsCase ? CaseFoldedName(name) : name;
}

void PosixFileSystem::removeLeftover(const FolderHandle& handle, const std::string& name) {
    const PosixFolder& folder = posixFolder(handle);
    if (!IsTemporaryName(name)) {
        throw PlatformError("Not a temporary file of a copy: " + quoted(folder.pathOf(name)));
    }
    // A writer holds the folder shared while its temporary files exist: without the exclusive hold, leave it.
    FileDescriptor own(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!own.valid() || ::flock(own.get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    if (::unlinkat(folder.fd(), name.c_str(), 0) != 0 && errno != ENOENT) {
        fail("Cannot remove the leftover temporary file", folder.pathOf(name), errno);
    }
}

namespace {

// A copy under its temporary name; the folder stays open until it is placed or dropped.
class PosixStagedCopy : public StagedCopy {
public:
    PosixStagedCopy(FolderHandle folder, std::string temporary, std::string name, std::optional<ContentHash> hash)
        : handle_(std::move(folder))
        , folder_(posixFolder(handle_))
        , temporary_(std::move(temporary))
        , name_(std::move(name))
        , hash_(hash) {}
    ~PosixStagedCopy() override {
        if (!placed_) {
            ::unlinkat(folder_.fd(), temporary_.c_str(), 0);
        }
    }
    void place() override {
        if (::renameat(folder_.fd(), temporary_.c_str(), folder_.fd(), name_.c_str()) != 0) {
            failRename(folder_.pathOf(name_), errno);
        }
        placed_ = true;
    }
    std::optional<ContentHash> sourceHash() const override { return hash_; }

    std::optional<ContentHash> readBack(const ByteProgress& progress) override {
        const std::string path = folder_.pathOf(name_);
        FileDescriptor in(::openat(folder_.fd(), temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid()) {
            fail("Cannot read back the copy", path, errno);
        }
        // Durable, so its pages in memory are clean: dropped, the bytes read next come from the device.
        ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_DONTNEED);
        ContentHasher hasher;
        char* buffer = copyBuffer();
        std::uint64_t done = 0;
        std::uint64_t reported = 0;
        for (;;) {
            const ssize_t count = ::read(in.get(), buffer, kBufferBytes);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                fail("Cannot read back the copy", path, errno);
            }
            if (count == 0) {
                return hasher.digest();
            }
            hasher.add(buffer, static_cast<std::size_t>(count));
            done += static_cast<std::uint64_t>(count);
            if (done - reported >= kChunkBytes) {
                reported = done;
                if (progress && !progress(done)) {
                    return std::nullopt;
                }
            }
        }
    }

private:
    FolderHandle handle_;
    const PosixFolder& folder_;
    std::string temporary_;
    std::string name_;
    std::optional<ContentHash> hash_;
    bool placed_ = false;
};

bool sameVersion(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec && before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
           before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

// Copies the open source in to a new temporary file in the folder, hashing what it reads when hashed; null
// when progress asked to stop.
StagedFile stageFrom(FileDescriptor in, const std::string& source, const FolderHandle& handle, const std::string& name,
                     const ByteProgress& progress, bool hashed) {
    const PosixFolder& folder = posixFolder(handle);
    requirePlainName(folder.path(), name);
    const std::string destination = folder.pathOf(name);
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
    if (static_cast<std::uint64_t>(st.st_size) >= kChunkBytes) {
        ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }

    // The owner is not kept, so neither are setuid and setgid: a stick's file never becomes another user's
    // program (cp drops them likewise).
    const mode_t mode = st.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    const mode_t createMode = mode & 0777;
    FileDescriptor out;
    TemporaryGuard temporary(folder, createUnique(folder, [&](const std::string& candidate) {
                                 out = FileDescriptor(::openat(folder.fd(), candidate.c_str(),
                                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                                               createMode));
                                 return out.valid() ? 0 : errno;
                             }));

    std::optional<ContentHasher> hasher;
    if (hashed) {
        hasher.emplace();
    }
    // A source written to while it is read would arrive as a mix of two versions: it is read again once.
    for (int reading = 1;; ++reading) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size > kFatMaxFileSize && isFat(folder)) {
            throw TooLargeForFat(source, size);
        }
        DataCopy data(in.get(), out.get(), source, destination, size, folder, hasher ? &*hasher : nullptr);
        if (!data.run(st, progress)) {
            return nullptr;
        }
        struct stat after {};
        if (::fstat(in.get(), &after) != 0) {
            fail("Cannot read", source, errno);
        }
        if (!data.shrank() && sameVersion(st, after)) {
            break;
        }
        if (reading == 2) {
            throw PlatformError("Cannot copy " + quoted(source) +
                                ": it changed while it was copied, twice; it was not copied");
        }
        st = after;
        if (::ftruncate(out.get(), 0) != 0) {
            fail("Cannot write", destination, errno);
        }
    }
    // Permissions and times are kept where the file system has them; FAT has no permission bits and
    // some FUSE file systems refuse chmod, which is no reason to throw away a good copy. The time is set
    // before the data is made durable, so it reaches the device with it.
    if (mode != (createMode & ~processUmask())) {
        ::fchmod(out.get(), mode);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0 && errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP) {
        fail("Cannot set the modification time of", destination, errno);
    }
    // Starts writing to the device now, so the flush that makes a batch durable finds little left to do.
    ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (const int error = out.close()) {
        fail("Cannot write", destination, error);
    }
    return std::make_unique<PosixStagedCopy>(handle, temporary.release(), name,
                                             hasher ? std::optional(hasher->digest()) : std::nullopt);
}

} // namespace

bool PosixFileSystem::copyFile(const std::string& source, const FolderHandle& handle, const std::string& name,
                               const ByteProgress& progress) {
    // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO swapped in for the file is refused, never followed or waited on.
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    const StagedFile staged = stageFrom(std::move(in), source, handle, name, progress, false);
    if (!staged) {
        return false;
    }
    makeDurable(handle);
    staged->place();
    return true;
}

namespace {

FileDescriptor openSource(const SourceItem& source) {
    const PosixFolder& from = posixFolder(source.folder);
    requirePlainName(from.path(), source.name);
    return FileDescriptor(
        ::openat(from.fd(), source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

} // namespace

StagedFile PosixFileSystem::stageCopy(const SourceItem& source, const FolderHandle& handle, const std::string& name,
                                      const ByteProgress& progress) {
    return stageFrom(openSource(source), source.path, handle, name, progress, false);
}

StagedFile PosixFileSystem::stageHashedCopy(const SourceItem& source, const FolderHandle& handle,
                                            const std::string& name, const ByteProgress& progress) {
    return stageFrom(openSource(source), source.path, handle, name, progress, true);
}

// One syncfs for the whole batch: a flush per file would cost a journal commit per file.
void PosixFileSystem::makeDurable(const FolderHandle& handle) {
    const PosixFolder& folder = posixFolder(handle);
    if (::syncfs(folder.fd()) != 0) {
        fail("Cannot write everything to the device holding", folder.path(), errno);
    }
}

namespace {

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
                                     throw PlatformError("Cannot copy the link " + quoted(source) +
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

namespace {

void setFolderTime(const PosixFolder& folder, const struct stat& st) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(folder.fd(), times) != 0 && errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP) {
        fail("Cannot set the modification time of", folder.path(), errno);
    }
}

} // namespace

void PosixFileSystem::copyFolderTime(const std::string& source, const FolderHandle& handle) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
        fail("Cannot read", source, errno);
    }
    setFolderTime(posixFolder(handle), st);
}

void PosixFileSystem::keepFolderTime(const FolderHandle& source, const FolderHandle& handle) {
    const PosixFolder& from = posixFolder(source);
    struct stat st {};
    if (::fstat(from.fd(), &st) != 0) {
        fail("Cannot read", from.path(), errno);
    }
    setFolderTime(posixFolder(handle), st);
}

std::vector<FolderEntry> PosixFileSystem::listSource(const FolderHandle& handle) {
    const PosixFolder& folder = posixFolder(handle);
    const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail("Cannot list the folder", folder.path(), errno);
    }
    return listOpenFolder(fd, folder.path(), true);
}

// File systems that keep holes; elsewhere (FAT, exFAT, volumes served through FUSE) a sparse file takes its
// whole size.
bool PosixFileSystem::keepsHoles(const FolderHandle& handle) noexcept {
    constexpr long kXfsSuperMagic = 0x58465342;
    constexpr long kF2fsSuperMagic = static_cast<long>(0xF2F52010);
    try {
        struct statfs fs {};
        if (::fstatfs(posixFolder(handle).fd(), &fs) != 0) {
            return false;
        }
        const long type = static_cast<long>(fs.f_type);
        return type == EXT4_SUPER_MAGIC || type == kXfsSuperMagic || type == BTRFS_SUPER_MAGIC || type == TMPFS_MAGIC ||
               type == kF2fsSuperMagic;
    } catch (...) {
        return false;
    }
}

void PosixFileSystem::flushVolume(const FolderHandle& handle) {
    const PosixFolder& folder = posixFolder(handle);
    if (::syncfs(folder.fd()) != 0) {
        fail("Cannot write everything to the device holding", folder.path(), errno);
    }
}

} // namespace ossaline
