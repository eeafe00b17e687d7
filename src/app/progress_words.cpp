/*
 * Words the progress window's lines from a CopyProgress snapshot, leaving numbers and sizes to the
 * NumberWords the view passes in. The state flags choose the wording: counting switches the counts
 * line, flushing switches both the speed line and the file line, and verifying outranks flushing
 * on the file line.
 */
#include "app/progress_words.h"

#include "app/join_words.h"
#include "base/text.h"

#include <cstdio>

namespace ossaline {

std::string RunPositionText(const CopyProgress& progress, const NumberWords& numbers) {
    return "Copy " + numbers.count(progress.run.copyNumber) + " of " + numbers.count(progress.run.copyCount) + ", " +
           numbers.size(progress.runBytesDone()) + " copied in this run";
}

std::string CountsText(const CopyProgress& progress, const NumberWords& numbers) {
    if (progress.counting) {
        return "Counting: " + numbers.count(progress.filesTotal) + " files, " + numbers.size(progress.bytesTotal) +
               " so far";
    }
    return numbers.count(progress.filesDone) + " of " + numbers.count(progress.filesTotal) + " files, " +
           numbers.size(progress.bytesDone) + " of " + numbers.size(progress.bytesTotal);
}

std::optional<std::string> RateText(const CopyProgress& progress, double secondsCopying, const NumberWords& numbers) {
    if (progress.flushing) {
        // While flushing, the speed is the average over all the copying time; zero or negative
        // seconds give 0 rather than a division by zero.
        const double average = secondsCopying > 0 ? static_cast<double>(progress.bytesDone) / secondsCopying : 0;
        return "Speed: " + numbers.size(static_cast<std::uint64_t>(average)) + "/s";
    }
    const auto rate = RateOf(progress, secondsCopying);
    // Nothing from RateOf means it is too early to tell, and the caller leaves the old line
    // showing.
    if (!rate) {
        return std::nullopt;
    }
    return "Speed: " + numbers.size(static_cast<std::uint64_t>(rate->bytesPerSecond)) + "/s, about " +
           DurationText(rate->secondsLeft) + " left";
}

std::string ActivityText(const CopyProgress& progress, const NumberWords& numbers) {
    if (progress.verifying) {
        return "Verifying " + numbers.count(progress.filesVerified) + " of " + numbers.count(progress.filesToVerify);
    }
    if (progress.flushing) {
        // An empty target falls back to "the drive" instead of a drive name.
        return "Writing the rest to " + (progress.run.target.empty() ? "the drive" : DriveName(progress.run.target)) +
               "\u2026";
    }
    return QuoteControlCharacters(progress.currentFile);
}

std::string DurationText(double seconds) {
    char text[32];
    // Below an hour the figure is rounded, so 59.6 seconds reads "60 s" and 150 seconds reads "3
    // min" (2.5 + 0.5 = 3). From an hour on, both parts are cut, not rounded: 7500 s gives 2 h,
    // and 125 % 60 gives 5 min.
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%d s", static_cast<int>(seconds + 0.5));
    } else if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%d min", static_cast<int>(seconds / 60 + 0.5));
    } else {
        std::snprintf(text, sizeof text, "%d h %d min", static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds / 60) % 60);
    }
    return text;
}

} // namespace ossaline
