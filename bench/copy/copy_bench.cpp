// Benchmark driver for the copy engine.
//   copy_bench generate DATA_DIR [SCALE]   makes DATA_DIR/small and DATA_DIR/big with a fixed seed
//   copy_bench copy SOURCE DESTINATION [--no-flush]
// hyperfine times the copy; bench/copy/run.sh compares it with cp -a and rsync -a.

#include "join/copy_all_folders.h"
#include "platform/linux/posix_file_system.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ossaline::PathFlavour;

// Measures the copy without its closing flush, for comparison with a plain cp -a.
class NoFlushFileSystem : public ossaline::PosixFileSystem {
public:
    void flushVolume(const ossaline::FolderHandle&) override {}
};

void writeSlice(const fs::path& path, const std::vector<char>& pool, std::size_t offset, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    while (size > 0) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, pool.size() - offset));
        out.write(pool.data() + offset, static_cast<std::streamsize>(count));
        size -= count;
        offset = 0;
    }
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

int generate(const fs::path& data, double scale) {
    std::mt19937_64 random(20240601);
    std::vector<char> pool(8u << 20);
    for (auto& byte : pool) {
        byte = static_cast<char>(random());
    }
    // ~20,000 files of 1-64 KiB, 20 top folders x 10 subfolders x 100 files (scaled by file count).
    const fs::path small = data / "small";
    const int filesPerFolder = std::max(1, static_cast<int>(100 * scale));
    std::uniform_int_distribution<std::uint64_t> smallSize(1024, 64 * 1024);
    std::uniform_int_distribution<std::size_t> offset(0, pool.size() - 64 * 1024);
    for (int top = 0; top < 20; ++top) {
        for (int sub = 0; sub < 10; ++sub) {
            const fs::path folder = small / ("folder" + std::to_string(top)) / ("sub" + std::to_string(sub));
            fs::create_directories(folder);
            for (int file = 0; file < filesPerFolder; ++file) {
                writeSlice(folder / ("IMG_" + std::to_string(file) + ".jpg"), pool, offset(random), smallSize(random));
            }
        }
    }
    // 4 x 256 MiB (scaled by size).
    const fs::path big = data / "big" / "Video";
    fs::create_directories(big);
    const auto bigSize = static_cast<std::uint64_t>(256.0 * scale * (1 << 20));
    for (int file = 0; file < 4; ++file) {
        writeSlice(big / ("clip" + std::to_string(file) + ".mp4"), pool, offset(random),
                   std::max<std::uint64_t>(bigSize, 1));
    }
    return 0;
}

int copy(const std::string& source, const std::string& destination, bool flush) {
    ossaline::PosixFileSystem flushing;
    NoFlushFileSystem notFlushing;
    ossaline::FileSystem& files = flush ? static_cast<ossaline::FileSystem&>(flushing) : notFlushing;
    fs::create_directories(destination);
    const ossaline::CopyOutcome outcome =
        ossaline::CopyAllFolders(files, PathFlavour::Posix, source, destination, true, {});
    for (const auto& failure : outcome.failures) {
        std::cerr << failure.path << ": " << failure.reason << "\n";
    }
    return outcome.complete() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 2 && args[0] == "generate") {
            return generate(args[1], args.size() >= 3 ? std::stod(args[2]) : 1.0);
        }
        if (args.size() >= 3 && args[0] == "copy") {
            return copy(args[1], args[2], !(args.size() >= 4 && args[3] == "--no-flush"));
        }
    } catch (const std::exception& error) {
        std::cerr << "copy_bench: " << error.what() << "\n";
        return 1;
    }
    std::cerr << "usage: copy_bench generate DATA_DIR [SCALE] | copy SOURCE DESTINATION [--no-flush]\n";
    return 2;
}
