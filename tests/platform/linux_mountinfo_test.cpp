/*
 * Tests the mount-table reader. UnescapeMountField decodes a single field, ParseMountInfo turns
 * whole text into MountEntry records and drops lines it cannot parse, and ReadMountInfo loads a
 * file. ReadMountInfo gives a false result when the file cannot be opened.
 */
#include "platform/linux/mountinfo.h"

#include <gtest/gtest.h>

namespace ossaline {
namespace {

TEST(MountInfoTest, UndoesOctalEscapesAndLeavesOtherBackslashes) {
    struct Case {
        const char* name;
        std::string escaped;
        std::string plain;
    };
    // A backslash is decoded only when three octal digits follow it, in a single pass. So \134040
    // yields \040, because the 040 left after the decoded backslash is not read again. \08 (8 is
    // not octal), a trailing \04 and a lone trailing backslash all pass through unchanged.
    const std::vector<Case> cases = {
        {"blank", "/media/a/MY\\040STICK", "/media/a/MY STICK"},
        {"tab", "/mnt/a\\011b", "/mnt/a\tb"},
        {"newline", "/mnt/a\\012b", "/mnt/a\nb"},
        {"backslash", "/mnt/a\\134b", "/mnt/a\\b"},
        {"escaped backslash before digits", "/mnt/\\134040", "/mnt/\\040"},
        {"not octal", "/mnt/a\\08b", "/mnt/a\\08b"},
        {"escape ending the field", "/media/a/STICK\\040", "/media/a/STICK "},
        {"cut short at the end", "/mnt/a\\04", "/mnt/a\\04"},
        {"lone backslash at the end", "/mnt/a\\", "/mnt/a\\"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE puts the case name into any failure message, since every case shares the
        // one EXPECT below.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnescapeMountField(c.escaped), c.plain);
    }
}

TEST(MountInfoTest, ReadsEveryFieldIncludingOptionalFieldsBeforeTheSeparator) {
    // shared:32 and master:1 are optional fields that come before the lone "-" separator. The
    // three fields after the separator are filesystem type, source and super options. The mount
    // point's \040 decodes to a space.
    const auto entries = ParseMountInfo("36 28 259:1 /sub /boot/my\\040efi rw,relatime shared:32 master:1 - vfat "
                                        "/dev/nvme0n1p1 rw,fmask=0077\n");
    ASSERT_EQ(entries.size(), 1u);
    const MountEntry& e = entries[0];
    EXPECT_EQ(e.id, 36);
    EXPECT_EQ(e.parentId, 28);
    EXPECT_EQ(e.deviceNumber(), "259:1");
    EXPECT_EQ(e.root, "/sub");
    EXPECT_EQ(e.mountPoint, "/boot/my efi");
    EXPECT_EQ(e.fsType, "vfat");
    EXPECT_EQ(e.source, "/dev/nvme0n1p1");
    EXPECT_EQ(e.superOptions, "rw,fmask=0077");
}

TEST(MountInfoTest, SkipsLinesThatCannotBeParsed) {
    using namespace std::string_literals;
    // Every line but the last is wrong in one way: a non-numeric device number, no separator,
    // nothing after the separator, a relative mount point, or raw non-text bytes. The s suffix
    // keeps the embedded NUL and the bytes after it in the string.
    const std::string table = "garbage\n"
                              "\n"
                              "1 2 x:y / /a rw - ext4 /dev/a rw\n"
                              "1 2 3:4 / /b rw ext4 /dev/b rw\n"
                              "1 2 3:4 / /c rw -\n"
                              "1 2 3:4 / relative rw - ext4 /dev/d rw\n"
                              "\xff\xfe\0 binary\n"s +
                              "7 1 8:1 / /ok rw - ext4 /dev/sda1 rw\n";
    const auto entries = ParseMountInfo(table);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].mountPoint, "/ok");
}

TEST(MountInfoTest, ReadsACapturedTableInFileOrderAndReportsAMissingFile) {
    const auto entries = ReadMountInfo(OSSALINE_TEST_DATA "/mountinfo_desktop.txt");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 26u);
    EXPECT_EQ(entries->front().mountPoint, "/");
    // Order must follow the file, and escaped backslash and tab are decoded in a real table too.
    EXPECT_EQ(entries->at(23).mountPoint, "/mnt/back\\slash\ttab");
    EXPECT_FALSE(ReadMountInfo(OSSALINE_TEST_DATA "/no-such-file"));
}

TEST(MountInfoTest, ParsesTheRunningSystemsTable) {
    const auto entries = ReadMountInfo("/proc/self/mountinfo");
    ASSERT_TRUE(entries);
    EXPECT_TRUE(std::any_of(entries->begin(), entries->end(), [](const MountEntry& e) { return e.mountPoint == "/"; }));
}

} // namespace
} // namespace ossaline
