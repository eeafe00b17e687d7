#pragma once

// Small helpers shared by the POSIX file system's files: file descriptors, errors, paths, listings.

#include "base/paths.h"
#include "base/text.h"
#include "platform/platform.h"

#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ossaline::posix {

// The file system type statfs reports for every volume served through FUSE.
inline constexpr long kFuseSuperMagic = 0x65735546;

inline FolderIdentity identityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept
        : fd_(other.fd_) {
        other.fd_ = -1;
    }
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

std::string errnoText(int error);
// Throws PlatformError: action, the quoted path, the system's reason.
[[noreturn]] void fail(const std::string& action, const std::string& path, int error);
std::pair<std::string, std::string> splitFolderAndName(const std::string& path);
// Lists the folder open as fd from its start (the descriptor stays open; one listing of it at a time); path
// names it in messages. Links are not followed. With sizesAndTimes false, the kinds come from the listing itself
// where the file system gives them (no call per entry).
std::vector<FolderEntry> listOpenFolder(int fd, const std::string& path, bool sizesAndTimes);
// Entries listed of the folder open as fd, with the sizes and times of all but its folders asked anew; names gone
// since are dropped.
std::vector<FolderEntry> withFacts(int fd, const std::string& path, std::vector<FolderEntry> listed);
FileTime modificationTime(const struct stat& st);
// fstat, but asking for every fact except the access time, which reading or listing the file touches: a FUSE
// driver is then not asked again for the rest while they are still fresh. The access time given is the last
// one known. False with errno set on failure.
bool factsKnown(int fd, struct stat& st);

} // namespace ossaline::posix
