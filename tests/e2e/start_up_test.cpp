// Start-up against the real settings file and the real drives of this machine.

#include "app/form1.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/linux_drive_service.h"
#include "platform/linux/linux_settings.h"
#include "platform/linux/posix_file_system.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

namespace ossaline {
namespace {

class RealStartUp : public ::testing::Test {
protected:
    // The settings file lies inside the test's temporary folder, so each test starts from its own
    // file.
    std::string settingsFile() const { return (temp.path() / "Vantrel" / "Ossaline Software.ini").string(); }
    // Each call builds its own settings, platform and form and runs Form_Load; the form is gone
    // when start returns, and only the copied values remain.
    void start() {
        LinuxSettings settings(settingsFile());
        Platform platform{drives, files, settings, ui, clock, environment, PathFlavour::Posix};
        Form1 form(platform);
        form.Form_Load();
        option3 = form.Option3;
        option4 = form.Option4;
        text1 = form.Text1;
    }

    testing::TemporaryFolder temp;
    LinuxDriveService drives;
    PosixFileSystem files;
    fake::FakeUserInterface ui;
    fake::FakeClock clock;
    fake::FakeEnvironment environment;
    bool option3 = false, option4 = false;
    std::string text1;
};

TEST_F(RealStartUp, AStoredInventoryIsLeftAsItIsInTheFile) {
    // Form_Load must leave the stored Snapshot line in the file as it is and take the stored
    // options.
    testing::writeFile(settingsFile(), "[Ossaline%20Software]\nSnapshot=kept\nOption3=True\nOption4=False\n");
    environment.program = temp.path().string();
    testing::writeFile(temp.path() / "Samples" / "a.txt", "a");
    start();
    const std::string text = testing::readFile(settingsFile());
    EXPECT_NE(text.find("Snapshot=kept"), std::string::npos) << text;
    EXPECT_TRUE(option3);
    EXPECT_FALSE(option4);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(RealStartUp, TheChoiceComesBackAfterARestart) {
    {
        LinuxSettings settings(settingsFile());
        Platform platform{drives, files, settings, ui, clock, environment, PathFlavour::Posix};
        Form1 form(platform);
        form.Form_Load();
        form.setOption3(true);
        form.setText1("Holiday Photos/");
    }
    start();
    EXPECT_TRUE(option3);
    EXPECT_FALSE(option4);
    EXPECT_EQ(text1, "Holiday Photos/");
}

TEST_F(RealStartUp, AGarbledSettingsFileNeverStopsStartUp) {
    // The length keeps the leading NUL byte, at which a plain C string would end; 40 bytes cut the
    // text inside the last section header.
    testing::writeFile(settingsFile(), std::string("\0\1[[[\n=Option3=\xff\xfe\nOption4\n[Ossaline%20Software\n", 40));
    start();
    // Even from garbled text, start-up ends with Option4 on and Option3 off.
    EXPECT_TRUE(option4);
    EXPECT_FALSE(option3);
}

} // namespace
} // namespace ossaline
