/*
 * Table tests for the path helpers in both flavours. POSIX treats only '/' as a separator, so a
 * backslash is part of a name, while Windows treats both '\' and '/' as separators. Each case
 * names its flavour, input and expected result, and each loop traces the input on failure.
 * JoinPath, the pair of trailing-separator helpers, FixPath and LastPathPart are each checked on
 * their own.
 */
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

struct JoinCase {
    PathFlavour flavour;
    std::string folder;
    std::string name;
    std::string expected;
};

TEST(JoinPath, PutsOneSeparatorBetweenFolderAndName) {
    // A folder that already ends in a separator of its flavour gets none added, and neither does a
    // drive root like E:\.
    const std::vector<JoinCase> cases = {
        {PathFlavour::Posix, "/media/a", "Photos", "/media/a/Photos"},
        {PathFlavour::Posix, "/media/a/", "Photos", "/media/a/Photos"},
        {PathFlavour::Posix, "/", "media", "/media"},
        {PathFlavour::Posix, "/media/a\\", "b", "/media/a\\/b"}, // a backslash is part of a POSIX name
        {PathFlavour::Windows, "E:\\Backup", "Photos", "E:\\Backup\\Photos"},
        {PathFlavour::Windows, "E:\\", "Photos", "E:\\Photos"},
        {PathFlavour::Windows, "E:/Backup/", "*", "E:/Backup/*"},
        // No folder: the name alone, never a path from the root.
        {PathFlavour::Posix, "", "Photos", "Photos"},
        {PathFlavour::Windows, "", "Photos", "Photos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " + " + c.name);
        EXPECT_EQ(JoinPath(c.folder, c.name, c.flavour), c.expected);
    }
}

TEST(TrailingSeparators, AreAddedOnceAndRemovedAllButARoots) {
    // Adding is a no-op when a separator is already there, and an empty path stays empty instead
    // of becoming a root.
    const std::vector<PathCase> with = {
        {PathFlavour::Posix, "/media/a", "/media/a/"},
        {PathFlavour::Posix, "/media/a/", "/media/a/"},
        {PathFlavour::Windows, "E:\\", "E:\\"},
        {PathFlavour::Windows, "E:\\Backup", "E:\\Backup\\"},
        {PathFlavour::Windows, "E:/Backup/", "E:/Backup/"},
        {PathFlavour::Posix, "", ""},
    };
    for (const auto& c : with) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(WithTrailingSeparator(c.input, c.flavour), c.expected);
    }
    const std::vector<PathCase> without = {
        {PathFlavour::Posix, "/media/a//", "/media/a"},
        {PathFlavour::Posix, "/", "/"},
        {PathFlavour::Posix, "///", "/"},
        {PathFlavour::Posix, "/media/a\\", "/media/a\\"},
        {PathFlavour::Windows, "C:\\Program Files\\Ossaline\\", "C:\\Program Files\\Ossaline"},
        {PathFlavour::Windows, "C:\\Program Files\\Ossaline", "C:\\Program Files\\Ossaline"},
        {PathFlavour::Windows, "C:\\", "C:\\"},
        {PathFlavour::Windows, "C:/", "C:/"},
        {PathFlavour::Windows, "\\\\server\\share\\/", "\\\\server\\share"},
    };
    for (const auto& c : without) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(WithoutTrailingSeparators(c.input, c.flavour), c.expected);
    }
}

TEST(FixPath, CleansSeparatorsInBothFlavours) {
    // On Windows, a run of backslashes after the start shortens from two to one and from three to
    // two, and the start becomes exactly two, whether it had one, three or four; a forward slash
    // inside the path is left as is. On POSIX, any run of slashes becomes one and backslashes
    // stay.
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
    // A path ending in its separator, a root included, gives an empty last part, and a path with
    // no separator comes back whole.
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
