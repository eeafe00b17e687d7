/*
 * Hashes a file's bytes with XXH3-128 as they are added. The streaming state sits behind a
 * pointer, so the header never exposes xxhash.
 */
#include "platform/content_hasher.h"

#include <algorithm>

// XXH3-128: fast enough to hash everything a copy reads without slowing it. Windows builds compile it in.
#define XXH_STATIC_LINKING_ONLY
#ifdef _WIN32
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

namespace ossaline {

struct ContentHasher::State {
    XXH3_state_t xxh{};
};

ContentHasher::ContentHasher()
    : state_(std::make_unique<State>()) {
    reset();
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::reset() {
    XXH3_128bits_reset(&state_->xxh);
}

void ContentHasher::add(const void* data, std::size_t size) {
    XXH3_128bits_update(&state_->xxh, data, size);
}

void ContentHasher::addZeros(std::uint64_t count) {
    // A hole is hashed as real zeros fed from one static buffer: 150000 zeros go in as 65536,
    // 65536 and 18928.
    static const char zeros[64 * 1024] = {};
    while (count > 0) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof zeros));
        add(zeros, piece);
        count -= piece;
    }
}

ContentHash ContentHasher::digest() const {
    const XXH128_hash_t hash = XXH3_128bits_digest(&state_->xxh);
    // The low half comes first, then the high half.
    return {hash.low64, hash.high64};
}

} // namespace ossaline
