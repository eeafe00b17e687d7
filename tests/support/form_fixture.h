#pragma once

// A window model over the fake platform, with real temporary folders standing for the media.

#include "app/form1.h"
#include "platform/fake/fake_platform.h"
#include "support/host_file_system.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ossaline::testing {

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
    HostFileSystem host;
    fake::FakePlatform fake{host};
    Form1 form{fake.platform};
};

} // namespace ossaline::testing
