#pragma once

// How ossaline-cli shows a copy's progress on standard error: one line redrawn in place on a terminal,
// plain lines now and then for a log, or nothing.

#include "platform/platform.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace ossaline::cli {

enum class ProgressStyle { None, RedrawnLine, LogLines };

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// The figures one progress line shows; speed and time left are worked out from them.
std::string ProgressText(const CopyProgress& progress, std::chrono::steady_clock::duration elapsed);

class ProgressDisplay {
public:
    ProgressDisplay(std::ostream& out, ProgressStyle style, SteadyClock now)
        : out_(out)
        , style_(style)
        , now_(std::move(now)) {}

    // A copy starts: its caption (if any) will stand on a line of its own, with the copy's place in the run.
    void begin(std::optional<std::string> caption);
    // Shown at most every redraw interval on a terminal, every log interval in a log.
    void update(const CopyProgress& progress);
    // The copy ended: its last figures stay on the screen.
    void end();
    // A count shown alone, with no caption (a dry run's), from one interval on: its figures stand on the line until
    // makeRoomForMessage.
    void beginCount();
    // Clears a line being redrawn, so that a message can be written in its place.
    void makeRoomForMessage();

    static constexpr std::chrono::milliseconds kRedrawInterval{200};
    static constexpr std::chrono::seconds kLogInterval{5};

private:
    void draw(const CopyProgress& progress);
    void showCaption(const RunPosition& run);

    std::ostream& out_;
    ProgressStyle style_;
    SteadyClock now_;
    std::optional<std::string> caption_;                               // not shown yet
    std::optional<std::chrono::steady_clock::time_point> copyStarted_; // when the counting ended
    std::optional<std::chrono::steady_clock::time_point> lastShown_;
    std::optional<CopyProgress> latest_; // the figures to show at the end of the copy
    bool latestShown_ = false;
    bool lineOpen_ = false; // a redrawn line stands without its newline
    std::size_t lineLength_ = 0;
};

} // namespace ossaline::cli
