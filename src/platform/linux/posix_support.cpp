#include "platform/linux/posix_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ossaline::posix {

namespace {

FolderEntry entryOf(std::string name, const struct stat& st) {
    FolderEntry item{std::move(name), EntryKind::Special, 0, std::nullopt, {}};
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

bool factsKnown(int fd, struct stat& st) {
    struct statx facts {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS & ~STATX_ATIME, &facts) != 0) {
        return false;
    }
    st = {};
    st.st_dev = ::makedev(facts.stx_dev_major, facts.stx_dev_minor);
    st.st_ino = facts.stx_ino;
    st.st_mode = facts.stx_mode;
    st.st_nlink = facts.stx_nlink;
    st.st_uid = facts.stx_uid;
    st.st_gid = facts.stx_gid;
    st.st_rdev = ::makedev(facts.stx_rdev_major, facts.stx_rdev_minor);
    st.st_size = static_cast<off_t>(facts.stx_size);
    st.st_blksize = static_cast<blksize_t>(facts.stx_blksize);
    st.st_blocks = static_cast<blkcnt_t>(facts.stx_blocks);
    st.st_atim = {facts.stx_atime.tv_sec, facts.stx_atime.tv_nsec};
    st.st_mtim = {facts.stx_mtime.tv_sec, facts.stx_mtime.tv_nsec};
    st.st_ctim = {facts.stx_ctime.tv_sec, facts.stx_ctime.tv_nsec};
    return true;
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
    // The entries are read straight from the descriptor: a stream of the C library's would ask the folder's
    // facts again first, which a FUSE driver answers anew once a listing has touched the folder.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        fail("Cannot list the folder", path, errno);
    }
    std::vector<FolderEntry> entries;
    std::vector<FolderEntry> toAsk; // entries whose facts are asked of the file system
    std::vector<char> buffer(32768);
    for (;;) {
        const ssize_t count = ::getdents64(fd, buffer.data(), buffer.size());
        if (count < 0) {
            fail("Cannot list the folder", path, errno);
        }
        if (count == 0) {
            break;
        }
        for (ssize_t at = 0; at < count;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            at += entry->d_reclen;
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            const auto kind = kindOf(entry->d_type);
            FolderEntry listed{name, kind.value_or(EntryKind::Special), 0, std::nullopt, {}};
            listed.fileId = entry->d_ino;
            // A folder's entry holds its kind alone, which the listing gives.
            (kind && (!sizesAndTimes || *kind == EntryKind::Folder) ? entries : toAsk).push_back(std::move(listed));
        }
    }
    std::vector<FolderEntry> asked = withFacts(fd, path, std::move(toAsk));
    entries.insert(entries.end(), std::make_move_iterator(asked.begin()), std::make_move_iterator(asked.end()));
    return entries;
}

std::vector<FolderEntry> withFacts(int fd, const std::string& path, std::vector<FolderEntry> listed) {
    // In the order of their inodes, which is mostly the order they lie on the device: a cold folder's facts, and
    // then its files' data, are read in a few sweeps instead of at random. A FUSE driver's listing gives every
    // entry the same number; there the names decide, which reads an exFAT stick faster than the listing's order.
    std::sort(listed.begin(), listed.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return a.fileId != b.fileId ? a.fileId < b.fileId : a.name < b.name;
    });
    std::vector<FolderEntry> entries;
    entries.reserve(listed.size());
    for (FolderEntry& entry : listed) {
        if (entry.kind == EntryKind::Folder) {
            entries.push_back(std::move(entry));
            continue;
        }
        struct stat st {};
        if (::fstatat(fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT) {
                continue; // removed since it was listed
            }
            fail("Cannot read the entry", JoinPath(path, entry.name, PathFlavour::Posix), error);
        }
        entries.push_back(entryOf(std::move(entry.name), st));
    }
    return entries;
}

} // namespace ossaline::posix
