/*
 * Checks how a join report gathers a run's copies and puts them into words. ReportedRun numbers
 * each copy from one and keeps a RunPaths for each destination string. Before adding a copy's
 * written and placed paths, it asks which earlier copy holds each placed path, then hands the
 * record to JoinReport::add. replacedLines flattens forEachReplaced into strings, so whole lists
 * can be compared in order, while JoinReportText is checked by substrings.
 */
#include "join/join_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ossaline {
namespace {

using ::testing::HasSubstr;

// Sorted, so the same set of paths gives the same list whatever order the test names them in.
std::vector<PathDigest> digestsOf(const std::vector<std::string>& paths) {
    std::vector<PathDigest> digests;
    for (const std::string& path : paths) {
        digests.push_back(DigestOfPath(path));
    }
    std::sort(digests.begin(), digests.end());
    return digests;
}

// The copies of a run as the run hands them to the report: numbered in order, each told by the engine which
// of its files an earlier copy onto the same destination had put there (the run's bookkeeping of what each
// copy wrote and placed, by destination).
class ReportedRun {
public:
    explicit ReportedRun(JoinReport& report)
        : report_(report) {}

    // Placed files count as filesCopied, and the report's copied figure takes the unchanged ones
    // off: placing two with two unchanged reports 0 copied. The destination's first three
    // characters stand as the target, so E:\Backup gives E:\.
    void copy(const std::string& source, const std::string& destination, const std::vector<std::string>& written,
              const std::vector<std::string>& placed, std::uint64_t unchanged = 0) {
        CopyRecord record = recordOf(source, destination.substr(0, 3), destination, CopyState::Completed);
        RunPaths& paths = paths_[destination];
        record.copy.written = digestsOf(written);
        record.copy.placed = digestsOf(placed);
        record.copy.filesCopied = placed.size();
        record.copy.filesUnchanged = unchanged;
        for (const std::string& path : placed) {
            // Each placed path is looked up before this copy is added below, so a copy is never
            // found over itself; kNone means no earlier copy onto this destination holds the path.
            if (const std::uint32_t earlier = paths.holder(path); earlier != RunPaths::kNone) {
                record.copy.placedOverEarlier.push_back({path, earlier});
            }
        }
        paths.add(static_cast<std::uint32_t>(record.number), record.copy.written, record.copy.placed);
        report_.add(record);
    }

