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
// on the way and never making the root itself; with create, missing folders below the root are made. Empty
// steps and "." are passed over. Throws PlatformError naming the folder and why (a link or a file on the way,
// a folder text CheckFolderText refuses, the drive gone).
FolderHandle OpenDestination(FileSystem& files, PathFlavour flavour, const std::string& targetRoot,
                             const std::string& folderText, bool create);

// The destination as it stands now, nothing made: null when one of its folders is missing (OpenDestination
// with create would make it). Throws like OpenDestination when something else is in the way.
FolderHandle FindDestination(FileSystem& files, PathFlavour flavour, const std::string& targetRoot,
                             const std::string& folderText);

} // namespace ossaline
