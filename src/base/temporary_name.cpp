/*
 * Makes and recognises the names of copy temporaries. TemporaryName prints the low 32 random bits
 * and a hash of them as two 8-digit hex fields. IsTemporaryName parses the first field back and
 * rebuilds the whole name to compare, so a wrong mark fails.
 */
#include "base/temporary_name.h"

#include <cstdio>

namespace ossaline {

namespace {

std::uint32_t temporaryMark(std::uint32_t random) {
    std::uint32_t hash = 2166136261u; // FNV-1a over the random part's bytes and a salt of our own
    for (std::uint32_t value : {random, 0x05A1u}) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash = (hash ^ ((value >> shift) & 0xFFu)) * 16777619u;
        }
    }
    return hash;
}

} // namespace

std::string TemporaryName(std::uint64_t randomBits) {
    const auto random = static_cast<std::uint32_t>(randomBits);
    char name[40];
    // The 40-byte buffer holds the 31 characters of the name plus its terminator. %08lx writes
    // lower-case, zero-padded digits.
    std::snprintf(name, sizeof name, ".~ossaline-%08lx%08lx.tmp", static_cast<unsigned long>(random),
                  static_cast<unsigned long>(temporaryMark(random)));
    return name;
}

bool IsTemporaryName(const std::string& name) {
    const std::string prefix = ".~ossaline-";
    const std::string suffix = ".tmp";
    if (name.size() != prefix.size() + 16 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(prefix.size() + 16, suffix.size(), suffix) != 0) {
        return false;
    }
    std::uint32_t random = 0;
    for (std::size_t i = prefix.size(); i < prefix.size() + 8; ++i) {
        const char c = name[i];
        // Upper-case hex is refused because TemporaryName only ever writes lower case.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
        random = random * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return name == TemporaryName(random);
}

} // namespace ossaline
