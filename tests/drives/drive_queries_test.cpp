/*
 * Checks DriveFreeKB, DriveUsedKB and IsDriveReady against the fixture's fake drive table: how
 * byte counts are rounded to KiB, failure on an unready or unknown root, and answers that follow
 * writes made to the medium.
 */
#include "drives/drives.h"
#include "support/form_fixture.h"

#include <gtest/gtest.h>

namespace ossaline {
namespace {

using testing::FormFixture;

class DriveQueries : public FormFixture {};

TEST_F(DriveQueries, SizesRoundHalfToEven) {
    struct Case {
        std::uint64_t available, total;
        std::int64_t free, used;
    };
    // Used is total minus available. 1536 B is 1.5 KiB, which rounds to 2; 2560 B (2.5) also
    // rounds to 2; 3584 B (3.5) rounds to 4. 500,000 B is about 488.3 KiB, so 488. The 1023 used
    // bytes round up to 1 KiB.
    const std::vector<Case> cases = {
        {1536, 1536, 2, 0}, {2560, 2560, 2, 0},
        {3584, 3584, 4, 0}, {500'000, 1'000'000, 488, 488},
        {0, 1023, 0, 1},    {3ULL << 40, 4ULL << 40, 3LL << 30, 1LL << 30}, // beyond 2 TiB: no overflow
    };
    auto& drive = addDrive("E:\\", DriveType::Removable);
    // The drive's capacity is cleared before each case sets the fake's available and total bytes.
    drive.capacityBytes.reset();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available);
        fake.drives.find("E:\\")->availableBytes = c.available;
        fake.drives.find("E:\\")->totalBytes = c.total;
        EXPECT_EQ(DriveFreeKB(fake.drives, "E:\\"), c.free);
        EXPECT_EQ(DriveUsedKB(fake.drives, "E:\\"), c.used);
    }
}

TEST_F(DriveQueries, MissingOrUnreadyDriveIsNotReadyAndSizesFail) {
    addDrive("E:\\", DriveType::Removable).ready = false;
    EXPECT_FALSE(IsDriveReady(fake.drives, "E:\\"));
    // An unready drive and a root that is not in the table both throw PlatformError.
    EXPECT_THROW(DriveFreeKB(fake.drives, "E:\\"), PlatformError);
    EXPECT_FALSE(IsDriveReady(fake.drives, "Q:\\"));
    EXPECT_THROW(DriveUsedKB(fake.drives, "Q:\\"), PlatformError);
}

TEST_F(DriveQueries, AnswersReflectWritesInBetween) {
    addDrive("E:\\", DriveType::Removable);
    const auto before = DriveFreeKB(fake.drives, "E:\\");
    // Writing 100 KiB lowers the free count by exactly 100 and raises the used count to 100, so
    // each query reads the current state.
    testing::writeFile(medium("E:\\") / "big.bin", std::string(100 * 1024, 'x'));
    EXPECT_EQ(DriveFreeKB(fake.drives, "E:\\"), before - 100);
    EXPECT_EQ(DriveUsedKB(fake.drives, "E:\\"), 100);
}

} // namespace
} // namespace ossaline
