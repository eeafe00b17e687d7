// Copies read back once they are on the device: an honest target gives a complete, verified copy; a target
// that returns other bytes than were written gives the failure, and the file never takes its name.

#include "join/copy_all_folders.h"
#include "join/join_report.h"
#include "join/join_run.h"
#include "platform/fake/fake_platform.h"

#include "support/file_system_decorator.h"
#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace ossaline {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using testing::readFile;
using testing::writeFile;

// The host's files, where reading back a copy of a file with a given name returns one flipped bit, as a
// stick that loses what it was given would; read-backs are counted.
class TargetThatLoses : public testing::FileSystemDecorator {
public:
    // Compared with the name passed to stageHashedCopy, so it matches a bare file name, whichever
    // folder the file is in.
    std::string losesFile; // a file name; empty: an honest target
    // Counted atomically, so increments from whatever thread does a read-back all add up; the
    // tests compare it with the number of verified files.
    std::atomic<int> readBacks = 0;

    // Wraps each copy staged by the base decorator in a ReadBack. A failed stage is passed on as
    // null, so the copier sees the same failure it would without the wrapper.
    StagedFile stageHashedCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                               const ByteProgress& progress) override {
        StagedFile copy = FileSystemDecorator::stageHashedCopy(source, folder, name, progress);
        return copy ? std::make_unique<ReadBack>(std::move(copy), *this, name == losesFile) : nullptr;
    }

private:
    // Forwards place and sourceHash untouched and alters only readBack, so the copier compares a
    // true source hash with a possibly corrupted read-back hash.
    class ReadBack : public StagedCopy {
    public:
        ReadBack(StagedFile copy, TargetThatLoses& files, bool loses)
            : copy_(std::move(copy))
            , files_(files)
            , loses_(loses) {}
        void place() override { copy_->place(); }
        std::optional<ContentHash> sourceHash() const override { return copy_->sourceHash(); }
        std::optional<ContentHash> readBack(const ByteProgress& progress) override {
            ++files_.readBacks;
            std::optional<ContentHash> found = copy_->readBack(progress);
            if (found && loses_) {
                // Flipping the lowest bit makes the hash differ from sourceHash, as bytes changed
                // on the device would. A missing hash is left missing.
                found->low ^= 1;
            }
            return found;
        }

    private:
        StagedFile copy_;
        TargetThatLoses& files_;
        bool loses_;
    };
};

// A source of a few files: one over a chunk of the copy loop, one with a hole between its data (sparse where
// the system makes it so), one empty, one that is already at the destination with its size and time (left by
// the quick check, never read).
void makeSource(const testing::TemporaryFolder& dir) {
    // 5 MiB in which byte i is i*131 mod 251, so the content varies with position and a chunk
    // written at the wrong offset changes the file.
    std::string large(5u << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>(i * 131 % 251);
    }
    writeFile(dir / "src/Photos/large.raw", large);
    writeFile(dir / "src/Photos/bad.jpg", "the new photo");
    writeFile(dir / "src/Photos/sparse.img", "head");
    // resize_file pads the 4-byte file with zeros up to 3 MiB, then "tail" is appended, leaving
    // data at both ends with a run of zeros between.
    fs::resize_file(dir / "src/Photos/sparse.img", 3u << 20);
    std::ofstream(dir / "src/Photos/sparse.img", std::ios::binary | std::ios::app) << "tail";
    writeFile(dir / "src/Photos/empty.txt", "");
    writeFile(dir / "src/Docs/kept.txt", "already there");
    writeFile(dir / "dst/Docs/kept.txt", "already there");
    // Equal size and equal write time let the quick check take kept.txt as unchanged, so it is
    // neither written nor read back.
    fs::last_write_time(dir / "dst/Docs/kept.txt", fs::last_write_time(dir / "src/Docs/kept.txt"));
    // An older bad.jpg with other content already sits at the destination; the failing test checks
    // that this file survives a new copy that fails verification.
    writeFile(dir / "dst/Photos/bad.jpg", "the old photo");
}

#ifdef _WIN32
// Path flavour of the host running the tests, passed to CopyAllFolders.
constexpr PathFlavour kFlavour = PathFlavour::Windows;
#else
constexpr PathFlavour kFlavour = PathFlavour::Posix;
#endif

// Walks the whole tree looking for any name IsTemporaryName accepts, to show that a copy which
// failed leaves no staged file behind.
bool anyTemporaryFile(const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (IsTemporaryName(entry.path().filename().string())) {
            return true;
        }
    }
    return false;
}

