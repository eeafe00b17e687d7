#pragma once

// Temporary files of a copy are named ".~ossaline-" + 16 lower-case hex digits + ".tmp" (short and legal on
// FAT), in the destination's folder: 8 random digits, then 8 that a fixed hash derives from them. That mark
// tells this program's temporaries from a user's file of a similar name, which never carries it by chance.

#include <cstdint>
#include <string>

namespace ossaline {

// The temporary name with the given random part (its low 32 bits).
std::string TemporaryName(std::uint64_t randomBits);

// True only for a name TemporaryName makes: the exact pattern, mark included.
bool IsTemporaryName(const std::string& name);

} // namespace ossaline
