#pragma once

// The lines of the progress window, the same in every view; the view words the numbers and sizes in the
// user's own form and only places the lines.

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ossaline {

struct NumberWords {
    std::function<std::string(std::uint64_t)> count; // "1,234"
    std::function<std::string(std::uint64_t)> size;  // "1.5 MB"
};

inline constexpr const char* kSpeedMeasuring = "Speed: measuring...";
inline constexpr const char* kCancelText = "Cancel";
inline constexpr const char* kCancellingText = "Cancelling...";
// Escape asks this first, with the two answers below.
inline constexpr const char* kStopQuestion = "Stop joining?\nWhat is complete stays; no partial file is left behind.";
inline constexpr const char* kStopAnswer = "Stop Joining";
inline constexpr const char* kGoOnAnswer = "Go On";

// "Copy 2 of 4, 4.5 KB copied in this run": the whole run's place, shown when it has more than one copy.
std::string RunPositionText(const CopyProgress& progress, const NumberWords& numbers);
// "Counting: 12 files, 3.0 MB so far" while the totals grow, else "3 of 12 files, 1.0 MB of 3.0 MB".
std::string CountsText(const CopyProgress& progress, const NumberWords& numbers);
// "Speed: 1.5 MB/s, about 3 min left", from the seconds since the counting ended; while the drive takes in the
// rest, the average speed alone: nothing is left to count down. Nothing while it is too early to tell (the
// line stays as it was).
std::optional<std::string> RateText(const CopyProgress& progress, double secondsCopying, const NumberWords& numbers);
// The file line: the file being copied, or what the run does meanwhile: "Verifying 3 of 12" while the copies
// are read back, "Writing the rest to BACKUP…" while the drive takes in the rest.
std::string ActivityText(const CopyProgress& progress, const NumberWords& numbers);
// "40 s", "3 min", "2 h 5 min".
std::string DurationText(double seconds);

} // namespace ossaline
