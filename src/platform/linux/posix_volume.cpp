// What the POSIX file system learns about a destination's volume: FAT or not (4 GiB files, two-second
// times), whether it folds the case of names, whether it keeps holes, whether a file without a name is worth
// making there. Asked once per volume where a probe costs something.

#include "platform/linux/mountinfo.h"
#include "platform/linux/posix_file_system.h"
#include "platform/linux/posix_folder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <linux/magic.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace ossaline {

using namespace posix;

namespace {

// The volume's device as sysfs and the mount table name it: "major:minor".
std::string deviceNumberOf(int folderFd) {
    struct stat st {};
    if (::fstat(folderFd, &st) != 0) {
        return "";
    }
    return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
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
    const std::string device = fs.f_type == kFuseSuperMagic ? deviceNumberOf(folderFd) : "";
    if (device.empty()) {
        return false;
    }
    for (const MountEntry& mount : ReadMountInfo("/proc/self/mountinfo").value_or(std::vector<MountEntry>{})) {
        if (mount.deviceNumber() == device) {
            return mount.fsType.rfind("fuseblk", 0) == 0 && mount.source.rfind("/dev/", 0) == 0 &&
                   readBootSectorSaysFat(mount.source);
        }
    }
    return false;
}

// ext4 made without a journal (as some system disks are) pays in the kernel for each file without a name that is
// linked in: 100,000 small files took three times the system time of a create and a rename each. Its sysfs
// entry names no journal task then.
bool onExt4WithoutJournal(int folderFd) {
    struct statfs fs {};
    const std::string device =
        ::fstatfs(folderFd, &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC ? deviceNumberOf(folderFd) : "";
    if (device.empty()) {
        return false;
    }
    std::error_code error;
    const std::filesystem::path node = std::filesystem::read_symlink("/sys/dev/block/" + device, error);
    if (error) {
        return false;
    }
    std::ifstream task("/sys/fs/ext4/" + node.filename().string() + "/journal_task");
    std::string line;
    return std::getline(task, line) && line == "<none>";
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

} // namespace

namespace posix {

bool isFat(const PosixFolder& folder) {
    VolumeFacts& volume = folder.volume();
    std::call_once(volume.fatProbed, [&] { volume.fat = onFatVolume(folder.fd()); });
    return volume.fat;
}

bool unnamedFilesPay(const PosixFolder& folder) {
    VolumeFacts& volume = folder.volume();
    std::call_once(volume.unnamedProbed, [&] {
        if (onExt4WithoutJournal(folder.fd())) {
            volume.noUnnamedFiles = true;
        }
    });
    return !volume.noUnnamedFiles;
}

} // namespace posix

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

std::string PosixFileSystem::nameKey(const FolderHandle& handle, const std::string& name) {
    const PosixFolder& folder = posixFolder(handle);
    VolumeFacts& volume = folder.volume();
    std::call_once(volume.caseProbed, [&] { volume.foldsCase = probeFoldsCase(folder); });
    return volume.foldsCase ? CaseFoldedName(name) : name;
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

} // namespace ossaline
