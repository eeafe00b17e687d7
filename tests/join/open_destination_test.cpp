/*
 * Checks how folder texts are judged and how a destination folder is opened below a drive root.
 * CheckFolderText is tested case by case in both path flavours. OpenDestination runs against a
 * real temporary tree that holds links, a file and missing folders. Each refusal must throw a
 * PlatformError whose message names the reason, and it must leave nothing made.
 */
#include "join/open_destination.h"

#include "platform/linux/posix_file_system.h"

#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace ossaline {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::writeFile;

TEST(OpenDestination, FolderTextsThatLeaveTheDriveOrForgeLinesAreRefused) {
    struct Case {
        std::string text;
        PathFlavour flavour;
        FolderTextFault fault;
    };
    // A backslash separates folders only in the Windows flavour, so on Posix "Backup\.." is one
    // name; a Windows drive letter leads outside. Tab, newline and DEL count as control
    // characters, and a newline would let the text start a line of its own.
    const std::vector<Case> cases = {
        {"", PathFlavour::Posix, FolderTextFault::None},
        {"Backup/2026/", PathFlavour::Posix, FolderTextFault::None},
        {"./a//b", PathFlavour::Posix, FolderTextFault::None},
        {"a..b/c...", PathFlavour::Posix, FolderTextFault::None},
        {"..", PathFlavour::Posix, FolderTextFault::LeadsOutside},
        {"Backup/..", PathFlavour::Posix, FolderTextFault::LeadsOutside},
        {"a/../../etc", PathFlavour::Posix, FolderTextFault::LeadsOutside},
        {"Backup\\..", PathFlavour::Windows, FolderTextFault::LeadsOutside},
        {"Backup\\..", PathFlavour::Posix, FolderTextFault::None}, // one odd name on Linux, inside the drive
        {"D:\\Backup", PathFlavour::Windows, FolderTextFault::LeadsOutside},
        {"Backup\nF:\\ was copied to E:\\ at noon", PathFlavour::Posix, FolderTextFault::ControlCharacter},
        {"tab\there", PathFlavour::Windows, FolderTextFault::ControlCharacter},
        {"del\x7F", PathFlavour::Posix, FolderTextFault::ControlCharacter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CheckFolderText(c.text, c.flavour), c.fault);
    }
}

TEST(OpenDestination, OpensFromTheRootWithoutFollowingLinksAndNeverMakesTheRoot) {
    testing::TemporaryFolder dir;
    PosixFileSystem files;
    fs::create_directories(dir / "drive");
    fs::create_directories(dir / "outside");
    fs::create_symlink(dir / "outside", dir / "drive/Linked");
    fs::create_directories(dir / "drive/Real");
    fs::create_symlink(dir / "outside", dir / "drive/Real/Deeper");
    writeFile(dir / "drive/File", "f");

    // The root has a trailing slash, yet the opened paths come back without one; an empty text
    // opens the root itself.
    const std::string root = dir / "drive/";
    EXPECT_EQ(OpenDestination(files, PathFlavour::Posix, root, "New/", true)->path(), dir / "drive/New");
    // New already exists from the line above, so only Sub is made.
    EXPECT_EQ(OpenDestination(files, PathFlavour::Posix, root, "New/Sub/", true)->path(), dir / "drive/New/Sub");
    EXPECT_TRUE(fs::is_directory(dir / "drive/New/Sub"));
    EXPECT_EQ(OpenDestination(files, PathFlavour::Posix, root, "", false)->path(), dir / "drive");

    struct Case {
        std::string text;
        bool create;
        std::string reason;
    };
    // Links are refused at any depth, even with create set. Only the last folder is made:
    // Missing/Sub fails because Missing does not exist. Missing with create false fails with the
    // system's "No such file" message.
    const std::vector<Case> refused = {
        {"Linked", true, "symbolic link"},          {"Linked/Sub", true, "symbolic link"},
        {"Real/Deeper/Sub", true, "symbolic link"}, {"File/Sub", true, "not a folder"},
        {"Missing", false, "No such file"},         {"../outside", true, "outside drive"},
        {"Missing/Sub", true, "does not exist"},    {"Bad\nName", true, "control character"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        try {
            OpenDestination(files, PathFlavour::Posix, root, c.text, c.create);
            ADD_FAILURE() << "must be refused";
        } catch (const PlatformError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.reason));
        }
    }
    EXPECT_TRUE(fs::is_empty(dir / "outside")) << "nothing made where a link points";
    EXPECT_FALSE(fs::exists(dir / "drive/Missing"));

    // A drive root that is gone is not made again.
    EXPECT_THROW(OpenDestination(files, PathFlavour::Posix, dir / "gone/", "Backup", true), PlatformError);
    // Creating applies to folders below the root; a root that is gone fails rather than being made
    // again.
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

} // namespace
} // namespace ossaline