    CopyRecord recordOf(const std::string& source, const std::string& target, const std::string& destination,
                        CopyState state, CopyVerdict verdict = CopyVerdict::WillCopy) {
        CopyRecord record;
        // Pre-incremented, so copies are numbered from 1 in the order recordOf is called, refused
        // ones included.
        record.number = ++number_;
        record.judgement.source = source;
        record.judgement.target = target;
        record.judgement.destination = destination;
        record.judgement.verdict = verdict;
        record.state = state;
        return record;
    }

private:
    JoinReport& report_;
    std::size_t number_ = 0;
    std::map<std::string, RunPaths> paths_;
};

// A line is destination|path|kept|sources, with a comma after each source, so an exact comparison
// pins the order of the entries and of the replaced sources.
std::vector<std::string> replacedLines(const JoinReport& report) {
    std::vector<std::string> lines;
    report.forEachReplaced([&](const JoinReport::Replaced& replaced) {
        std::string line = replaced.destination + "|" + replaced.path + "|" + replaced.kept + "|";
        for (const std::string& source : replaced.replaced) {
            line += source + ",";
        }
        lines.push_back(line);
    });
    return lines;
}

// Three sticks onto one target and one onto another: each path that more than one source provided is
// listed once per destination, with the last source whose file arrived and those it replaced; a source
// whose copy of the path failed replaced nothing. Joined again, every file found in place, the report says
// the same of the paths.
TEST(JoinReport, ListsEachPathMoreThanOneSourceProvidedWithTheSourceKept) {
    JoinReport report(PathFlavour::Windows);
    ReportedRun run(report);
    const std::string backup = "E:\\Backup";
    run.copy("F:\\", backup, {"Docs/same.txt", "Docs/f.txt"}, {"Docs/same.txt", "Docs/f.txt"});
    run.copy("F:\\", "D:\\", {"Docs/same.txt"}, {"Docs/same.txt"});
    // G:\'s copy of Docs/f.txt failed: F:\'s file stays.
    run.copy("G:\\", backup, {"Docs/same.txt", "Docs/f.txt"}, {"Docs/same.txt"});
    run.copy("H:\\", backup, {"Docs/same.txt", "DCIM/h.jpg"}, {"Docs/same.txt", "DCIM/h.jpg"});

    EXPECT_EQ(report.replacedCount(), 1u);
    EXPECT_EQ(replacedLines(report), std::vector<std::string>{"E:\\Backup|Docs\\same.txt|H:\\|F:\\,G:\\,"});

    JoinReport again(PathFlavour::Windows);
    ReportedRun rejoin(again);
    for (const char* source : {"F:\\", "G:\\"}) {
        rejoin.copy(source, backup, {}, {"Docs/same.txt", "Docs/f.txt"}, 2);
    }
    EXPECT_EQ(replacedLines(again),
              (std::vector<std::string>{"E:\\Backup|Docs\\f.txt|G:\\|F:\\,", "E:\\Backup|Docs\\same.txt|G:\\|F:\\,"}));
    EXPECT_EQ(again.copies()[1].copied, 0u);
    EXPECT_EQ(again.copies()[1].unchanged, 2u);
}

TEST(JoinReport, CountsEachCopyAndListsItsFirstFailuresInWords) {
    JoinReport report(PathFlavour::Posix);
    ReportedRun run(report);
    CopyRecord incomplete = run.recordOf("/media/a/", "/media/t/", "/media/t/Backup", CopyState::Incomplete);
    incomplete.copy.filesCopied = 7;
    incomplete.copy.filesUnchanged = 3;
    // The copy has kListedFailures + 2 failures: failed counts them all, while failures keeps the
    // first kListedFailures. The expected 1002 in the text puts kListedFailures at 1000, and the
    // text ends the list with "... and 2 more".
    for (std::size_t i = 0; i < JoinReport::kListedFailures + 2; ++i) {
        incomplete.copy.failures.push_back(
            {"/media/a/F" + std::to_string(i), "Cannot read \"F" + std::to_string(i) + "\""});
    }
    report.add(incomplete);
    report.add(run.recordOf("/media/b/", "/media/t/", "/media/t/Backup", CopyState::Refused, CopyVerdict::NoRoom));
    // An empty destination is shown as the target, /media/u/, and FolderRefused as "folder
    // refused".
    report.add(run.recordOf("/media/b/", "/media/u/", "", CopyState::Refused, CopyVerdict::FolderRefused));
    JoinOutcome end;
    end.copiesPlanned = 3;
    end.copiesIncomplete = 3;
    report.setOutcome(end);

    const JoinReport::Copy& first = report.copies()[0];
    EXPECT_EQ(first.copied, 4u);
    EXPECT_EQ(first.unchanged, 3u);
    EXPECT_EQ(first.failed, JoinReport::kListedFailures + 2);
    EXPECT_EQ(first.failures.size(), JoinReport::kListedFailures);

    const std::string text = JoinReportText(report);
    EXPECT_THAT(text, HasSubstr("Outcome: finished with problems\n"));
    EXPECT_THAT(text, HasSubstr("/media/a/ to /media/t/Backup: incomplete; 4 copied, 3 unchanged, 1002 failed\n"
                                "    Cannot read \"F0\"\n"));
    EXPECT_THAT(text,
                HasSubstr("    ... and 2 more\n/media/b/ to /media/t/Backup: no room; 0 copied, 0 unchanged, 0 failed\n"
                          "/media/b/ to /media/u/: folder refused; 0 copied"));
}

TEST(JoinReport, TheWordsListAtMostTheReplacedPathsAskedForAndSayHowManyMore) {
    JoinReport report(PathFlavour::Posix);
    ReportedRun run(report);
    const std::vector<std::string> paths = {"A/1", "A/2", "A/3"};
    for (const char* source : {"/media/a/", "/media/b/"}) {
        run.copy(source, "/media/t/", paths, paths);
    }
    // Each copy places A/1 to A/3 onto /media/t/, so /media/b/ replaces /media/a/ for all three.
    // The second argument caps the listed paths at two, followed by "... and 1 more"; without it,
    // A/3 is listed too.
    const std::string text = JoinReportText(report, 2);
    EXPECT_THAT(text, HasSubstr("/media/t/A/1: from /media/b/, replacing /media/a/\n"
                                "/media/t/A/2: from /media/b/, replacing /media/a/\n... and 1 more\n"));
    EXPECT_THAT(JoinReportText(report), HasSubstr("/media/t/A/3: from"));
}

} // namespace
} // namespace ossaline
