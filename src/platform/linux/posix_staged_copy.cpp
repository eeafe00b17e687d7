// A copy staged without a name (or under a temporary name where the volume has no unnamed files): the source
// opened without following a link, its data copied (read again once when it changed meanwhile), its permissions
// and times set, read back on request, and given its name only after a flush of the volume.

#include "platform/fat_limit.h"
#include "platform/linux/posix_data_copy.h"
#include "platform/linux/posix_file_system.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ossaline {

using namespace posix;

namespace {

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

// Links an open file without a name into the folder as name. Returns 0 or the errno.
int linkUnnamed(int file, const PosixFolder& folder, const std::string& name) {
    // Linking by descriptor needs a right most users lack: once its refusal is seen and the other way works, the
    // refused call is not made again for every file.
    static std::atomic<bool> byDescriptorRefused = false;
    if (!byDescriptorRefused.load(std::memory_order_relaxed)) {
        if (::linkat(file, "", folder.fd(), name.c_str(), AT_EMPTY_PATH) == 0) {
            return 0;
        }
        if (errno != ENOENT && errno != EPERM) {
            return errno;
        }
    }
    // Without the right to link by descriptor, through its name in /proc.
    const std::string self = "/proc/self/fd/" + std::to_string(file);
    if (::linkat(AT_FDCWD, self.c_str(), folder.fd(), name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return errno;
    }
    byDescriptorRefused.store(true, std::memory_order_relaxed);
    return 0;
}

// A copy under its temporary name, or without a name at all (open, so it vanishes if never placed); the folder
// stays open until it is placed or dropped.
class PosixStagedCopy : public StagedCopy {
public:
    PosixStagedCopy(FolderHandle folder, std::string temporary, FileDescriptor unnamed, std::string name,
                    std::optional<ContentHash> hash)
        : handle_(std::move(folder))
        , folder_(posixFolder(handle_))
        , temporary_(std::move(temporary))
        , unnamed_(std::move(unnamed))
        , name_(std::move(name))
        , hash_(hash) {}
    ~PosixStagedCopy() override {
        if (!placed_ && !unnamed_.valid()) {
            ::unlinkat(folder_.fd(), temporary_.c_str(), 0);
        }
    }
    void place() override {
        if (unnamed_.valid()) {
            placeUnnamed();
        } else if (::renameat(folder_.fd(), temporary_.c_str(), folder_.fd(), name_.c_str()) != 0) {
            failRename(folder_.pathOf(name_), errno);
        }
        placed_ = true;
    }
    std::optional<ContentHash> sourceHash() const override { return hash_; }

    std::optional<ContentHash> readBack(const ByteProgress& progress) override {
        const std::string path = folder_.pathOf(name_);
        FileDescriptor named;
        if (!unnamed_.valid()) {
            named = FileDescriptor(::openat(folder_.fd(), temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!named.valid()) {
                fail("Cannot read back the copy", path, errno);
            }
        }
        const int in = unnamed_.valid() ? unnamed_.get() : named.get();
        // Durable, so its pages in memory are clean: dropped, the bytes read next come from the device.
        ::posix_fadvise(in, 0, 0, POSIX_FADV_DONTNEED);
        ContentHasher hasher;
        char* buffer = copyBuffer();
        std::uint64_t done = 0;
        std::uint64_t reported = 0;
        for (;;) {
            const ssize_t count = ::pread(in, buffer, kBufferBytes, static_cast<off_t>(done));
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
    // One directory entry made, where a temporary name costs a create and a rename. A name already there is
    // replaced the way a temporary file replaces it: linked under a temporary name, then renamed over it.
    void placeUnnamed() {
        const int error = linkUnnamed(unnamed_.get(), folder_, name_);
        if (error == EEXIST) {
            TemporaryGuard temporary(folder_, createUnique(folder_, [&](const std::string& candidate) {
                                         return linkUnnamed(unnamed_.get(), folder_, candidate);
                                     }));
            temporary.placeAs(name_);
        } else if (error != 0) {
            failRename(folder_.pathOf(name_), error);
        }
        unnamed_.reset();
    }

    FolderHandle handle_;
    const PosixFolder& folder_;
    std::string temporary_;
    FileDescriptor unnamed_;
    std::string name_;
    std::optional<ContentHash> hash_;
    bool placed_ = false;
};

// Copies waiting for their batch's flush keep their files open (and their folders): as many descriptors as the
// system allows are asked for once. False when that is too few for a file per waiting copy.
bool roomForOpenCopies() {
    constexpr rlim_t kEnough = 16384;
    static const bool enough = [] {
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return false;
        }
        if (limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                ::getrlimit(RLIMIT_NOFILE, &limit);
            }
        }
        return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kEnough;
    }();
    return enough;
}

// A new file without a name in the folder, readable for the read-back; invalid where the volume has none (FUSE,
// FAT) or makes one at a cost, or too few descriptors are allowed, and a temporary name serves.
FileDescriptor openUnnamed(const PosixFolder& folder, mode_t mode) {
    VolumeFacts& volume = folder.volume();
    if (!unnamedFilesPay(folder) || !roomForOpenCopies()) {
        return FileDescriptor();
    }
    folder.holdForWriting(); // as any writer here: a name already taken gets a temporary name on the way
    FileDescriptor out(::openat(folder.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (!out.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS)) {
        volume.noUnnamedFiles = true;
    }
    return out;
}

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
            throw PlatformError("Cannot copy " + Quoted(source) + ": it is a symbolic link, not a file");
        }
        fail("Cannot open", source, errno);
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        fail("Cannot read", source, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw PlatformError("Cannot copy " + Quoted(source) + ": not a regular file (special file skipped)");
    }
    if (static_cast<std::uint64_t>(st.st_size) >= kChunkBytes) {
        ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }

    // The owner is not kept, so neither are setuid and setgid: a stick's file never becomes another user's
    // program (cp drops them likewise).
    const mode_t mode = st.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    const mode_t createMode = mode & 0777;
    FileDescriptor out = openUnnamed(folder, createMode);
    const bool unnamed = out.valid();
    std::optional<TemporaryGuard> temporary;
    if (!unnamed) {
        temporary.emplace(folder, createUnique(folder, [&](const std::string& candidate) {
                              out = FileDescriptor(::openat(folder.fd(), candidate.c_str(),
                                                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                                            createMode));
                              return out.valid() ? 0 : errno;
                          }));
    }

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
        const DataCopied copied =
            copyData(in.get(), out.get(), st, source, destination, folder, hasher ? &*hasher : nullptr, progress);
        if (copied == DataCopied::Stopped) {
            return nullptr;
        }
        struct stat after {};
        if (!factsKnown(in.get(), after)) {
            fail("Cannot read", source, errno);
        }
        if (copied == DataCopied::Whole && sameVersion(st, after)) {
            break;
        }
        if (reading == 2) {
            throw PlatformError("Cannot copy " + Quoted(source) +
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
    // A large file starts going to the device now, so the flush that makes its batch durable finds little left
    // to do. A small one waits for that flush, which writes the batch's files together: a write started per
    // small file costs more than the file itself.
    if (static_cast<std::uint64_t>(st.st_size) >= kChunkBytes) {
        ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    const std::optional<ContentHash> hash = hasher ? std::optional(hasher->digest()) : std::nullopt;
    if (unnamed) {
        return std::make_unique<PosixStagedCopy>(handle, "", std::move(out), name, hash);
    }
    if (const int error = out.close()) {
        fail("Cannot write", destination, error);
    }
    return std::make_unique<PosixStagedCopy>(handle, temporary->release(), FileDescriptor(), name, hash);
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

void PosixFileSystem::flushVolume(const FolderHandle& handle) {
    const PosixFolder& folder = posixFolder(handle);
    if (::syncfs(folder.fd()) != 0) {
        fail("Cannot write everything to the device holding", folder.path(), errno);
    }
}

} // namespace ossaline
