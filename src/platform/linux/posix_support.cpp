#include "platform/linux/posix_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace ossaline::posix {

namespace {

FolderEntry entryOf(const std::string& name, const struct stat& st) {
    FolderEntry item{name, EntryKind::Special, 0, std::nullopt, {}};
    if (S_ISREG(st.st_mode)) {
        item.kind = EntryKind::File;
        item.size = static_cast<std::uint64_t>(st.st_size);
        item.modified = modificationTime(st);
        if (st.st_nlink > 1) {
            item.sharedFile = identityOf(st);
        }
        if (const auto allocated = static_cast<std::uint64_t>(st.st_blocks) * 512; allocated < item.size) {
            item.allocated = allocated;
        }
    } else if (S_ISDIR(st.st_mode)) {
        item.kind = EntryKind::Folder;
    } else if (S_ISLNK(st.st_mode)) {
        item.kind = EntryKind::Symlink;
    }
    return item;
}

// The kind a listing gives, where it gives one.
std::optional<EntryKind> kindOf(unsigned char type) {
    switch (type) {
    case DT_REG:
        return EntryKind::File;
    case DT_DIR:
        return EntryKind::Folder;
    case DT_LNK:
        return EntryKind::Symlink;
    case DT_UNKNOWN:
        return std::nullopt;
    default:
        return EntryKind::Special;
    }
}

} // namespace

FileTime modificationTime(const struct stat& st) {
    return {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

std::string errnoText(int error) {
    char buffer[256];
    // GNU strerror_r: returns the text, not always in buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

void fail(const std::string& action, const std::string& path, int error) {
    throw PlatformError(action + " " + Quoted(path) + ": " + errnoText(error));
}

std::pair<std::string, std::string> splitFolderAndName(const std::string& path) {
    const std::string clean = WithoutTrailingSeparators(path, PathFlavour::Posix);
    const auto slash = clean.find_last_of('/');
    if (slash == std::string::npos) {
        return {".", clean};
    }
    return {slash == 0 ? "/" : clean.substr(0, slash), clean.substr(slash + 1)};
}

std::vector<FolderEntry> listOpenFolder(int fd, const std::string& path, bool sizesAndTimes) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        fail("Cannot list the folder", path, error);
    }
    std::vector<FolderEntry> entries;
    std::vector<std::pair<ino_t, std::string>> toAsk; // names whose facts are asked of the file system
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (const auto kind = kindOf(entry->d_type); kind && !sizesAndTimes) {
            entries.push_back({name, *kind, 0, std::nullopt, {}});
        } else {
            toAsk.emplace_back(entry->d_ino, name);
        }
        errno = 0;
    }
    if (const int error = errno; error != 0) {
        ::closedir(dir);
        fail("Cannot list the folder", path, error);
    }
    // In the order of their inodes, which is mostly the order they lie on the device: a cold folder's facts, and
    // then its files' data, are read in a few sweeps instead of at random.
    std::sort(toAsk.begin(), toAsk.end());
    for (const auto& [inode, name] : toAsk) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT) {
                continue; // removed while listing
            }
            ::closedir(dir);
            fail("Cannot read the entry", JoinPath(path, name, PathFlavour::Posix), error);
        }
        entries.push_back(entryOf(name, st));
    }
    ::closedir(dir);
    return entries;
}

} // namespace ossaline::posix
