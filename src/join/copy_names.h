#pragma once

// Names going into a destination folder that its file system does not tell apart (case): the first in byte
// order stays, the same every time, and the others are listed. The plan and the transfer decide alike.

#include "join/source_scan.h"
#include "platform/platform.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ossaline {

// Names already in a destination folder by the target's name key, with their kinds (links not followed).
using ExistingNames = std::map<std::string, EntryKind>;
// The name that stays of each group the target does not tell apart, by the target's name key.
using FirstByKey = std::map<std::string, std::string>;
// Names with their source paths.
using Named = std::vector<std::pair<std::string, std::string>>;

// What one destination folder receives: the folders in children and the items of the folder they lie in (none at
// the source root, whose files are not copied), which is source. A file and a folder share the names there too.
Named NamesGoingInto(const SourceTree& tree, const std::vector<std::size_t>& children,
                     const std::vector<FolderEntry>& items, const std::string& source, PathFlavour flavour);

// The name that stays of each group of named the target cannot tell apart in folder.
FirstByKey Survivors(FileSystem& files, const FolderHandle& folder, const Named& named);

// The failure of a name that was not copied because kept stays in its place.
std::string ClashText(const std::string& source, const std::string& name, const std::string& kept,
                      const FolderHandle& folder);

} // namespace ossaline
