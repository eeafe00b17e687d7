#pragma once

#include "base/failure.h"
#include "base/text.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace ossaline {

// Largest file FAT12/16/32 can hold: 4 GiB minus one byte.
inline constexpr std::uint64_t kFatMaxFileSize = 0xFFFFFFFFull;

// Why a file over kFatMaxFileSize is not copied onto FAT.
inline PlatformError TooLargeForFat(const std::string& source, std::uint64_t size) {
    char gib[32];
    std::snprintf(gib, sizeof gib, "%.1f GiB", static_cast<double>(size) / (1024.0 * 1024.0 * 1024.0));
    return PlatformError(Quoted(source) + " (" + gib +
                         ") is larger than the 4 GiB a FAT file system can hold; it was not copied");
}

} // namespace ossaline
