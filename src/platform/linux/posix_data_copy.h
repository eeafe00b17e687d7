#pragma once

// The data loop of the POSIX file system: one file's bytes from an open source to an open copy, in the
// kernel where it can, through the program where the bytes are hashed, holes kept.

#include "platform/content_hasher.h"
#include "platform/linux/posix_folder.h"

#include <cstddef>
#include <string>

#include <sys/stat.h>

namespace ossaline::posix {

// Progress is reported, and a cancel noticed, at least this often within one file.
inline constexpr std::size_t kChunkBytes = 4u << 20;
inline constexpr std::size_t kBufferBytes = 1u << 20;

// One buffer of kBufferBytes per copying thread, made once and never cleared: what is read overwrites it.
char* copyBuffer();

enum class DataCopied { Whole, Stopped, SourceShrank };

// Copies the data of the open source in (described by st) to the same offsets of out, keeping holes where
// it has them. With a hasher, every byte passes through the program and is hashed in file order, holes as
// zeros. SourceShrank: the source ended before its size, so it changed while it was read. Stopped: progress
// asked to stop. Throws PlatformError naming source or destination.
DataCopied copyData(int in, int out, const struct stat& st, const std::string& source, const std::string& destination,
                    const PosixFolder& folder, ContentHasher* hasher, const ByteProgress& progress);

} // namespace ossaline::posix
