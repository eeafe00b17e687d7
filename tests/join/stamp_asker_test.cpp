/*
 * Checks that StampAsker, built over the host files with 3 as its second argument, answers a batch
 * of names with one optional stamp per name, in the same order as the names. Each answer must
 * match what existingFile reports for that name alone, across a full folder, a nearly empty one
 * and a revisit of the first.
 */
#include "join/stamp_asker.h"

#include "support/file_system_decorator.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ossaline {
namespace {

// Folder after folder, large and empty, each name's answer comes back in its place, as one thread alone would find it.
TEST(StampAsker, EachNameGetsItsOwnAnswerFolderAfterFolder) {
    testing::TemporaryFolder dir;
    testing::FileSystemDecorator files;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        names.push_back("f" + std::to_string(i));
        // Every third name (f0, f3, ...) is left out, so the answers mix present and missing
        // files. File fN holds N bytes, so an answer landing in the wrong slot shows up as a size
        // mismatch.
        if (i % 3 != 0) {
            testing::writeFile(std::filesystem::path(dir / "a") / names.back(),
                               std::string(static_cast<std::size_t>(i), 'x'));
        }
    }
    testing::writeFile(dir / "b/f1", "b");
    StampAsker asker(files, 3);

    for (const char* folder : {"a", "b", "a"}) {
        SCOPED_TRACE(folder);
        const FolderHandle handle = files.openFolder(dir / folder);
        const std::vector<std::optional<FileStamp>> stamps = asker.ask(handle, names);
        ASSERT_EQ(stamps.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::optional<FileStamp> alone = files.existingFile(handle, names[i]);
            ASSERT_EQ(stamps[i].has_value(), alone.has_value()) << names[i];
            if (alone) {
                EXPECT_EQ(stamps[i]->size, alone->size) << names[i];
            }
        }
        EXPECT_TRUE(asker.ask(handle, {}).empty());
    }
}

} // namespace
} // namespace ossaline
