/*
 * Treats an empty path as not found before asking the file system.
 */
#include "platform/file_found.h"

namespace ossaline {

bool FileFound(FileSystem& files, const std::string& path) noexcept {
    if (path.empty()) {
        return false;
    }
    return files.fileFound(path);
}

} // namespace ossaline
