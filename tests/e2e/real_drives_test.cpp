// The programs on real mounts of small images under /media: listing, joining and the refresh when a
// drive comes and goes. These need root, loop devices and fuse; elsewhere they skip and say why.

#include "app/form1.h"
#include "drives/drives.h"
#include "platform/linux/mount_table_watcher.h"
#include "support/mounted_image.h"
#include "support/qt_event_loop.h"
#include "support/real_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <signal.h>
#include <sys/wait.h>

namespace ossaline {
namespace {

using namespace std::chrono_literals;
using testing::ImageKind;
using testing::MountedImage;
using testing::readFile;
using testing::writeFile;

// The real drives and files with a recorded user interface, settings in memory and a fixed clock.
class RealDrives : public ::testing::Test, protected testing::RealPlatform {
protected:
    // Each test gets a fresh fixture, so sending the history log into its own temporary folder
    // means a test reads back only the lines its own run wrote.
    void SetUp() override { form.HistoryLogPath = temp / "Ossaline.txt"; }

    // GTEST_SKIP leaves only the function it is in, so the test body returns when this says false.
    [[nodiscard]] bool mount(MountedImage& image, ImageKind kind, const std::string& label) {
        // An empty reason means the image is mounted; any other text says why it could not be, and
        // that text becomes the skip message.
        const std::string reason = image.mount(kind, label, label);
        if (!reason.empty()) {
            // GTEST_SKIP returns from the function it sits in and needs that function to return
            // void, so the lambda records the skip while this bool method still hands back false.
            [&] { GTEST_SKIP() << reason; }();
        }
        return reason.empty();
    }
    // Gives the 1-based row number of the row whose root matches, the numbering DriveList::at and
    // the loops from 1 to count() use, or nothing when no row has that root; a match on the third
    // row gives 3.
    std::optional<std::size_t> position(const DriveList& list, const std::string& root) {
        const auto& rows = list.rows();
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const DriveRow& row) { return row.root == root; });
        return it == rows.end() ? std::nullopt : std::optional<std::size_t>(it - rows.begin() + 1);
    }

    testing::TemporaryFolder temp;
    // The platform belongs to the RealPlatform base, which is built before any member, so it
    // exists when Form1 takes it.
    Form1 form{platform};
};

// The match is on the whole JSON object text, key order and spacing included, and it must appear
// once for each of the two lists with the stick ticked.
TEST_F(RealDrives, CliListsAMountedStickInBothListsTicked) {
    MountedImage stick;
    if (!mount(stick, ImageKind::ExFatFuse, "OSS E2E")) {
        return;
    }
    const std::string json = testing::Output(testing::Quote(OSSALINE_CLI) + " list --json");
    for (const char* list : {"sources", "targets"}) {
        EXPECT_NE(json.find(std::string("{\"list\": \"") + list + "\", \"root\": \"" + stick.root() +
                            "\", \"label\": \"OSS E2E\", \"ticked\": true}"),
                  std::string::npos)
            << json;
    }
}

