#pragma once

// When a box after a join is worth a user's attention: copying went on for the long-join time or more since
// the first copy after the last box. Each view decides how it asks for attention.

#include <chrono>
#include <optional>

namespace ossaline {

class LongJoinClock {
public:
    static constexpr std::chrono::milliseconds kLongJoin = std::chrono::seconds(5);

    explicit LongJoinClock(std::chrono::milliseconds longJoin = kLongJoin)
        : longJoin_(longJoin) {}

    // A copy starts; the first one since the last box starts the clock.
    void copyStarting();
    // A box is about to be shown: true when copying went on that long before it. The clock stops either way.
    bool boxShowing();

private:
    std::chrono::milliseconds longJoin_;
    std::optional<std::chrono::steady_clock::time_point> started_;
};

} // namespace ossaline
