// The judge foreseeing a whole join (the dry run) against the run itself: for each plan, the verdict
// foreseen for each copy is the one the run then meets, and foreseeing writes nothing.

#include "join/join_run.h"
#include "support/form_fixture.h"
#include "support/join_recording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace ossaline {
namespace {

using testing::readFile;
using testing::writeFile;

// Relative path to content ("/" for a folder) of every medium and the temporary folder.
std::map<std::string, std::string> everything(const std::filesystem::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        tree[entry.path().string()] = entry.is_directory()      ? "/"
                                      : entry.is_regular_file() ? testing::readFile(entry.path())
                                                                : "|"; // never read: a FIFO would wait
    }
    return tree;
}

#ifndef _WIN32
// A copy of folder's tree inside into, the files keeping their times, as a join leaves it.
void copyKeepingTimes(const std::filesystem::path& folder, const std::filesystem::path& into) {
    std::filesystem::copy(folder, into / folder.filename(), std::filesystem::copy_options::recursive);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            std::filesystem::last_write_time(into / std::filesystem::relative(entry.path(), folder.parent_path()),
                                             entry.last_write_time());
        }
    }
}
#endif

class Preview : public testing::FormFixture {
protected:
    void SetUp() override {
        for (const char* root : {"F:\\", "G:\\"}) {
            addDrive(root, DriveType::Removable);
        }
        addDrive("C:\\", DriveType::Fixed);
        addDrive("D:\\", DriveType::Fixed);
        writeFile(medium("F:\\") / "Photos" / "a.jpg", std::string(600 * 1024, 'a'));
        writeFile(medium("G:\\") / "Music" / "b.ogg", std::string(600 * 1024, 'b'));
    }
};

