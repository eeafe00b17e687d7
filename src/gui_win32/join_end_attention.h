#pragma once

#include <windows.h>

#include <chrono>
#include <optional>

namespace ossaline::win32 {

// Tells a user who is looking elsewhere that a long join has ended or waits for them: when a box follows
// copying that went on for the long-join time or more and none of the program's windows is in the
// foreground, the window's task bar button flashes until the window is brought forward.
class JoinEndAttention {
public:
    static constexpr std::chrono::milliseconds kLongJoin = std::chrono::seconds(5);

    explicit JoinEndAttention(std::chrono::milliseconds longJoin = kLongJoin)
        : longJoin_(longJoin) {}

    // A copy starts; the first one since the last box starts the clock.
    void copyStarting();
    // A box is about to be shown over window; true when the window asked for attention. The clock stops
    // either way.
    bool boxShowing(HWND window);

private:
    std::chrono::milliseconds longJoin_;
    std::optional<std::chrono::steady_clock::time_point> started_;
};

} // namespace ossaline::win32
