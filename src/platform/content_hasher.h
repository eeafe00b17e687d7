#pragma once

// The hash of a file's bytes taken as they stream past: while the source is read into a copy, and while the
// copy is read back.

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ossaline {

class ContentHasher {
public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;

    // Starts again from no bytes (a source read a second time).
    void reset();
    // The next bytes of the file, in order.
    void add(const void* data, std::size_t size);
    // The next count bytes are zeros (a hole).
    void addZeros(std::uint64_t count);
    // The hash of the bytes added since the last reset.
    ContentHash digest() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace ossaline
