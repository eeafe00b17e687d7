#pragma once

// The destination of a copy onto a target drive: the folder text below the drive's root, confined to it.

#include "platform/platform.h"

#include <string>

namespace ossaline {

enum class FolderTextFault {
    None,
    LeadsOutside,     // a ".." step, or (on Windows) another drive named in it
    ControlCharacter, // would end up in a folder name and break the history log into made-up lines
};

FolderTextFault CheckFolderText(const std::string& folderText, PathFlavour flavour);

// Why a folder text with fault (not None) is refused on the drive at targetRoot, as the user reads it.
std::string FolderTextRefusal(FolderTextFault fault, const std::string& folderText, const std::string& targetRoot);

// Opens targetRoot + folderText one folder at a time from the drive's root, never following a symbolic link
// on the way. With create the destination folder itself is made when missing; nothing above it is ever made
// (neither the root nor a missing parent). Empty steps and "." are passed over. Throws PlatformError naming
// the folder and why (a link or a file on the way, a missing parent, a folder text CheckFolderText refuses,
// the drive gone).
FolderHandle OpenDestination(FileSystem& files, PathFlavour flavour, const std::string& targetRoot,
                             const std::string& folderText, bool create);

// The destination as it stands now, nothing made.
struct FoundDestination {
    FolderHandle folder; // null when the destination folder is missing: OpenDestination with create makes it
    FolderHandle parent; // the folder it would be made in (the folder itself when it exists)
};

// Throws where OpenDestination with create would.
FoundDestination FindDestination(FileSystem& files, PathFlavour flavour, const std::string& targetRoot,
                                 const std::string& folderText);

} // namespace ossaline
