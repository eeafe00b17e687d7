/*
 * Checks that LinuxServices hands a Posix-flavoured Platform its own drive and file services. It
 * also checks that the drive service gives consistent answers for every mount of the running
 * machine.
 */
#include "platform/linux/linux_platform.h"

#include <gtest/gtest.h>

namespace ossaline {
namespace {

// A UserInterface whose methods all do nothing and whose folder browser returns an empty string,
// so services can be built without a display.
class SilentUserInterface : public UserInterface {
public:
    void showMessage(const std::string&, const std::string&, MessageIcon) override {}
    void pumpEvents() override {}
    std::string browseForFolder(const std::string&, const std::string&) override { return {}; }
    void runWithProgress(const std::string&, const std::function<void(const CopyProgressCallback&)>&) override {}
    void applySkin(const std::string&) override {}
    void loadPointerPicture(const std::string&) override {}
};

TEST(LinuxServicesTest, HandsOutItsOwnServicesWithPosixPaths) {
    LinuxServices services;
    SilentUserInterface ui;
    const Platform platform = services.platform(ui);
    EXPECT_EQ(platform.flavour, PathFlavour::Posix);
    // Comparing addresses shows the Platform refers to the services' own members and the given
    // interface, not to copies of them.
    EXPECT_EQ(&platform.drives, &services.drives);
    EXPECT_EQ(&platform.files, &services.files);
    EXPECT_EQ(&platform.ui, &ui);
}

TEST(LinuxServicesTest, EveryDriveOfTheRunningSystemHasADriveTypeAndAnswersReadiness) {
    LinuxServices services;
    const auto roots = services.drives.driveRoots();
    ASSERT_TRUE(roots);
    // Roots come back sorted, and each ends in a slash, which is the form driveType, isReady and
    // space are asked with.
    EXPECT_TRUE(std::is_sorted(roots->begin(), roots->end()));
    for (const std::string& root : *roots) {
        SCOPED_TRACE(root);
        EXPECT_EQ(root.back(), '/');
        const int type = services.drives.driveType(root);
        EXPECT_TRUE(type == DriveType::Removable || type == DriveType::Fixed || type == DriveType::Remote ||
                    type == DriveType::CdRom)
            << type;
        if (services.drives.isReady(root)) {
            EXPECT_GT(services.drives.space(root).totalBytes, 0u);
        }
    }
}

} // namespace
} // namespace ossaline