TEST_F(Preview, SaysWhatTheRunThenDoes) {
    struct Case {
        std::string name;
        JoinPlan plan;
        std::function<void(fake::FakeDriveService&)> arrange;
        std::vector<CopyVerdict> verdicts;
        std::vector<bool> complete = {}; // each copy would complete; empty: each one that is made
    };
    const auto none = [](fake::FakeDriveService&) {};
    std::vector<Case> cases = {
        {"two sources onto two targets",
         {{"F:\\", "G:\\"}, {"C:\\", "D:\\"}, "Joined"},
         none,
         {CopyVerdict::WillCopy, CopyVerdict::WillCopy, CopyVerdict::WillCopy, CopyVerdict::WillCopy}},
        // The first copy takes the room the second one would need.
        {"room for the first source only",
         {{"F:\\", "G:\\"}, {"C:\\"}, std::nullopt},
         [](fake::FakeDriveService& drives) { drives.find("C:\\")->capacityBytes = 1000 * 1024; },
         {CopyVerdict::WillCopy, CopyVerdict::NoRoom}},
        {"one target not ready",
         {{"F:\\"}, {"C:\\", "D:\\"}, std::nullopt},
         [](fake::FakeDriveService& drives) { drives.find("D:\\")->ready = false; },
         {CopyVerdict::WillCopy, CopyVerdict::TargetNotReady}},
        {"a target whose size cannot be read",
         {{"F:\\"}, {"C:\\", "D:\\"}, std::nullopt},
         [](fake::FakeDriveService& drives) { drives.find("C:\\")->spaceFails = true; },
         {CopyVerdict::SizeUnknown, CopyVerdict::WillCopy}},
        {"a folder leading outside the drive",
         {{"F:\\"}, {"C:\\"}, "..\\Elsewhere"},
         none,
         {CopyVerdict::FolderRefused}},
        {"a drive onto itself",
         {{"F:\\"}, {"F:\\", "C:\\"}, std::nullopt},
         none,
         {CopyVerdict::AlreadyThere, CopyVerdict::WillCopy}},
        {"a file where the destination folder goes",
         {{"F:\\"}, {"C:\\", "D:\\"}, "Joined"},
         [](fake::FakeDriveService& drives) { writeFile(drives.find("C:\\")->medium + "/Joined", "in the way"); },
         {CopyVerdict::DestinationRefused, CopyVerdict::WillCopy}},
        {"a read-only target",
         {{"F:\\"}, {"C:\\", "D:\\"}, std::nullopt},
         [](fake::FakeDriveService& drives) { drives.find("D:\\")->readOnly = true; },
         {CopyVerdict::WillCopy, CopyVerdict::TargetReadOnly}},
        // 600 KiB and 40 files of 100 bytes fit in 2 MiB, yet take 10 + 40 clusters of 64 KiB and two folders.
        {"small files on big clusters",
         {{"F:\\"}, {"C:\\"}, std::nullopt},
         [](fake::FakeDriveService& drives) {
             for (int i = 0; i < 40; ++i) {
                 writeFile(drives.find("F:\\")->medium + "/Photos/Small/s" + std::to_string(i), std::string(100, 's'));
             }
             drives.find("C:\\")->capacityBytes = 2048 * 1024;
             drives.find("C:\\")->allocationUnit = 64 * 1024;
         },
         {CopyVerdict::NoRoom}},
        // Exactly full after both: 640 KiB + "Photos", then 640 KiB + "Music" + c.jpg, "Photos" being there, and a
        // unit for the names each copy adds to a folder that is there (the root twice, then "Photos").
        {"two sticks sharing a folder onto big clusters",
         {{"F:\\", "G:\\"}, {"C:\\"}, std::nullopt},
         [](fake::FakeDriveService& drives) {
             writeFile(drives.find("G:\\")->medium + "/Photos/c.jpg", "c");
             drives.find("C:\\")->capacityBytes = (640 + 64 + 640 + 64 + 64 + 3 * 64) * 1024;
             drives.find("C:\\")->allocationUnit = 64 * 1024;
         },
         {CopyVerdict::WillCopy, CopyVerdict::WillCopy}},
        {"no source ready",
         {{"F:\\"}, {"C:\\"}, std::nullopt},
         [](fake::FakeDriveService& drives) { drives.find("F:\\")->ready = false; },
         {}},
    };
#ifndef _WIN32 // the quick check reads the stamps of the host's files, and a FIFO is the item the copy cannot take
    cases.insert(cases.end(),
                 {
                     // The target already holds the stick's files and has less room than they take: nothing to write.
                     {"a re-join onto a nearly full target",
                      {{"F:\\"}, {"C:\\"}, std::nullopt},
                      [](fake::FakeDriveService& drives) {
                          copyKeepingTimes(drives.find("F:\\")->medium + "/Photos", drives.find("C:\\")->medium);
                          drives.find("C:\\")->capacityBytes = 700 * 1024;
                      },
                      {CopyVerdict::WillCopy}},
                     {"the same re-join copying everything again",
                      {{"F:\\"}, {"C:\\"}, std::nullopt, true},
                      [](fake::FakeDriveService& drives) {
                          copyKeepingTimes(drives.find("F:\\")->medium + "/Photos", drives.find("C:\\")->medium);
                          drives.find("C:\\")->capacityBytes = 700 * 1024;
                      },
                      {CopyVerdict::NoRoom}},
                     // The second stick holds the first one's photo too, same size and time: it replaces the one the
                     // first copy wrote (the quick check compares only with what was there before the run), which takes
                     // room for the new file beside the old one until it is complete.
                     {"two sticks sharing a file onto a tight target",
                      {{"F:\\", "G:\\"}, {"C:\\"}, std::nullopt},
                      [](fake::FakeDriveService& drives) {
                          copyKeepingTimes(drives.find("F:\\")->medium + "/Photos", drives.find("G:\\")->medium);
                          drives.find("C:\\")->capacityBytes = 1300 * 1024;
                      },
                      {CopyVerdict::WillCopy, CopyVerdict::NoRoom}},
                     {"two sticks sharing a file onto a target with room for the replacement",
                      {{"F:\\", "G:\\"}, {"C:\\"}, std::nullopt},
                      [](fake::FakeDriveService& drives) {
                          copyKeepingTimes(drives.find("F:\\")->medium + "/Photos", drives.find("G:\\")->medium);
                          drives.find("C:\\")->capacityBytes = 1900 * 1024;
                      },
                      {CopyVerdict::WillCopy, CopyVerdict::WillCopy}},
                     {"a special file on the stick",
                      {{"F:\\"}, {"C:\\"}, std::nullopt},
                      [](fake::FakeDriveService& drives) {
                          ASSERT_EQ(::mkfifo((drives.find("F:\\")->medium + "/Photos/pipe").c_str(), 0600), 0);
                      },
                      {CopyVerdict::WillCopy},
                      {false}},
                 });
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryFolder media;
        fake::FakePlatform platform(host);
        platform.drives.drives = fake.drives.drives;
        for (auto& drive : platform.drives.drives) {
            const auto copy = media.path() / std::filesystem::path(drive.medium).filename();
            std::filesystem::copy(drive.medium, copy, std::filesystem::copy_options::recursive);
            drive.medium = copy.string();
        }
        c.arrange(platform.drives);

        const auto before = everything(media.path());
        const std::vector<CopyJudgement> foreseen = testing::Foresee(platform.platform, c.plan);
        EXPECT_EQ(everything(media.path()), before) << "foreseeing wrote something";
        std::vector<CopyVerdict> verdicts;
        std::vector<bool> complete;
        for (const CopyJudgement& copy : foreseen) {
            verdicts.push_back(copy.verdict);
            complete.push_back(copy.complete());
        }
        EXPECT_EQ(verdicts, c.verdicts);
        std::vector<bool> expected = c.complete;
        for (std::size_t i = expected.size(); i < c.verdicts.size(); ++i) {
            expected.push_back(c.verdicts[i] == CopyVerdict::WillCopy || c.verdicts[i] == CopyVerdict::AlreadyThere);
        }
        EXPECT_EQ(complete, expected);

        testing::RunRecorder run;
        const JoinOutcome outcome = RunJoin(platform.platform, c.plan, (media.path() / "Ossaline.txt").string(), run);
        std::vector<CopyVerdict> met;
        std::vector<bool> completed;
        for (const CopyRecord& record : run.records) {
            met.push_back(record.judgement.verdict);
            completed.push_back(record.state == CopyState::Completed);
        }
        EXPECT_EQ(met, verdicts) << "the run met other verdicts";
        EXPECT_EQ(completed, complete);
        EXPECT_EQ(outcome.allCompleted(),
                  !foreseen.empty() && std::count(complete.begin(), complete.end(), false) == 0);
    }
}

