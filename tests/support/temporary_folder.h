#pragma once

// A fresh folder under the temporary folder, removed with everything in it, and small file helpers.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace ossaline::testing {

class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
#ifdef _WIN32
        // No mkdtemp: a random name, which create_directory refuses when it is taken.
        std::random_device random;
        for (int attempt = 0; path_.empty(); ++attempt) {
            const auto candidate = base / ("ossaline-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
            } else if (attempt > 100) {
                throw std::runtime_error("cannot make a temporary folder");
            }
        }
#else
        std::string pattern = (base / "ossaline-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path_ = pattern;
#endif
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const {
        return path_;
    }
    // With a trailing separator, like a drive root.
    std::string root() const {
        return (path_ / "").make_preferred().string();
    }
    // In the host's form: "a/b" names a\b on Windows.
    std::string operator/(const std::string& name) const {
        return (path_ / name).make_preferred().string();
    }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace ossaline::testing
