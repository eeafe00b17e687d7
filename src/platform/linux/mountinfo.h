#pragma once

// Our own reader of /proc/self/mountinfo (see proc(5)): one mount per line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ossaline {

struct MountEntry {
    int id = 0;
    int parentId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;       // the part of the file system that is mounted; "/" for the whole volume
    std::string mountPoint; // unescaped
    std::string fsType;     // "ext4", "fuseblk", "nfs4", ...
    std::string source;     // "/dev/sdb1", "server:/export", "none", ...
    std::string superOptions;

    std::string deviceNumber() const { return std::to_string(major) + ":" + std::to_string(minor); }
};

// Undoes the kernel's octal escapes (\040 blank, \011 tab, \012 newline, \134 backslash); any other
// backslash stays as it is.
std::string UnescapeMountField(std::string_view field);

// Parses the whole table in file order. A line that cannot be parsed is skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// Reads and parses the table; nullopt when the file cannot be read.
std::optional<std::vector<MountEntry>> ReadMountInfo(const std::string& path);

} // namespace ossaline
