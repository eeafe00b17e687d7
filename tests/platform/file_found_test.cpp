/*
 * Checks that FileFound is true only for an existing file: a missing file, an empty path and a
 * path through a file as though it were a folder all give false.
 */
#include "platform/file_found.h"
#include "support/host_file_system.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

namespace ossaline {
namespace {

TEST(FileFound, IsFalseForEveryFailure) {
    testing::TemporaryFolder temp;
    testing::HostFileSystem files;
    testing::writeFile(temp.path() / "HAND-M.CUR", "x");
    EXPECT_TRUE(FileFound(files, temp / "HAND-M.CUR"));
    EXPECT_FALSE(FileFound(files, temp / "missing.cur"));
    EXPECT_FALSE(FileFound(files, ""));
    EXPECT_FALSE(FileFound(files, temp / "HAND-M.CUR/inside"));
}

} // namespace
} // namespace ossaline
