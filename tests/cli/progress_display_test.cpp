/*
 * Tests the command-line progress output: a ProgressDisplay and a TerminalUserInterface each write
 * to a captured ostringstream in a chosen ProgressStyle and read time from an injected lambda. The
 * tests move that time point forward by hand, so how often lines are redrawn or logged is checked
 * without sleeping. ProgressText is checked on its own for when speed, time left and verification
 * figures appear.
 */
#include "cli/progress_display.h"
#include "cli/terminal_user_interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace ossaline {
namespace {

using namespace std::chrono_literals;
using cli::ProgressStyle;

// A copy of 10,000 files of 4 KiB reported once per file, one millisecond apart: ten seconds.
class ProgressOfManyFiles : public ::testing::Test {
protected:
    // Feeds one counting update, then one update per file with the clock 1 ms later each time, and
    // returns all that was written. The total is 10000 × 4096 = 40,960,000 bytes, shown as 39.1
    // MiB.
    std::string run(ProgressStyle style) {
        std::ostringstream err;
        // The clock lambda captures this, so each update sees the member now as the loop has
        // advanced it.
        cli::ProgressDisplay display(err, style, [this] { return now; });
        display.begin("/media/u/STICK/ -> /media/u/DISK/");
        CopyProgress progress;
        progress.counting = true;
        progress.filesTotal = kFiles;
        progress.bytesTotal = kFiles * 4096;
        display.update(progress);
        progress.counting = false;
        for (std::uint64_t file = 1; file <= kFiles; ++file) {
            now += 1ms;
            progress.filesDone = file;
            progress.bytesDone = file * 4096;
            display.update(progress);
        }
        display.end();
        return err.str();
    }

    static constexpr std::uint64_t kFiles = 10000;
    std::chrono::steady_clock::time_point now;
};

TEST_F(ProgressOfManyFiles, ATerminalGetsOneLineRedrawnAtMostFiveTimesASecond) {
    const std::string out = run(ProgressStyle::RedrawnLine);
    // A redrawn line uses '\r' to return to its start, so only the caption and the final line end
    // in a newline.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out; // the caption, then the finished line
    // Ten seconds at no more than five redraws a second gives at most 50 redraws, plus two.
    EXPECT_LE(std::count(out.begin(), out.end(), '\r'), 10 * 5 + 2);
    EXPECT_LT(out.size(), 4096u);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "ossaline-cli: copying /media/u/STICK/ -> /media/u/DISK/\n");
    // The last figures stay, with the speed and no time left.
    const std::string last = out.substr(out.rfind('\r') + 1);
    // Speed is 40,960,000 bytes over 10 s, which is 4,096,000 B/s, shown as 3.9 MiB/s. Nothing is
    // left, so the time left is 0:00.
    EXPECT_EQ(last, "10000/10000 files, 39.1 MiB/39.1 MiB, 3.9 MiB/s, 0:00 left\n");
}

TEST_F(ProgressOfManyFiles, ALogGetsAPlainLineEveryFewSecondsAndNothingWithoutAStyle) {
    const std::string out = run(ProgressStyle::LogLines);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    // The caption, the counting at 0 s, then 5 s and 10 s (the last figures).
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
    EXPECT_NE(out.find("ossaline-cli: counting: 10000 files, 39.1 MiB\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ossaline-cli: 10000/10000 files"), std::string::npos) << out;

    EXPECT_EQ(run(ProgressStyle::None), "");
}

// A dry run's count: shown once it has lasted an interval, and on a terminal cleared when it ends, so that the
// verdict printed next stands alone.
TEST(ProgressOfACount, ShownOnceItLastsAndClearedFromATerminalAfter) {
    for (const ProgressStyle style : {ProgressStyle::RedrawnLine, ProgressStyle::LogLines}) {
        SCOPED_TRACE(style == ProgressStyle::RedrawnLine ? "terminal" : "log");
        std::chrono::steady_clock::time_point now;
        std::ostringstream err;
        // The third argument, the interruption check, is left empty here.
        cli::TerminalUserInterface ui(err, style, {}, [&] { return now; });
        ui.showCount([&](const CopyProgressCallback& progress) {
            CopyProgress count;
            count.counting = true;
            count.filesTotal = 1;
            EXPECT_TRUE(progress(count));
        });
        // No time passed during this count, so nothing is printed in either style.
        EXPECT_EQ(err.str(), "") << "a count that ended at once";

        ui.showCount([&](const CopyProgressCallback& progress) {
            CopyProgress count;
            count.counting = true;
            // Seven updates one second apart. The log prints once, at 5 s with 5000 files. The
            // terminal redraws the line from the first second on.
            for (count.filesTotal = 1000; count.filesTotal <= 7000; count.filesTotal += 1000) {
                now += 1s;
                EXPECT_TRUE(progress(count));
            }
        });
        if (style == ProgressStyle::LogLines) {
            EXPECT_EQ(err.str(), "ossaline-cli: counting: 5000 files, 0 B\n");
        } else {
            const std::string shown = err.str();
            EXPECT_EQ(shown.substr(0, shown.find('\r', 1)), "\rcounting: 1000 files, 0 B");
            const std::string last = "counting: 7000 files, 0 B";
            // The tail is the last count and the same number of blanks, each preceded by '\r',
            // then a final '\r': 2 × length + 3 characters.
            EXPECT_EQ(shown.substr(shown.size() - 2 * last.size() - 3),
                      "\r" + last + "\r" + std::string(last.size(), ' ') + "\r")
                << "the last count, then the line cleared";
            EXPECT_EQ(shown.find('\n'), std::string::npos);
        }
    }
}

