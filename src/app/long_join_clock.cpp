/*
 * The first copy after a box starts the clock; the next box reads whether longJoin_ passed, then
 * clears it.
 */
#include "app/long_join_clock.h"

namespace ossaline {

void LongJoinClock::copyStarting() {
    if (!started_) {
        started_ = std::chrono::steady_clock::now();
    }
}

bool LongJoinClock::boxShowing() {
    const auto started = started_;
    started_.reset();
    return started && std::chrono::steady_clock::now() - *started >= longJoin_;
}

} // namespace ossaline