// The label ends in byte 0xE9, which is not valid UTF-8; python3 must still decode and parse the
// whole output as strict UTF-8 JSON.
TEST_F(RealDrives, CliJsonStaysStrictForALabelAndMountPointInLatin1) {
    if (!testing::HasProgram("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    MountedImage stick;
    if (!mount(stick, ImageKind::Ext4Loop, "OSS\xE9")) {
        return;
    }
    testing::TemporaryFolder out;
    const std::string json = (out.path() / "list.json").string();
    // The output goes to a file so python3 and the checks below read the exact bytes the CLI
    // wrote.
    ASSERT_EQ(std::system((testing::Quote(OSSALINE_CLI) + " list --json --space >" + testing::Quote(json)).c_str()), 0);
    EXPECT_TRUE(testing::Run("python3 -c 'import json,sys; json.loads(sys.stdin.buffer.read().decode(\"utf-8\"))' <" +
                             testing::Quote(json)))
        << readFile(json);
    // The label shows the replacement character U+FFFD in place of the bad byte, and labelBytes
    // keeps the raw bytes as lowercase hex, so "OSS\xE9" becomes 4f5353e9.
    EXPECT_NE(readFile(json).find("\"label\": \"OSS\xEF\xBF\xBD\", \"labelBytes\": \"4f5353e9\""), std::string::npos)
        << readFile(json);
    std::string rootHex;
    // Builds the same lowercase hex for the root, two digits per byte with the high nibble first,
    // so byte 0xE9 gives "e9".
    for (unsigned char c : stick.root()) {
        static constexpr char kDigits[] = "0123456789abcdef";
        rootHex += {kDigits[c >> 4], kDigits[c & 0xF]};
    }
    EXPECT_NE(readFile(json).find("\"rootBytes\": \"" + rootHex + "\""), std::string::npos);
}

TEST_F(RealDrives, CliExitCodesForACompleteANoRoomAndAMissingDriveRun) {
    MountedImage stick, roomy, full;
    if (!mount(stick, ImageKind::Ext4Loop, "OSSEXIT1") || !mount(roomy, ImageKind::Ext4Loop, "OSSEXIT2") ||
        !mount(full, ImageKind::Ext4Loop, "OSSEXIT3")) {
        return;
    }
    // The source holds a 4 MiB photo and the third image a 12 MiB filler; the second case expects
    // the join onto that third image to fail, and the last check expects it to keep no Photos
    // folder.
    writeFile(stick.mountPoint() / "Photos" / "big.jpg", std::string(4 << 20, 'p'));
    writeFile(full.mountPoint() / "filler.bin", std::string(12 << 20, 'f'));
    testing::TemporaryFolder log;
    // Runs a join with TEMP set to its own folder and the output thrown away; it gives the exit
    // code, or -1 when the process did not exit normally.
    const auto cli = [&](const std::string& arguments) {
        const int status = std::system(("TEMP=" + testing::Quote(log.path().string()) + " " +
                                        testing::Quote(OSSALINE_CLI) + " join " + arguments + " >/dev/null 2>&1")
                                           .c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string source = " --source " + testing::Quote(stick.root());
    // A source beside the mount points that is not mounted.
    const std::string gone = " --source " + testing::Quote(stick.mountPoint().parent_path().string() + "/GONE/");
    struct Case {
        std::string arguments;
        int exit;
    };
    // Expected codes: 0 when all goes through, 1 when one target or one of two sources fails, 2
    // when the only source is missing.
    for (const Case& c : std::vector<Case>{
             {source + " --target " + testing::Quote(roomy.root()), 0},
             {source + " --target " + testing::Quote(roomy.root()) + " --target " + testing::Quote(full.root()), 1},
             {source + gone + " --target " + testing::Quote(roomy.root()), 1},
             {gone + " --target " + testing::Quote(roomy.root()), 2},
         }) {
        SCOPED_TRACE(c.arguments);
        // Each case runs as a dry run and then for real, and both must give the same code.
        EXPECT_EQ(cli("--dry-run" + c.arguments), c.exit);
        EXPECT_EQ(cli(c.arguments), c.exit);
    }
    // The first case wrote the photo to the roomy image; the failed run onto the full image left
    // no Photos folder behind.
    EXPECT_EQ(readFile(roomy.mountPoint() / "Photos" / "big.jpg"), std::string(4 << 20, 'p'));
    EXPECT_FALSE(std::filesystem::exists(full.mountPoint() / "Photos"));
}

TEST_F(RealDrives, JoinTwoSticksOntoADisk) {
    MountedImage first, second, disk;
    if (!mount(first, ImageKind::ExFatFuse, "OSS SRC1") || !mount(second, ImageKind::ExFatFuse, "OSS SRC2") ||
        !mount(disk, ImageKind::Ext4Loop, "OSSDISK")) {
        return;
    }
    writeFile(first.mountPoint() / "Photos" / "2026" / "lake.jpg", std::string(300 * 1024, 'l'));
    writeFile(first.mountPoint() / "Photos" / "same.txt", "first");
    writeFile(first.mountPoint() / "loose.txt", "files in the root stay behind");
    writeFile(second.mountPoint() / "Photos" / "same.txt", "second");
    writeFile(second.mountPoint() / "Music" / "song.ogg", std::string(64 * 1024, 's'));

    form.ListDrives1();
    form.ListDrives2();
    // Only the two test sticks are sources, only the disk image is a target.
    for (std::size_t i = 1; i <= form.ListView1.count(); ++i) {
        auto& row = form.ListView1.at(i);
        row.ticked = row.root == first.root() || row.root == second.root();
    }
    ASSERT_TRUE(position(form.ListView1, first.root()) && position(form.ListView1, second.root()));
    const auto target = position(form.ListView2, disk.root());
    ASSERT_TRUE(target);
    form.ListView2.at(*target).selected = true;
    form.Option3 = true;
    form.Text1 = "Joined/";

    form.PushButton17_Click();

    // The image sits under /media with no disk beneath it, so it counts as removable.
    EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done.\nOSSDISK can be unplugged now."});
    const auto joined = disk.mountPoint() / "Joined";
    EXPECT_EQ(readFile(joined / "Photos" / "2026" / "lake.jpg"), std::string(300 * 1024, 'l'));
    // The second stick is copied after the first, so its same.txt wins.
    EXPECT_EQ(readFile(joined / "Photos" / "same.txt"), "second");
    EXPECT_EQ(readFile(joined / "Music" / "song.ogg"), std::string(64 * 1024, 's'));
    EXPECT_FALSE(std::filesystem::exists(joined / "loose.txt"));
    const std::string destination = disk.root() + "Joined/";
    // One CRLF-ended line per source, in copy order, each carrying the fixed clock's time.
    EXPECT_EQ(readFile(form.HistoryLogPath), first.root() + " was copied to " + destination + " at " + clock.now +
                                                 "\r\n" + second.root() + " was copied to " + destination + " at " +
                                                 clock.now + "\r\n");
}

// A stick whose driver froze (its FUSE server stopped) is named in its row before Start and at the end of
// the run; the other stick is joined all the same.
TEST_F(RealDrives, AFrozenStickIsNamedAndTheOtherIsJoined) {
    MountedImage good, frozen, disk;
    if (!mount(good, ImageKind::Ext4Loop, "OSSGOOD") || !mount(frozen, ImageKind::ExFatFuse, "OSS FROZEN") ||
        !mount(disk, ImageKind::Ext4Loop, "OSSDISK")) {
        return;
    }
    writeFile(good.mountPoint() / "Docs" / "kept.txt", "kept");
    writeFile(frozen.mountPoint() / "Docs" / "late.txt", "late");
    // fuseDaemon gives 0 when no driver process was found.
    const pid_t daemon = frozen.fuseDaemon();
    if (daemon == 0) {
        GTEST_SKIP() << "the exFAT driver process was not found";
    }
    ::kill(daemon, SIGSTOP);
    // Declared after the images, thaw is destroyed before them, so the driver gets SIGCONT before
    // any unmount, even after a failed ASSERT.
    struct Thaw {
        pid_t daemon;
        ~Thaw() { ::kill(daemon, SIGCONT); }
    } thaw{daemon};

    form.ListDrives1();
    form.ListDrives2();
    const auto frozenRow = position(form.ListView1, frozen.root());
    ASSERT_TRUE(frozenRow && position(form.ListView1, good.root()));
    // The frozen stick is already marked as not responding when the lists are read, before Start.
    EXPECT_EQ(form.ListView1.at(*frozenRow).status, kNotResponding);
    for (std::size_t i = 1; i <= form.ListView1.count(); ++i) {
        auto& row = form.ListView1.at(i);
        row.ticked = row.root == good.root() || row.root == frozen.root();
    }
    const auto target = position(form.ListView2, disk.root());
    ASSERT_TRUE(target);
    form.ListView2.at(*target).selected = true;
    form.Option3 = true;
    form.Text1 = "Joined/";

    form.PushButton17_Click();

    EXPECT_EQ(readFile(disk.mountPoint() / "Joined" / "Docs" / "kept.txt"), "kept");
    // Nothing from the frozen stick reaches the disk.
    EXPECT_FALSE(std::filesystem::exists(disk.mountPoint() / "Joined" / "Docs" / "late.txt"));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().text, "Finished with problems: 1 of 2 copies incomplete.\nDrive " + frozen.root() +
                                           " did not answer.\nOSSDISK can be unplugged now.");
    // Only the good stick gets a history line.
    EXPECT_EQ(readFile(form.HistoryLogPath),
              good.root() + " was copied to " + disk.root() + "Joined/ at " + clock.now + "\r\n");
}

// Relative path to content ("/" for a folder) of everything under the folder.
std::map<std::string, std::string> treeOf(const std::filesystem::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string relative = std::filesystem::relative(entry.path(), folder).string();
        // A folder maps to "/" and a file to its content, so two trees compare equal only with the
        // same folders, empty ones included, and the same bytes.
        tree[relative] = entry.is_directory() ? "/" : readFile(entry.path());
    }
    return tree;
}

// History lines without their times, the subfolder's name replaced by a mark.
std::vector<std::string> historyWithoutTimes(const std::filesystem::path& log, const std::string& subfolder) {
    std::vector<std::string> lines;
    const std::string text = readFile(log);
    // Only text before the last CRLF is taken; a trailing piece without one is dropped.
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = text.substr(start, end - start);
        // Every line needs an " at "; cutting from the last one drops the time.
        line.erase(line.rfind(" at "));
        // Every occurrence is replaced, so logs from runs with different subfolder names compare
        // equal.
        for (auto at = line.find(subfolder); at != std::string::npos; at = line.find(subfolder)) {
            line.replace(at, subfolder.size(), "<subfolder>");
        }
        lines.push_back(line);
    }
    return lines;
}

TEST_F(RealDrives, TwoSticksOntoTwoTargetsAlikeThroughTheWindowAndTheCli) {
    MountedImage first, second, diskA, diskB;
    if (!mount(first, ImageKind::ExFatFuse, "OSS BOTH1") || !mount(second, ImageKind::Ext4Loop, "OSSBOTH2") ||
        !mount(diskA, ImageKind::Ext4Loop, "OSSBOTHA") || !mount(diskB, ImageKind::ExFatFuse, "OSS BOTHB")) {
        return;
    }
    writeFile(first.mountPoint() / "Photos" / "2026" / "lake.jpg", std::string(200 * 1024, 'l'));
    writeFile(first.mountPoint() / "Photos" / "same.txt", "first");
    writeFile(first.mountPoint() / "loose.txt", "stays behind");
    writeFile(second.mountPoint() / "Photos" / "same.txt", "second");
    writeFile(second.mountPoint() / "Music" / "song.ogg", std::string(64 * 1024, 's'));
    // An empty folder, which treeOf records as "/", so the window and the CLI must treat it alike.
    std::filesystem::create_directories(second.mountPoint() / "Empty");

    // The window: only the two sticks ticked, both disks selected, one subfolder.
    form.ListDrives1();
    form.ListDrives2();
    for (std::size_t i = 1; i <= form.ListView1.count(); ++i) {
        auto& row = form.ListView1.at(i);
        row.ticked = row.root == first.root() || row.root == second.root();
    }
    for (const MountedImage* disk : {&diskA, &diskB}) {
        const auto target = position(form.ListView2, disk->root());
        ASSERT_TRUE(target);
        form.ListView2.at(*target).selected = true;
    }
    form.Option3 = true;
    form.Text1 = "ViaWindow/";
    form.PushButton17_Click();
    // The lists keep the mount table's order, which the numbers in the mount folders' names may turn round.
    const auto inListOrder = [&](const DriveList& list, std::vector<const MountedImage*> images) {
        std::sort(images.begin(), images.end(), [&](const MountedImage* a, const MountedImage* b) {
            return position(list, a->root()) < position(list, b->root());
        });
        return images;
    };
    const auto sources = inListOrder(form.ListView1, {&first, &second});
    const auto targets = inListOrder(form.ListView2, {&diskA, &diskB});
    const auto labelOf = [&](const MountedImage* disk) { return disk == &diskA ? "OSSBOTHA" : "OSS BOTHB"; };
    // The message names the targets in list order, joined by " and ".
    EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done.\n" + std::string(labelOf(targets[0])) + " and " +
                                                          labelOf(targets[1]) + " can be unplugged now."});

    // The same join through ossaline-cli, the drives named in the lists' order, its history log in a folder of
    // its own.
    testing::TemporaryFolder cliTemp;
    // The CLI gets the sources and targets in the window's list order, so the same source comes
    // last and wins.
    EXPECT_TRUE(testing::Run("TEMP=" + testing::Quote(cliTemp.path().string()) + " " + testing::Quote(OSSALINE_CLI) +
                             " join --source " + testing::Quote(sources[0]->root()) + " --source " +
                             testing::Quote(sources[1]->root()) + " --target " + testing::Quote(targets[0]->root()) +
                             " --target " + testing::Quote(targets[1]->root()) + " --subfolder ViaCli/"));

    for (const MountedImage* disk : {&diskA, &diskB}) {
        SCOPED_TRACE(disk->root());
        const auto viaWindow = treeOf(disk->mountPoint() / "ViaWindow");
        // The later source's file wins.
        EXPECT_EQ(viaWindow.at("Photos/same.txt"), sources[1] == &second ? "second" : "first");
        EXPECT_EQ(viaWindow.count("loose.txt"), 0u);
        EXPECT_EQ(treeOf(disk->mountPoint() / "ViaCli"), viaWindow);
    }
    const auto windowLines = historyWithoutTimes(form.HistoryLogPath, "ViaWindow/");
    // Two sources times two targets gives four lines.
    EXPECT_EQ(windowLines.size(), 4u);
    EXPECT_EQ(historyWithoutTimes(cliTemp.path() / "Ossaline.txt", "ViaCli/"), windowLines);
}

