#pragma once

#include "platform/platform.h"

#include <string>

namespace ossaline {

// True when the last-modified time of the path can be read; every failure is false.
bool FileFound(FileSystem& files, const std::string& path) noexcept;

} // namespace ossaline
