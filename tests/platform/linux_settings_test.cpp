/*
 * Checks LinuxSettings, a key-value store kept in an INI file. Absent keys read as nullopt, and
 * values round-trip exactly through a fresh store opened on the same file. The default path
 * follows XDG_CONFIG_HOME, and refused writes, a FIFO and a damaged file each end in PlatformError
 * naming the file, or in no crash.
 */
#include "platform/linux/linux_settings.h"

#include "platform/linux_test_support.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace ossaline {
namespace {

using testing::TempFolder;
using testing::WriteFile;

// Reads the file byte for byte, so the test can look at the INI text the store wrote.
std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(LinuxSettingsTest, AnEmptyStoreHasNoValues) {
    TempFolder temp;
    LinuxSettings settings((temp.path() / "Vantrel" / "Ossaline Software.ini").string());
    EXPECT_EQ(settings.read("Option3"), std::nullopt);
    EXPECT_EQ(settings.read("Output Folder"), std::nullopt);
}

TEST(LinuxSettingsTest, ValuesReadBackExactlyAndSurviveIntoAnotherStoreOnTheSameFile) {
    TempFolder temp;
    const std::string file = (temp.path() / "Vantrel" / "Ossaline Software.ini").string();
    // The values cover what an INI writer must escape or keep: an empty string, INI comment and
    // assignment characters, quotes, a backslash, non-ASCII text, and a long value ending in a tab
    // and a newline.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Option3", "False"},
        {"Option4", "True"},
        {"Output Folder", ""}, // an empty value is a value, not an absent key
        {"LastFolderDot", "/media/alice/MY STICK/a;b=c #d \"q\" \\ é"},
        {"Snapshot", std::string(3000, 'z') + "\t\n"},
    };
    {
        LinuxSettings settings(file);
        for (const auto& [key, value] : values) {
            settings.write(key, value);
        }
        settings.write("Option3", "True"); // replaces
        EXPECT_EQ(settings.read("Option3"), "True");
    }
    // This store opens only after the first one is destroyed at the closing brace, so the values
    // must have reached the file.
    LinuxSettings again(file);
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key);
        EXPECT_EQ(again.read(key), key == "Option3" ? "True" : value);
    }
    // All keys live in the one section named after the product.
    const std::string text = ReadWhole(file);
    // The space in the section name is stored percent-encoded. The second check finds no '[' after
    // the first ']', so there is only one section.
    EXPECT_NE(text.find("[Ossaline%20Software]"), std::string::npos) << text;
    EXPECT_EQ(text.find('[', text.find(']')), std::string::npos) << text;
}

TEST(LinuxSettingsTest, TheDefaultFileHonoursXdgConfigHome) {
    TempFolder temp;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because the string getenv returns may be overwritten by the setenv that
    // follows.
    const std::string saved = old != nullptr ? old : "";
    ::setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1);
    {
        LinuxSettings settings;
        EXPECT_EQ(settings.filePath(), (temp.path() / "Vantrel" / "Ossaline Software.ini").string());
        settings.write("Option4", "True");
    }
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "Vantrel" / "Ossaline Software.ini"));
    // Restores the variable, or removes it if it was unset, so later tests in the process see the
    // original environment.
    if (old != nullptr) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(LinuxSettingsTest, ARefusedWriteThrowsNamingTheFile) {
    TempFolder temp;
    // Root writes through any permission bits, so the folder is made impossible instead: it is a file.
    WriteFile(temp.path() / "Vantrel", "not a folder");
    const std::string file = (temp.path() / "Vantrel" / "Ossaline Software.ini").string();
    LinuxSettings settings(file);
    // The error message must name both the file path and the key that could not be written.
    try {
        settings.write("Option3", "True");
        FAIL() << "the write was accepted";
    } catch (const PlatformError& error) {
        EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("Option3"), std::string::npos) << error.what();
    }
    EXPECT_EQ(settings.read("Option3"), std::nullopt);
}

TEST(LinuxSettingsTest, AFifoAtTheFilesPlaceIsRefusedWithoutHanging) {
    TempFolder temp;
    const auto fifo = temp.path() / "fifo.ini";
    // Opening a FIFO for reading blocks until a writer appears, so a store that opened it without
    // checking would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(20); // a hang fails the test instead of stopping the suite
    LinuxSettings settings(fifo.string());
    // Reading and writing must both be refused, with a message that names the path and says it is
    // not a regular file.
    for (const auto& attempt : std::vector<std::function<void()>>{[&] { (void)settings.read("Option3"); },
                                                                  [&] { settings.write("Option3", "True"); }}) {
        try {
            attempt();
            ADD_FAILURE() << "a FIFO was taken for the settings";
        } catch (const PlatformError& error) {
            EXPECT_NE(std::string(error.what()).find(fifo.string()), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos) << error.what();
        }
    }
    ::alarm(0);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));

    // A link to a real settings file is still followed: settings kept elsewhere stay in use.
    WriteFile(temp.path() / "real.ini", "[Ossaline%20Software]\nOption3=True\n");
    std::filesystem::create_symlink(temp.path() / "real.ini", temp.path() / "linked.ini");
    EXPECT_EQ(LinuxSettings((temp.path() / "linked.ini").string()).read("Option3"), "True");
}

TEST(LinuxSettingsTest, AFileThatIsNotIniDoesNotCrash) {
    TempFolder temp;
    const auto file = temp.path() / "broken.ini";
    // Holds an unclosed section header, an empty key, non-text bytes and a run of brackets. The
    // explicit length keeps the bytes after the embedded NUL.
    WriteFile(file, std::string("[Ossaline%20Software\n=\n\xff\xfe\x00garbage\n[[[\nOption3\n", 37));
    LinuxSettings settings(file.string());
    EXPECT_NO_FATAL_FAILURE((void)settings.read("Option3"));
    // The write may either succeed and read back, or throw PlatformError naming the file. Both
    // outcomes are accepted.
    try {
        settings.write("Option4", "True");
        EXPECT_EQ(settings.read("Option4"), "True");
    } catch (const PlatformError& error) {
        EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace ossaline
