// The progress window's lines, as both views show them.

#include "app/progress_words.h"

#include <gtest/gtest.h>

namespace ossaline {
namespace {

// The count formatter prefixes # and the byte formatter appends B, so each expected line shows
// which kind of number went where.
const NumberWords kNumbers{[](std::uint64_t count) { return "#" + std::to_string(count); },
                           [](std::uint64_t bytes) { return std::to_string(bytes) + " B"; }};

// A run caught mid-copy: a third of the bytes and one of three files done, with a tab character in
// the current file name.
CopyProgress Copying() {
    CopyProgress progress;
    progress.bytesDone = 1000;
    progress.bytesTotal = 3000;
    progress.filesDone = 1;
    progress.filesTotal = 3;
    progress.currentFile = "/media/ann/CAM/a\tb.jpg";
    progress.run = {2, 4, 500, 2, "/media/ann/BACKUP/"};
    return progress;
}

TEST(ProgressWords, EachLineSaysWhatTheRunIsDoing) {
    CopyProgress progress = Copying();
    EXPECT_EQ(RunPositionText(progress, kNumbers), "Copy #2 of #4, 1500 B copied in this run");
    EXPECT_EQ(CountsText(progress, kNumbers), "#1 of #3 files, 1000 B of 3000 B");
    // The expected numbers fit 2 as the seconds elapsed: 1000 B / 2 = 500 B/s, and the 2000 B left
    // take 4 s. At 0.2 no speed is given.
    EXPECT_EQ(RateText(progress, 2, kNumbers), "Speed: 500 B/s, about 4 s left");
    EXPECT_EQ(RateText(progress, 0.2, kNumbers), std::nullopt) << "too early for a speed";
    EXPECT_EQ(ActivityText(progress, kNumbers), "'/media/ann/CAM/a'$'\\t''b.jpg'") << "a control character quoted";

    // While counting, the line shows the totals found so far in place of progress.
    progress.counting = true;
    EXPECT_EQ(CountsText(progress, kNumbers), "Counting: #3 files, 3000 B so far");

    progress = Copying();
    // With bytesDone equal to bytesTotal the rate is 3000 B / 2 = 1500 B/s, and no remaining time
    // is shown.
    progress.bytesDone = progress.bytesTotal;
    progress.flushing = true;
    EXPECT_EQ(RateText(progress, 2, kNumbers), "Speed: 1500 B/s") << "no time left to count down";
    // Flushing names the last part of the run's target path, or the drive in general when the
    // target is empty.
    EXPECT_EQ(ActivityText(progress, kNumbers), "Writing the rest to BACKUP\u2026");
    progress.run.target.clear();
    EXPECT_EQ(ActivityText(progress, kNumbers), "Writing the rest to the drive\u2026");

    // Verifying takes over the activity line even though flushing is still set.
    progress.verifying = true;
    progress.filesVerified = 7;
    progress.filesToVerify = 12;
    EXPECT_EQ(ActivityText(progress, kNumbers), "Verifying #7 of #12");
}

TEST(ProgressWords, DurationsInSecondsMinutesAndHours) {
    // 59.4 rounds to 59 s and 89 s to 1 min. 3599 s stays in minutes as 60 min, hours start at
    // 3600, and 7500 s is 2 h plus 300 s, shown as 5 min.
    const std::pair<double, const char*> cases[] = {{0, "0 s"},       {59.4, "59 s"},      {89, "1 min"},
                                                    {3599, "60 min"}, {3600, "1 h 0 min"}, {7500, "2 h 5 min"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(DurationText(seconds), text) << seconds;
    }
}

} // namespace
} // namespace ossaline