TEST(VerifyCopies, AnHonestTargetGivesACompleteVerifiedCopyAndReadsOnlyWhatWasWritten) {
    testing::TemporaryFolder dir;
    makeSource(dir);
    TargetThatLoses files;
    CopyOptions options;
    options.verify = true;
    // A zero progress interval, so the callback also gets reports from the verifying phase and
    // sawReadBack can become true.
    options.progressEvery = std::chrono::milliseconds(0);
    CopyProgress last;
    bool sawReadBack = false;
    const CopyOutcome outcome =
        CopyAllFolders(files, kFlavour, dir / "src", dir / "dst", options, [&](const CopyProgress& progress) {
            sawReadBack = sawReadBack || progress.verifying;
            last = progress;
            return true;
        });
    EXPECT_TRUE(outcome.complete());
    // filesCopied counts all five source files, including the one the quick check left. Only the
    // four actually written are verified and read back.
    EXPECT_EQ(outcome.filesCopied, 5u);
    EXPECT_EQ(outcome.filesUnchanged, 1u);
    EXPECT_EQ(outcome.filesVerified, 4u);
    EXPECT_EQ(files.readBacks, 4) << "the file the quick check left is not read";
    EXPECT_TRUE(sawReadBack);
    EXPECT_EQ(last.filesToVerify, 4u);
    EXPECT_EQ(last.filesVerified, 4u);
    // The last report arrives after verification has ended, with every one of the four files
    // counted.
    EXPECT_FALSE(last.verifying);
    EXPECT_EQ(readFile(dir / "dst/Photos/large.raw"), readFile(dir / "src/Photos/large.raw"));
    EXPECT_EQ(readFile(dir / "dst/Photos/bad.jpg"), "the new photo");
    EXPECT_EQ(readFile(dir / "dst/Photos/sparse.img"), readFile(dir / "src/Photos/sparse.img"));

    // Without being asked, nothing is read back.
    fs::remove_all(dir / "dst/Photos");
    // Default options and no callback: the unchanged readBacks count shows that verification is
    // off by default.
    const CopyOutcome plain = CopyAllFolders(files, kFlavour, dir / "src", dir / "dst", {}, {});
    EXPECT_TRUE(plain.complete());
    EXPECT_EQ(plain.filesVerified, 0u);
    EXPECT_EQ(files.readBacks, 4);
}

TEST(VerifyCopies, ACopyThatReadsBackDifferentIsListedAndNeverTakesItsName) {
    testing::TemporaryFolder dir;
    makeSource(dir);
    TargetThatLoses files;
    files.losesFile = "bad.jpg";
    CopyOptions options;
    options.verify = true;
    // Only bad.jpg reads back wrong; the other files copy and verify normally.
    const CopyOutcome outcome = CopyAllFolders(files, kFlavour, dir / "src", dir / "dst", options, {});
    EXPECT_FALSE(outcome.complete());
    const std::string destination = (fs::path(dir / "dst") / "Photos" / "bad.jpg").string();
    EXPECT_THAT(outcome.failures,
                ElementsAre(AllOf(Field(&CopyFailure::path, (fs::path(dir / "src") / "Photos" / "bad.jpg").string()),
                                  Field(&CopyFailure::reason, HasSubstr("differs from the source when read back")),
                                  Field(&CopyFailure::reason, HasSubstr(destination)))));
    // Three verified: the four written files less bad.jpg, whose read-back differs.
    EXPECT_EQ(outcome.filesVerified, 3u);
    EXPECT_EQ(readFile(dir / "dst/Photos/bad.jpg"), "the old photo") << "the copy that differs is not put in place";
    // The rejected copy's staged file is removed, not left under a temporary name.
    EXPECT_FALSE(anyTemporaryFile(dir / "dst"));
    EXPECT_EQ(readFile(dir / "dst/Photos/large.raw"), readFile(dir / "src/Photos/large.raw"));
}

// Join events that run each copy's work at once with a default-constructed argument and return
// true.
class Recorder : public JoinEvents {
public:
    bool copying(const CopyRecord&, const CopyWork& work) override {
        work({});
        return true;
    }
};

TEST(VerifyCopies, AJoinCountsVerifiedFilesAndAMismatchFinishesWithProblemsUnrecorded) {
    for (const bool loses : {false, true}) {
        SCOPED_TRACE(loses ? "a target that loses a file" : "an honest target");
        testing::TemporaryFolder dir;
        makeSource(dir);
        TargetThatLoses host;
        host.losesFile = loses ? "bad.jpg" : "";
        fake::FakePlatform platform(host);
        for (const auto& [root, medium] : {std::pair{"F:\\", "src"}, std::pair{"E:\\", "dst"}}) {
            fake::FakeDrive drive;
            drive.root = root;
            drive.medium = dir / medium;
            drive.capacityBytes = std::uint64_t{1} << 30;
            platform.drives.drives.push_back(drive);
        }
        JoinPlan plan;
        plan.sources = {"F:\\"};
        plan.targets = {"E:\\"};
        plan.verify = true;
        Recorder events;
        JoinReport report(PathFlavour::Windows);
        // History log path; whether it exists afterwards shows whether the join was recorded.
        const std::string log = dir / "Ossaline.txt";
        const JoinOutcome outcome = RunJoin(platform.platform, plan, log, events, &report);
        ASSERT_EQ(report.copies().size(), 1u);
        EXPECT_EQ(report.copies()[0].verified, loses ? 3u : 4u);
        EXPECT_EQ(outcome.allCompleted(), !loses);
        EXPECT_EQ(OutcomeWords(outcome), std::string(loses ? "finished with problems" : "done"));
        EXPECT_EQ(fs::exists(log), !loses) << "a copy with a file that differs gets no history line";
        // The report text gives 4 copied and verified for the honest target, and 3 of each when
        // bad.jpg fails.
        EXPECT_THAT(JoinReportText(report), HasSubstr(loses ? "3 copied, 3 verified" : "4 copied, 4 verified"));
    }
}

} // namespace
} // namespace ossaline
