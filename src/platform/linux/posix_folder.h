#pragma once

// An open destination folder of the POSIX file system and the temporary names made in it: what the data
// copy, the links and the folder calls all work relative to.

#include "platform/linux/posix_support.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cerrno>
#include <sys/file.h>

namespace ossaline::posix {

// What is learnt once about the volume holding a destination and shared by all its open folders.
struct VolumeFacts {
    std::once_flag caseProbed;
    bool foldsCase = false;
    std::once_flag fatProbed;
    bool fat = false;
    // Source devices from which the kernel refused to copy onto this volume: not asked again for every file.
    std::mutex kernelCopyLock;
    std::vector<std::uint64_t> noKernelCopyFrom;
    // The volume refused a file without a name (O_TMPFILE), or makes one at a cost: copies are staged under
    // temporary names instead.
    std::once_flag unnamedProbed;
    std::atomic<bool> noUnnamedFiles = false;
};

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
    std::string pathOf(const std::string& name) const { return JoinPath(path_, name, PathFlavour::Posix); }
    // Held while the folder is listed through its descriptor, whose read position all listings share. (A
    // description of each listing's own would cost an open and a close, a round trip each to a FUSE driver.)
    std::mutex& listing() const { return listing_; }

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
    mutable std::mutex listing_;
};

const PosixFolder& posixFolder(const FolderHandle& folder);

void requirePlainName(const std::string& folder, const std::string& name);

// A random part per name, so two writers (two workers, two runs) never share a temporary file.
std::string newTemporaryName();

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

// Throws naming the destination a rename refused, saying so when FAT would refuse its name.
[[noreturn]] void failRename(const std::string& destination, int error);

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
    void placeAs(const std::string& name);

private:
    const PosixFolder& folder_;
    std::string name_;
    bool placed_ = false;
};

// The volume holding the folder is FAT, which limits files to 4 GiB and keeps times in two-second steps.
bool isFat(const PosixFolder& folder);

// A copy may wait for its flush as a file without a name here: the volume has them and links one in for less
// than a temporary name's create and rename cost.
bool unnamedFilesPay(const PosixFolder& folder);

} // namespace ossaline::posix
