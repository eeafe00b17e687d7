/*
 * Shows a join's progress on an output stream. ProgressText turns one CopyProgress into a line.
 * ProgressDisplay prints a caption once, limits how often updates are drawn, and either redraws
 * one line in place with '\r' or appends prefixed log lines, depending on its style. A copy runs
 * begin (or beginCount), then update as often as progress arrives, then end, which draws the last
 * unshown state and closes the line. makeRoomForMessage blanks an open line so other output can
 * start at column 0.
 */
#include "cli/progress_display.h"

#include "base/text.h"

#include <cstdio>

namespace ossaline::cli {

namespace {

constexpr const char* kPrefix = "ossaline-cli: ";

std::string durationText(double seconds) {
    // Rounds to the nearest second: 59.6 gives "1:00", and 3725 gives "1:02:05".
    const auto whole = static_cast<std::uint64_t>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / 3600),
                      static_cast<unsigned long long>(whole / 60 % 60), static_cast<unsigned long long>(whole % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                      static_cast<unsigned long long>(whole % 60));
    }
    return text;
}

} // namespace

std::string ProgressText(const CopyProgress& progress, std::chrono::steady_clock::duration elapsed) {
    // The run position is shown only when copyCount is positive, as in "copy 2/5: ".
    std::string text = progress.run.copyCount > 0 ? "copy " + std::to_string(progress.run.copyNumber) + "/" +
                                                        std::to_string(progress.run.copyCount) + ": "
                                                  : std::string();
    if (progress.counting) {
        // While counting, only the totals found so far are shown, with "file" singular for exactly
        // one.
        return text + "counting: " + std::to_string(progress.filesTotal) +
               (progress.filesTotal == 1 ? " file, " : " files, ") + SizeText(progress.bytesTotal, 1);
    }
    text += std::to_string(progress.filesDone) + "/" + std::to_string(progress.filesTotal) + " files, " +
            SizeText(progress.bytesDone, 1) + "/" + SizeText(progress.bytesTotal, 1);
    // Rate and time left appear only when RateOf yields a rate for this elapsed time.
    if (const auto rate = RateOf(progress, std::chrono::duration<double>(elapsed).count())) {
        text += ", " + SizeText(static_cast<std::uint64_t>(rate->bytesPerSecond), 1) + "/s, " +
                durationText(rate->secondsLeft) + " left";
    }
    if (progress.verifying) {
        text +=
            "; Verifying " + std::to_string(progress.filesVerified) + " of " + std::to_string(progress.filesToVerify);
    }
    return text;
}

void ProgressDisplay::begin(std::optional<std::string> caption) {
    copyStarted_.reset();
    lastShown_.reset();
    latest_.reset();
    caption_ = std::move(caption);
}

void ProgressDisplay::beginCount() {
    begin(std::nullopt);
    // A count that ends within one interval is never shown (on a terminal it would only flicker).
    lastShown_ = now_();
}

void ProgressDisplay::showCaption(const RunPosition& run) {
    // The caption is printed at most once per begin, at the first update or at end.
    if (!caption_) {
        return;
    }
    out_ << kPrefix;
    if (run.copyCount > 0) {
        out_ << "copy " << run.copyNumber << " of " << run.copyCount << ": ";
    } else {
        out_ << "copying ";
    }
    out_ << QuoteControlCharacters(*caption_) << '\n' << std::flush;
    caption_.reset();
}

void ProgressDisplay::update(const CopyProgress& progress) {
    if (style_ == ProgressStyle::None) {
        return;
    }
    showCaption(progress.run);
    const auto now = now_();
    // The copy's clock starts at its first update that is not counting, so counting time stays out
    // of the rate.
    if (!progress.counting && !copyStarted_) {
        copyStarted_ = now;
    }
    // The count's total is shown as it ends, however soon after the last line.
    if (latest_ && latest_->counting && !progress.counting && !latestShown_) {
        draw(*latest_);
        lastShown_ = now;
    }
    latest_ = progress;
    latestShown_ = false;
    const auto interval = style_ == ProgressStyle::RedrawnLine ? std::chrono::steady_clock::duration(kRedrawInterval)
                                                               : std::chrono::steady_clock::duration(kLogInterval);
    // Updates inside the interval are not drawn, but latest_ keeps them so that end or the count's
    // ending can still draw them.
    if (lastShown_ && now - *lastShown_ < interval) {
        return;
    }
    lastShown_ = now;
    draw(progress);
}

void ProgressDisplay::end() {
    if (style_ == ProgressStyle::None) {
        return;
    }
    showCaption({});
    // Draws the final state if throttling held it back.
    if (latest_ && !latestShown_) {
        draw(*latest_);
    }
    if (lineOpen_) {
        out_ << '\n' << std::flush;
        lineOpen_ = false;
        lineLength_ = 0;
    }
}

void ProgressDisplay::makeRoomForMessage() {
    if (lineOpen_) {
        // Spaces overwrite the old line, and the second '\r' returns to column 0 for the message.
        out_ << '\r' << std::string(lineLength_, ' ') << '\r';
        lineOpen_ = false;
        lineLength_ = 0;
    }
}

void ProgressDisplay::draw(const CopyProgress& progress) {
    const auto elapsed = copyStarted_ ? now_() - *copyStarted_ : std::chrono::steady_clock::duration::zero();
    const std::string text = ProgressText(progress, elapsed);
    latestShown_ = true;
    if (style_ == ProgressStyle::LogLines) {
        out_ << kPrefix << text << '\n' << std::flush;
        return;
    }
    // Blanks over what is left of a longer line before; no terminal control codes needed.
    const std::size_t padding = lineLength_ > text.size() ? lineLength_ - text.size() : 0;
    out_ << '\r' << text << std::string(padding, ' ') << std::flush;
    lineOpen_ = true;
    lineLength_ = text.size();
}

} // namespace ossaline::cli
