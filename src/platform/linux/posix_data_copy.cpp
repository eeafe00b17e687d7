// The data loop: copy_file_range while the kernel copies between the two volumes, pread and pwrite when it
// does not or when the bytes are hashed; sparse sources range by range, so their holes stay holes.

#include "platform/linux/posix_data_copy.h"

#include "platform/fat_limit.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace ossaline::posix {

namespace {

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

bool kernelCopyUnsupported(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
           error == ETXTBSY || error == EPERM;
}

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
                if (size_ > kChunkBytes) {
                    // Writeback follows the copy chunk by chunk, so reading the source and writing the target
                    // overlap and the flush that makes the file durable finds little left to write.
                    ::sync_file_range(out_, static_cast<off_t>(reported_), static_cast<off_t>(done - reported_),
                                      SYNC_FILE_RANGE_WRITE);
                }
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

} // namespace

char* copyBuffer() {
    thread_local const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    return buffer.get();
}

DataCopied copyData(int in, int out, const struct stat& st, const std::string& source, const std::string& destination,
                    const PosixFolder& folder, ContentHasher* hasher, const ByteProgress& progress) {
    DataCopy data(in, out, source, destination, static_cast<std::uint64_t>(st.st_size), folder, hasher);
    if (!data.run(st, progress)) {
        return DataCopied::Stopped;
    }
    return data.shrank() ? DataCopied::SourceShrank : DataCopied::Whole;
}

} // namespace ossaline::posix
