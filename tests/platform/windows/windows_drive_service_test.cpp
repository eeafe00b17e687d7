// The drive queries against the drive letters the Wine prefix declares (wine/prefix.sh): C: fixed,
// D: optical without a disc, E: removable labelled PHOTOS, F: removable without a label.

#include "platform/windows/windows_drive_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace ossaline {
namespace {

using ::testing::IsSupersetOf;

TEST(WindowsDriveService, ListsTheLettersInOrderWithTheirTypes) {
    WindowsDriveService drives;
    const auto roots = drives.driveRoots();
    ASSERT_TRUE(roots.has_value());
    EXPECT_THAT(*roots, IsSupersetOf({"C:\\", "D:\\", "E:\\", "F:\\"}));
    EXPECT_TRUE(std::is_sorted(roots->begin(), roots->end()));

    struct Case {
        std::string root;
        int type;
    };
    // Q: is not declared, so its type is NoRootDir rather than an error.
    for (const Case& c :
         {Case{"C:\\", DriveType::Fixed}, Case{"D:\\", DriveType::CdRom}, Case{"E:\\", DriveType::Removable},
          Case{"F:\\", DriveType::Removable}, Case{"Q:\\", DriveType::NoRootDir}}) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(drives.driveType(c.root), c.type);
    }
}

TEST(WindowsDriveService, ReadsTheVolumeLabel) {
    WindowsDriveService drives;
    // E: reads PHOTOS and F:, which has no label, gives an empty string; only a drive that does
    // not exist throws.
    EXPECT_EQ(drives.volumeLabel("E:\\"), "PHOTOS");
    EXPECT_EQ(drives.volumeLabel("F:\\"), "");
    EXPECT_THROW(drives.volumeLabel("Q:\\"), PlatformError);
}

TEST(WindowsDriveService, ReadinessAndSpaceAreAskedOfTheVolume) {
    WindowsDriveService drives;
    // Each drive with a medium is ready, has a total size, and has no more space free than its
    // total.
    for (const char* root : {"C:\\", "E:\\", "F:\\"}) {
        SCOPED_TRACE(root);
        EXPECT_TRUE(drives.isReady(root));
        const VolumeSpace space = drives.space(root);
        EXPECT_GT(space.totalBytes, 0u);
        EXPECT_LE(space.availableBytes, space.totalBytes);
        EXPECT_GT(space.allocationUnit, 0u) << "the cluster size";
    }
    // D: has no disc and Q: does not exist. Neither is ready, and space throws a PlatformError
    // whose message names the root.
    for (const char* root : {"D:\\", "Q:\\"}) {
        SCOPED_TRACE(root);
        EXPECT_FALSE(drives.isReady(root)) << "no disc, or no such drive";
        try {
            drives.space(root);
            ADD_FAILURE() << "space of a drive without medium";
        } catch (const PlatformError& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(root));
        }
    }
}

TEST(WindowsDriveService, ADriveThatDoesNotAnswerIsNotReadyWithinTheTimeBound) {
    // Stands for a network drive whose server is gone: the call would wait far longer than the bound.
    auto calls = std::make_shared<std::atomic<int>>(0);
    // The second argument takes the place of the space query. It sleeps for 2 s, well past the 100
    // ms bound, and counts how often it was started.
    WindowsDriveService drives(std::chrono::milliseconds(100), [calls](const std::string&) {
        ++*calls;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return VolumeSpace{1, 2};
    });
    const auto start = std::chrono::steady_clock::now();
    // Three rounds of isReady and space make six queries, and all must give up within the bound.
    // Together they must end before the 2 s of the single stuck call.
    for (int refresh = 0; refresh < 3; ++refresh) {
        EXPECT_FALSE(drives.isReady("N:\\"));
        EXPECT_THROW(drives.space("N:\\"), PlatformError);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // While the first stuck call still runs, later queries fail without starting the call again.
    EXPECT_EQ(*calls, 1) << "the call still running is joined: stuck threads do not pile up";
}

TEST(SplitDriveStrings, OneRootPerNulEndedString) {
    using namespace std::string_literals;
    // Each root in the system's list ends with a NUL, and a second NUL ends the list. A list with
    // one root and no final NUL gives that root, and an empty input gives no roots.
    EXPECT_EQ(SplitDriveStrings(L"C:\\\0E:\\\0\0"s), (std::vector<std::string>{"C:\\", "E:\\"}));
    EXPECT_EQ(SplitDriveStrings(L"C:\\\0"s), (std::vector<std::string>{"C:\\"}));
    EXPECT_TRUE(SplitDriveStrings(L""s).empty());
}

} // namespace
} // namespace ossaline
