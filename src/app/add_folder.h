#pragma once

// The folder browse dialog and the file listing.

#include "platform/platform.h"

#include <string>
#include <vector>

namespace ossaline {

// The folder chosen in the modal folder dialog, starting at initialFolder where it resolves; empty when
// the dialog was cancelled.
std::string BrowseForFolder(UserInterface& ui, const std::string& title, const std::string& initialFolder);

// Names of the files in the folder that match the wildcard pattern and can be opened; subfolders are
// neither listed nor entered.
std::vector<std::string> ListFiles(FileSystem& files, PathFlavour flavour, std::string folder,
                                   const std::string& pattern);

// True when the path names an existing regular file that the system can open.
bool IsExistingFile(FileSystem& files, const std::string& path);

} // namespace ossaline