TEST_F(RealDrives, PluggingAndPullingAStickRefreshesBothLists) {
    testing::Application();
    // Each change the watcher reports goes through the same volume device-change handler the form
    // uses.
    MountTableWatcher watcher([this] { form.SysInfo1_DeviceChange(kVolumeDeviceType); });
    // The lists are filled before the mount, so the stick can only show up through a refresh.
    form.ListDrives1();
    form.ListDrives2();
    MountedImage stick;
    if (!mount(stick, ImageKind::Ext4Loop, "OSSPLUG")) {
        return;
    }

    // The watcher's change reaches the form only while PumpUntil runs the event loop, which waits
    // up to 10 s.
    testing::PumpUntil([&] { return position(form.ListView1, stick.root()).has_value(); }, 10s);
    ASSERT_TRUE(position(form.ListView1, stick.root()));
    ASSERT_TRUE(position(form.ListView2, stick.root()));
    // A newly arrived stick is ticked, and the refresh leaves the pointer back at its default.
    EXPECT_TRUE(form.ListView1.at(*position(form.ListView1, stick.root())).ticked);
    EXPECT_EQ(form.MousePointer, Pointer::Default);

    stick.unmount();
    // After the unmount, the refresh must drop the stick from both lists.
    testing::PumpUntil([&] { return !position(form.ListView1, stick.root()).has_value(); }, 10s);
    EXPECT_FALSE(position(form.ListView1, stick.root()));
    EXPECT_FALSE(position(form.ListView2, stick.root()));
}

} // namespace
} // namespace ossaline
