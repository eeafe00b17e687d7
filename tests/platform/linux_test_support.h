/*
 * Gives the Linux tests capitalised names for the shared temporary-folder and file-writing
 * helpers. MakeLink creates the link's parent folders first, so a symlink can be placed in a
 * folder that does not exist yet.
 */
#pragma once

// Small helpers shared by the Linux platform tests.

#include "support/temporary_folder.h"

#include <filesystem>
#include <string>

namespace ossaline::testing {

using TempFolder = TemporaryFolder;

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, text);
}

inline void MakeLink(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);
}

} // namespace ossaline::testing
