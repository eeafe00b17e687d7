#pragma once

// A window model over the fake platform, with real temporary folders standing for the media.

#include "app/form1.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/posix_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ossaline::testing {

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ossaline-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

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

class FormFixture : public ::testing::Test {
protected:
    // A drive whose medium is a fresh folder under the fixture's temporary folder.
    fake::FakeDrive& addDrive(const std::string& root, int type, const std::string& label = {}) {
        fake::FakeDrive drive;
        drive.root = root;
        drive.type = type;
        drive.label = label;
        drive.medium = temp / ("drive-" + std::to_string(fake.drives.drives.size()));
        std::filesystem::create_directories(drive.medium);
        drive.capacityBytes = std::uint64_t{1} << 30;
        fake.drives.drives.push_back(drive);
        return fake.drives.drives.back();
    }

    std::filesystem::path medium(const std::string& root) { return fake.drives.find(root)->medium; }

    std::vector<std::string> roots(const DriveList& list) const {
        std::vector<std::string> result;
        for (const auto& row : list.rows()) {
            result.push_back(row.root);
        }
        return result;
    }

    TemporaryFolder temp;
    PosixFileSystem host;
    fake::FakePlatform fake{host};
    Form1 form{fake.platform};
};

} // namespace ossaline::testing
