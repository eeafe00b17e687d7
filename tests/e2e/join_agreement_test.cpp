// The dry run and the run on the same real drives: the judge foresees each copy with nothing written, then
// the run meets the same verdict for every copy, on an exFAT stick through FUSE and an ext4 image. These need
// root, loop devices and fuse; elsewhere they skip and say why.

#include "join/join_run.h"
#include "support/join_recording.h"
#include "support/mounted_image.h"
#include "support/real_platform.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/wait.h>

namespace ossaline {
namespace {

namespace fs = std::filesystem;
using testing::ImageKind;
using testing::MountedImage;
using testing::writeFile;

// ossaline-cli's exit code for the arguments, its history log in logFolder.
int cliExit(const fs::path& logFolder, const std::string& arguments) {
    const int status = std::system(("TEMP=" + testing::Quote(logFolder.string()) + " " + testing::Quote(OSSALINE_CLI) +
                                    " " + arguments + " >/dev/null 2>&1")
                                       .c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class JoinAgreement : public ::testing::Test {
protected:
    void mount(MountedImage& image, ImageKind kind, const std::string& label, const std::string& size = "16M") {
        if (const std::string reason = image.mount(kind, label, label, size); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }

    // The foreseen copies, then the run's, each the same verdict and each completing as foreseen.
    std::vector<CopyRecord> foreseeThenRun(const JoinPlan& plan) {
        const std::vector<CopyJudgement> foreseen = testing::Foresee(real.platform, plan);
        testing::RunRecorder run;
        RunJoin(real.platform, plan, (logFolder.path() / "Ossaline.txt").string(), run);
        EXPECT_EQ(run.records.size(), foreseen.size());
        for (std::size_t i = 0; i < foreseen.size() && i < run.records.size(); ++i) {
            SCOPED_TRACE(foreseen[i].source + " -> " + foreseen[i].target);
            EXPECT_EQ(run.records[i].judgement.verdict, foreseen[i].verdict);
            EXPECT_EQ(run.records[i].state == CopyState::Completed, foreseen[i].complete());
            EXPECT_EQ(run.records[i].judgement.failures.size(), foreseen[i].failures.size());
        }
        return run.records;
    }

    testing::RealPlatform real;
    testing::TemporaryFolder logFolder;
};

// Names the exFAT stick cannot take, into a folder the join has not made yet: the dry run says what the
// run then lists, and both end with problems (exit 1), where the dry run used to promise a clean join.
TEST_F(JoinAgreement, NamesAnExfatStickCannotTakeFailAlikeInTheDryRunAndTheRun) {
    MountedImage disk, stick;
    mount(disk, ImageKind::Ext4Loop, "OSSAGR1");
    mount(stick, ImageKind::ExFatFuse, "OSSAGR2");
    if (IsSkipped()) {
        return;
    }
    struct Case {
        std::string name;
        std::vector<std::string> files; // below the disk's Docs folder
    };
    const std::vector<Case> cases = {
        {"names that differ only in case", {"a.txt", "A.txt"}},
        {"a name exFAT refuses", {"what?.txt", "fine.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(disk.mountPoint() / "Docs");
        fs::remove_all(stick.mountPoint() / "New");
        for (const std::string& file : c.files) {
            writeFile(disk.mountPoint() / "Docs" / file, file);
        }
        const std::string arguments = "join --source " + testing::Quote(disk.root()) + " --target " +
                                      testing::Quote(stick.root()) + " --subfolder New";
        EXPECT_EQ(cliExit(logFolder.path(), arguments + " --dry-run"), 1);
        EXPECT_FALSE(fs::exists(stick.mountPoint() / "New")) << "the dry run made nothing";

        const std::vector<CopyRecord> records = foreseeThenRun({{disk.root()}, {stick.root()}, "New"});
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].judgement.verdict, CopyVerdict::WillCopy);
        EXPECT_EQ(records[0].state, CopyState::Incomplete);
        EXPECT_EQ(cliExit(logFolder.path(), arguments), 1);
    }
}

// A stick left with exactly the room the dry run says the join needs: 600 files go into one folder, whose
// own entries take clusters too. Every file arrives.
TEST_F(JoinAgreement, ATargetExactlyAsFullAsTheDryRunSaysTakesEveryFile) {
    MountedImage disk, stick;
    mount(disk, ImageKind::Ext4Loop, "OSSFULL1", "64M");
    mount(stick, ImageKind::ExFatFuse, "OSSFULL2");
    if (IsSkipped()) {
        return;
    }
    constexpr int kFiles = 600;
    for (int i = 0; i < kFiles; ++i) {
        writeFile(disk.mountPoint() / "Folder" / ("file_number_" + std::to_string(i) + ".dat"), std::string(1000, 'f'));
    }
    const JoinPlan plan{{disk.root()}, {stick.root()}, std::nullopt};
    std::vector<CopyJudgement> foreseen = testing::Foresee(real.platform, plan);
    ASSERT_EQ(foreseen.size(), 1u);
    ASSERT_TRUE(foreseen[0].room);
    const std::int64_t spare = foreseen[0].room->freeKB - foreseen[0].room->neededKB;
    ASSERT_GT(spare, 0);
    writeFile(stick.mountPoint() / "filler.bin", std::string(static_cast<std::size_t>(spare) * 1024, 'x'));
    ::sync();
    foreseen = testing::Foresee(real.platform, plan);
    ASSERT_EQ(foreseen[0].room->freeKB, foreseen[0].room->neededKB) << "exactly as full as the dry run says";

    const std::vector<CopyRecord> records = foreseeThenRun(plan);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state, CopyState::Completed);
    EXPECT_TRUE(records[0].copy.failures.empty()) << records[0].copy.failures.front().reason;
    EXPECT_EQ(records[0].copy.filesCopied, static_cast<std::uint64_t>(kFiles));
}

} // namespace
} // namespace ossaline