#ifndef _WIN32
// A run takes the judge's look at the destination instead of looking again. A file changed since, in a folder the
// copy writes into, is still found changed and copied; a folder found wholly in place a moment ago is left as it
// is and counts its files as unchanged, like one whose file changes just after the copy.
TEST_F(Preview, TheRunTakesTheJudgesLookAndStillCopiesWhatChangedSince) {
    writeFile(medium("F:\\") / "Photos" / "b.jpg", "b");
    writeFile(medium("F:\\") / "Docs" / "d.txt", "d");
    const JoinPlan plan{{"F:\\"}, {"C:\\"}, std::nullopt};
    testing::RunRecorder first;
    ASSERT_TRUE(RunJoin(fake.platform, plan, (temp.path() / "Ossaline.txt").string(), first).allCompleted());
    const auto change = [&](const std::string& folder, const std::string& name, char fill) {
        const std::filesystem::path path = medium("F:\\") / folder / name;
        const auto before = std::filesystem::last_write_time(path);
        writeFile(path, std::string(std::filesystem::file_size(path), fill));
        std::filesystem::last_write_time(path, before + std::chrono::seconds(3));
    };
    change("Photos", "b.jpg", 'B');
    // Between the plan, which ends its count, and the copy.
    struct ChangingBeforeTheCopy : testing::RunRecorder {
        std::function<void()> between;
        bool copying(const CopyRecord&, const CopyWork& work) override {
            bool changed = false;
            work([&](const CopyProgress& progress) {
                if (!progress.counting && !changed) {
                    changed = true;
                    between();
                }
                return true;
            });
            return true;
        }
    } run;
    run.between = [&] {
        change("Photos", "a.jpg", 'A');
        change("Docs", "d.txt", 'D');
    };

    RunJoin(fake.platform, plan, (temp.path() / "Ossaline.txt").string(), run);

    ASSERT_EQ(run.records.size(), 1u);
    const CopyRecord& record = run.records[0];
    EXPECT_EQ(record.state, CopyState::Completed);
    EXPECT_EQ(record.judgement.files.copy, 1u) << "b.jpg, as judged";
    EXPECT_EQ(record.judgement.files.unchanged, 2u);
    EXPECT_EQ(record.copy.filesCopied, 3u);
    EXPECT_EQ(record.copy.filesUnchanged, 1u) << "d.txt, its folder found in place";
    EXPECT_EQ(readFile(medium("C:\\") / "Photos" / "a.jpg"), std::string(600 * 1024, 'A'));
    EXPECT_EQ(readFile(medium("C:\\") / "Photos" / "b.jpg"), "B");
}
#endif

// A run counts each source under the copy's progress: the user sees the count grow and may cancel it, and then
// nothing is written and nothing recorded.
TEST_F(Preview, ACancelWhileTheRunCountsASourceWritesNothing) {
    struct CancellingTheCount : testing::RunRecorder {
        bool counted = false;
        bool copying(const CopyRecord&, const CopyWork& work) override {
            work([&](const CopyProgress& progress) {
                counted = counted || progress.counting;
                return !progress.counting;
            });
            return true;
        }
    } run;
    const std::filesystem::path log = temp.path() / "Ossaline.txt";

    const JoinOutcome outcome = RunJoin(fake.platform, {{"F:\\", "G:\\"}, {"C:\\"}, std::nullopt}, log.string(), run);

    EXPECT_TRUE(run.counted);
    EXPECT_TRUE(outcome.cancelled);
    ASSERT_EQ(run.records.size(), 1u) << "the run ends with the first copy";
    EXPECT_EQ(run.records[0].state, CopyState::Cancelled);
    EXPECT_EQ(run.records[0].judgement.files.copy, 0u) << "stopped before the count had found the file";
    EXPECT_FALSE(std::filesystem::exists(medium("C:\\") / "Photos"));
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(Preview, DestinationsAreTheRunsOwn) {
    std::filesystem::create_directories(medium("C:\\") / "Backup");
    std::filesystem::create_directories(medium("D:\\") / "Backup");
    const std::vector<CopyJudgement> copies =
        testing::Foresee(fake.platform, {{"F:\\"}, {"C:\\", "D:\\"}, "Backup\\\\2026"});
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_TRUE(copies[0].room);
    EXPECT_EQ(copies[0].destination, "C:\\Backup\\2026");
    EXPECT_EQ(copies[1].destination, "D:\\Backup\\2026");
    EXPECT_EQ(copies[0].room->neededKB, 600);
}

} // namespace
} // namespace ossaline
