#pragma once

#include "app/long_join_clock.h"

#include <windows.h>

#include <chrono>

namespace ossaline::win32 {

// Tells a user who is looking elsewhere that a long join has ended or waits for them: when a box follows a long
// join and none of the program's windows is in the foreground, the window's task bar button flashes until the
// window is brought forward.
class JoinEndAttention {
public:
    static constexpr std::chrono::milliseconds kLongJoin = LongJoinClock::kLongJoin;

    explicit JoinEndAttention(std::chrono::milliseconds longJoin = kLongJoin)
        : clock_(longJoin) {}

    // A copy starts; the first one since the last box starts the clock.
    void copyStarting() { clock_.copyStarting(); }
    // A box is about to be shown over window; true when the window asked for attention. The clock stops
    // either way.
    bool boxShowing(HWND window);

private:
    LongJoinClock clock_;
};

} // namespace ossaline::win32
