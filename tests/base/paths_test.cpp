#include "base/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ossaline {
namespace {

struct PathCase {
    PathFlavour flavour;
    std::string input;
    std::string expected;
};

TEST(FixPath, CleansSeparatorsInBothFlavours) {
    const std::vector<PathCase> cases = {
        {PathFlavour::Windows, "E:\\Backup\\", "E:\\Backup\\"},
        {PathFlavour::Windows, "E:\\\\Backup", "E:\\Backup"},
        {PathFlavour::Windows, "E:\\\\\\Backup", "E:\\\\Backup"},
        {PathFlavour::Windows, "\\\\\\server\\share", "\\\\server\\share"},
        {PathFlavour::Windows, "\\server\\\\share", "\\\\server\\share"},
        {PathFlavour::Windows, "\\\\\\\\", "\\\\"},
        {PathFlavour::Windows, "\\", "\\\\"},
        {PathFlavour::Windows, "E:\\a/b c\\", "E:\\a/b c\\"},
        {PathFlavour::Windows, "", ""},
        {PathFlavour::Posix, "/media/a//Backup/", "/media/a/Backup/"},
        {PathFlavour::Posix, "//media/a", "/media/a"},
        {PathFlavour::Posix, "/media/a///b\\\\c", "/media/a/b\\\\c"},
        {PathFlavour::Posix, "////", "/"},
        {PathFlavour::Posix, "/media/a/Backup/", "/media/a/Backup/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FixPath(c.input, c.flavour), c.expected);
    }
}

TEST(LastPathPart, TakesTheTextAfterTheLastSeparator) {
    const std::vector<PathCase> cases = {
        {PathFlavour::Windows, "C:\\Data\\Photos", "Photos"},
        {PathFlavour::Windows, "C:\\Data\\", ""},
        {PathFlavour::Windows, "Photos", "Photos"},
        {PathFlavour::Windows, "D:\\", ""},
        {PathFlavour::Posix, "/home/u/Data/Photos", "Photos"},
        {PathFlavour::Posix, "/", ""},
        {PathFlavour::Posix, "/home/u/", ""},
        {PathFlavour::Posix, "Photos", "Photos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(LastPathPart(c.input, c.flavour), c.expected);
    }
}

} // namespace
} // namespace ossaline
