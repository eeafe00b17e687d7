// Both programs over declared drives (OSSALINE_FAKE_DRIVES), composed as the programs compose them:
// only the drives are declared; the settings file, the clock and TEMP are the machine's own.

#include "app/form1.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/linux_clock.h"
#include "platform/platform_choice.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ossaline {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

TEST(DemoDrives, AJoinLogsToTempWithTheRealClockAndTheChoiceSurvivesARestart) {
    struct Case {
        const char* name;
        std::string stick, disk, subfolder;
    };
    const std::vector<Case> cases = {
        {"Windows-style roots", "E:\\", "F:\\", "Joined\\"},
        {"mount points", "/media/demo/STICK/", "/media/demo/DISK/", "Joined/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryFolder temp;
        const fs::path stick = temp.path() / "stick", disk = temp.path() / "disk", logs = temp.path() / "logs";
        writeFile(stick / "Photos" / "lake.jpg", "lake");
        fs::create_directories(disk);
        fs::create_directories(logs);
        writeFile(temp.path() / "drives.txt",
                  "root=" + c.stick + "\ttype=2\tlabel=STICK\tmedium=" + stick.string() + "\tcapacity=1073741824\n" +
                      "root=" + c.disk + "\ttype=3\tlabel=DISK\tmedium=" + disk.string() + "\tcapacity=1073741824\n");
        ::setenv("OSSALINE_FAKE_DRIVES", (temp.path() / "drives.txt").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
        ::setenv("TEMP", logs.c_str(), 1);
        fake::FakeUserInterface ui;
        {
            PlatformChoice choice(ui);
            EXPECT_FALSE(choice.realDrives());
            Form1 form(choice.platform());
            form.Form_Load();
            // Form_Load lists only the drives it offers as sources, so the declared stick must be
            // the single row, and it starts ticked; rows are numbered from 1.
            ASSERT_EQ(form.ListView1.count(), 1u);
            EXPECT_TRUE(form.ListView1.at(1).ticked);
            // Exactly one target row is selected: the one whose declared root matches this case's
            // disk root, whatever order the rows come in.
            for (std::size_t i = 1; i <= form.ListView2.count(); ++i) {
                form.ListView2.at(i).selected = form.ListView2.at(i).root == c.disk;
            }
            form.setOption3(true);
            form.setText1(c.subfolder);

            LinuxClock clock;
            // The log stamps its line with the time of the join, so the clock is read on both
            // sides of the click. If a second boundary falls between the two reads, the stamp
            // equals one or the other.
            const std::string before = clock.nowAsGeneralDate();
            form.PushButton17_Click();
            const std::string after = clock.nowAsGeneralDate();

            EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done."});
            EXPECT_EQ(readFile(disk / "Joined" / "Photos" / "lake.jpg"), "lake");
            const std::string line = c.stick + " was copied to " + c.disk + c.subfolder + " at ";
            const std::string log = readFile(logs / "Ossaline.txt");
            EXPECT_TRUE(log == line + before + "\r\n" || log == line + after + "\r\n") << log;
        }
        {
            // A fresh PlatformChoice and Form1 stand for a restart. The second Form_Load can only
            // have Option3 and Text1 back from the settings file under XDG_CONFIG_HOME, which the
            // first form wrote.
            PlatformChoice choice(ui);
            Form1 form(choice.platform());
            form.Form_Load();
            EXPECT_TRUE(form.Option3);
            EXPECT_EQ(form.Text1, c.subfolder);
        }
        // The settings file's path is built from XDG_CONFIG_HOME, so each case reads the file that
        // its own temporary folder holds.
        const std::string settings = readFile(temp.path() / "config" / "Vantrel" / "Ossaline Software.ini");
        EXPECT_NE(settings.find("Snapshot="), std::string::npos) << settings;
        // TEMP names a folder about to go, and the next temporary folder is made under TEMP.
        ::unsetenv("TEMP");
        ::unsetenv("OSSALINE_FAKE_DRIVES");
    }
}

} // namespace
} // namespace ossaline
