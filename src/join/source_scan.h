#pragma once

// The scan of a source: the totals for progress and the room test, and a fixed picture of the source, so
// folders a copy creates inside the source (when the destination lies in it) are never copied again. It runs on
// one thread alone, before any worker starts.

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ossaline {

class CopySupervisor;
class LinkGroups;

struct ScannedFolder {
    std::string name;
    std::string source;
    std::optional<FolderIdentity> identity;
    std::vector<FolderEntry> items; // everything but folders
    std::vector<bool> unchanged;    // by item: already in place at the destination (the quick check)
    std::vector<std::size_t> children;
    std::uint64_t bytes = 0; // of the items directly in this folder
    bool entered = false;
};

struct SourceTree {
    FolderHandle root;
    std::vector<ScannedFolder> folders;
    std::vector<std::size_t> tops; // the folders directly in the source root
};

// Scans every folder directly in sourceRoot (never its files, nor the file system's housekeeping), counting the
// names of each hard-linked file into links and the totals into the copy's progress. What cannot be read is
// listed.
SourceTree ScanSource(CopySupervisor& copy, LinkGroups& links, const std::string& sourceRoot);

} // namespace ossaline