TEST(ProgressText, SpeedAndTimeLeftOnceTheyMeanSomething) {
    CopyProgress progress;
    progress.filesDone = 3;
    progress.filesTotal = 12;
    // 10 << 20 bytes is exactly 10 MiB.
    progress.bytesDone = 10 << 20;
    progress.bytesTotal = 40 << 20;
    // 10 MiB in 2 s is 5 MiB/s. The remaining 30 MiB at that speed takes 6 s, shown as 0:06.
    EXPECT_EQ(cli::ProgressText(progress, 2s), "3/12 files, 10.0 MiB/40.0 MiB, 5.0 MiB/s, 0:06 left");
    // After only 100 ms the speed and time left are left out.
    EXPECT_EQ(cli::ProgressText(progress, 100ms), "3/12 files, 10.0 MiB/40.0 MiB");
    progress.bytesTotal = 40ULL << 30;
    // (40 GiB − 10 MiB) / 5 MiB/s = 8190 s, which is 2 h 16 min 30 s.
    EXPECT_EQ(cli::ProgressText(progress, 2s), "3/12 files, 10.0 MiB/40.0 GiB, 5.0 MiB/s, 2:16:30 left");
    progress.bytesDone = 0;
    // With no bytes done there is no speed to show.
    EXPECT_EQ(cli::ProgressText(progress, 2s), "3/12 files, 0 B/40.0 GiB");
    // While copies are read back, how far that is.
    progress.filesVerified = 2;
    progress.filesToVerify = 12;
    // The verification counters appear only once verifying is set.
    EXPECT_EQ(cli::ProgressText(progress, 2s), "3/12 files, 0 B/40.0 GiB");
    progress.verifying = true;
    EXPECT_EQ(cli::ProgressText(progress, 2s), "3/12 files, 0 B/40.0 GiB; Verifying 2 of 12");
}

TEST(ProgressDisplay, AMessageClearsTheLineBeingRedrawn) {
    std::ostringstream err;
    cli::TerminalUserInterface ui(err, ProgressStyle::RedrawnLine, {},
                                  [] { return std::chrono::steady_clock::time_point(); });
    ui.runWithProgress("A -> B", [&](const CopyProgressCallback& progress) {
        CopyProgress figures;
        figures.filesDone = 1;
        figures.filesTotal = 2;
        progress(figures);
        ui.showMessage("Ossaline", "Drive gone", MessageIcon::Warning);
    });
    // The line is cleared with 18 blanks, the length of "1/2 files, 0 B/0 B", before the warning
    // is printed on its own line.
    EXPECT_EQ(err.str(), "ossaline-cli: copying A -> B\n"
                         "\r1/2 files, 0 B/0 B"
                         "\r                  \r"
                         "ossaline-cli: warning: Drive gone\n");
}

TEST(ProgressDisplay, CtrlCAnswersTheCopyToStop) {
    std::ostringstream err;
    bool interrupted = false;
    // Once the interruption check returns true, the progress callback answers false, which asks
    // the copy to stop. The None style writes nothing, not even the caption.
    cli::TerminalUserInterface ui(err, ProgressStyle::None, [&] { return interrupted; });
    std::vector<bool> answers;
    ui.runWithProgress("A -> B", [&](const CopyProgressCallback& progress) {
        answers.push_back(progress({}));
        interrupted = true;
        answers.push_back(progress({}));
    });
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_EQ(err.str(), "");
}

} // namespace
} // namespace ossaline
