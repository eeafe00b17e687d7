// Benchmark driver for the copy engine.
//   copy_bench generate DATA_DIR [SCALE]   makes DATA_DIR/small, DATA_DIR/big and DATA_DIR/mixed (fixed seed)
//   copy_bench many FOLDER COUNT           makes COUNT tiny files, 1,000 to a folder
//   copy_bench copy SOURCE DESTINATION... [--no-flush] [--all] [--verify] [--workers N]
//   copy_bench read FOLDER                 reads every file below FOLDER once more from its device
// hyperfine times the copy; bench/copy/run.sh compares it with cp -a, rsync -a and tar.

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

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using ossaline::PathFlavour;

// Measures the copy without its closing flush, for comparison with a plain cp -a.
class NoFlushFileSystem : public ossaline::PosixFileSystem {
public:
    void flushVolume(const ossaline::FolderHandle&) override {}
};

class Generator {
public:
    Generator()
        : random_(20240601)
        , pool_(8u << 20) {
        for (auto& byte : pool_) {
            byte = static_cast<char>(random_());
        }
    }

    // count files of minSize-maxSize bytes named prefix + number + extension in folder.
    void files(const fs::path& folder, int count, const std::string& prefix, const std::string& extension,
               std::uint64_t minSize, std::uint64_t maxSize) {
        fs::create_directories(folder);
        std::uniform_int_distribution<std::uint64_t> size(minSize, maxSize);
        for (int file = 0; file < count; ++file) {
            write(folder / (prefix + std::to_string(file) + extension), size(random_));
        }
    }

private:
    void write(const fs::path& path, std::uint64_t size) {
        std::uniform_int_distribution<std::size_t> start(0, pool_.size() - 1);
        std::size_t offset = start(random_);
        std::ofstream out(path, std::ios::binary);
        while (size > 0) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, pool_.size() - offset));
            out.write(pool_.data() + offset, static_cast<std::streamsize>(count));
            size -= count;
            offset = 0;
        }
        if (!out) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }

    std::mt19937_64 random_;
    std::vector<char> pool_;
};

int scaled(int count, double scale) {
    return std::max(1, static_cast<int>(count * scale));
}

int generate(const fs::path& data, double scale) {
    Generator make;
    constexpr std::uint64_t KiB = 1024;
    constexpr std::uint64_t MiB = 1024 * KiB;
    // small: ~20,000 files of 1-64 KiB, 20 top folders x 10 subfolders x 100 files (scaled by file count).
    for (int top = 0; top < 20; ++top) {
        for (int sub = 0; sub < 10; ++sub) {
            make.files(data / "small" / ("folder" + std::to_string(top)) / ("sub" + std::to_string(sub)),
                       scaled(100, scale), "IMG_", ".jpg", 1 * KiB, 64 * KiB);
        }
    }
    // big: 4 x 256 MiB (scaled by size).
    const auto bigSize = std::max<std::uint64_t>(static_cast<std::uint64_t>(256.0 * scale * MiB), 1);
    make.files(data / "big" / "Video", 4, "clip", ".mp4", bigSize, bigSize);
    // mixed, a photo and music stick: documents, photos and songs (scaled by file count).
    for (int folder = 0; folder < 10; ++folder) {
        make.files(data / "mixed" / "Documents" / ("Project" + std::to_string(folder)), scaled(200, scale), "note",
                   ".txt", 1 * KiB, 200 * KiB);
    }
    for (int month = 1; month <= 4; ++month) {
        make.files(data / "mixed" / "DCIM" / ("2024-0" + std::to_string(month)), scaled(25, scale), "IMG_", ".jpg",
                   1 * MiB, 4 * MiB);
    }
    for (int album = 0; album < 4; ++album) {
        make.files(data / "mixed" / "Music" / ("Album" + std::to_string(album)), scaled(5, scale), "track", ".mp3",
                   3 * MiB, 8 * MiB);
    }
    return 0;
}

int many(const fs::path& folder, int count) {
    Generator make;
    for (int made = 0; made < count; made += 1000) {
        make.files(folder / "Files" / ("part" + std::to_string(made / 1000)), std::min(1000, count - made), "f", ".dat",
                   0, 512);
    }
    return 0;
}

int copy(const std::string& source, const std::vector<std::string>& destinations, bool flush,
         const ossaline::CopyOptions& options) {
    ossaline::PosixFileSystem flushing;
    NoFlushFileSystem notFlushing;
    ossaline::FileSystem& files = flush ? static_cast<ossaline::FileSystem&>(flushing) : notFlushing;
    bool complete = true;
    for (const std::string& destination : destinations) {
        fs::create_directories(destination);
        const ossaline::CopyOutcome outcome =
            ossaline::CopyAllFolders(files, PathFlavour::Posix, source, destination, options, {});
        for (const auto& failure : outcome.failures) {
            std::cerr << failure.path << ": " << failure.reason << "\n";
        }
        complete = complete && outcome.complete();
    }
    return complete ? 0 : 1;
}

// Reads each file as the verified copy reads its copies back: its cached pages dropped first, so the bytes
// come from the device. What reading the data once more costs.
int readAgain(const fs::path& folder) {
    std::vector<char> buffer(1u << 20);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw std::runtime_error("cannot read " + entry.path().string());
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 2 && args[0] == "generate") {
            return generate(args[1], args.size() >= 3 ? std::stod(args[2]) : 1.0);
        }
        if (args.size() == 2 && args[0] == "read") {
            return readAgain(args[1]);
        }
        if (args.size() == 3 && args[0] == "many") {
            return many(args[1], std::stoi(args[2]));
        }
        if (args.size() >= 3 && args[0] == "copy") {
            bool flush = true;
            ossaline::CopyOptions options;
            std::vector<std::string> destinations;
            for (std::size_t i = 2; i < args.size(); ++i) {
                if (args[i] == "--no-flush") {
                    flush = false;
                } else if (args[i] == "--all") {
                    options.quickCheck = false;
                } else if (args[i] == "--verify") {
                    options.verify = true;
                } else if (args[i] == "--workers" && i + 1 < args.size()) {
                    options.workers = static_cast<unsigned>(std::stoul(args[++i]));
                } else {
                    destinations.push_back(args[i]);
                }
            }
            return copy(args[1], destinations, flush, options);
        }
    } catch (const std::exception& error) {
        std::cerr << "copy_bench: " << error.what() << "\n";
        return 1;
    }
    std::cerr << "usage: copy_bench generate DATA_DIR [SCALE] | many FOLDER COUNT |"
                 " copy SOURCE DESTINATION... [--no-flush] [--all] [--verify] [--workers N] | read FOLDER\n";
    return 2;
}
