#include "join/run_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ossaline {
namespace {

std::vector<PathDigest> digestsOf(const std::vector<std::string>& paths) {
    std::vector<PathDigest> digests;
    for (const std::string& path : paths) {
        digests.push_back(DigestOfPath(path));
    }
    std::sort(digests.begin(), digests.end());
    return digests;
}

// Copies added one after another, each overlapping the ones before: every path is found with the last copy
// that placed it, and written once any copy wrote it.
TEST(RunPaths, KeepsTheLastHolderAndWhetherAnyCopyWroteEachPath) {
    std::vector<std::string> first, second;
    for (int i = 0; i < 500; ++i) {
        first.push_back("DCIM/100CANON/IMG_" + std::to_string(i) + ".JPG");
        second.push_back("DCIM/100CANON/IMG_" + std::to_string(i + 250) + ".JPG");
    }
    RunPaths paths;
    // The first copy found its first 100 files in place and failed IMG_200.
    std::vector<std::string> placed = first;
    placed.erase(placed.begin() + 200);
    paths.add(0, digestsOf({first.begin() + 100, first.end()}), digestsOf(placed));
    paths.add(1, digestsOf(second), digestsOf(second));

    EXPECT_EQ(paths.size(), 750u);
    for (int i = 0; i < 750; ++i) {
        const std::string path = "DCIM/100CANON/IMG_" + std::to_string(i) + ".JPG";
        SCOPED_TRACE(path);
        EXPECT_EQ(paths.written(path), i >= 100);
        EXPECT_EQ(paths.holder(path), i >= 250 ? 1u : i == 200 ? RunPaths::kNone : 0u);
    }
    EXPECT_EQ(paths.holder("DCIM/100CANON/IMG_750.JPG"), RunPaths::kNone);
    EXPECT_FALSE(paths.written("DCIM/100CANON/IMG_750.JPG"));
    EXPECT_NE(DigestOfPath("Docs/a.txt"), DigestOfPath("Docs/b.txt"));
}

} // namespace
} // namespace ossaline
