// A test run that was killed (a timeout, Ctrl+C) leaves its mounts under /media, and a FUSE mount whose
// server went with it answers nothing. Such drives would show up in every later test that lists the
// machine's drives, so they are removed before the tests start.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The process that made a folder named <prefix><pid>[-<n>], if the name says so.
pid_t OwnerOf(const std::string& name) {
    for (const std::string prefix : {"ossaline-test-", "ossaline-power-"}) {
        if (name.rfind(prefix, 0) == 0) {
            return static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
        }
    }
    return 0;
}

bool HasEnded(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Mount points under folder, deepest first, with the device each was mounted from.
std::vector<std::pair<std::string, std::string>> MountsUnder(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> mounts;
    std::ifstream table("/proc/self/mounts");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string device, written;
        fields >> device >> written;
        std::string point; // the table writes a space as \040
        for (std::size_t at = 0; at < written.size(); ++at) {
            const bool space = written.compare(at, 4, "\\040") == 0;
            point += space ? ' ' : written[at];
            at += space ? 3 : 0;
        }
        if (point.rfind(folder.string() + "/", 0) == 0) {
            mounts.emplace_back(point, device);
        }
    }
    std::reverse(mounts.begin(), mounts.end());
    return mounts;
}

void RemoveMountsOfEndedRuns() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/media", error)) {
        if (!HasEnded(OwnerOf(entry.path().filename().string()))) {
            continue;
        }
        for (const auto& [point, device] : MountsUnder(entry.path())) {
            std::system(("umount -l '" + point + "' >/dev/null 2>&1").c_str());
            if (device.rfind("/dev/loop", 0) == 0) {
                std::system(("losetup -d '" + device + "' >/dev/null 2>&1").c_str());
            }
        }
        if (MountsUnder(entry.path()).empty()) { // never a walk into a drive still mounted
            fs::remove_all(entry.path(), error);
        }
    }
}

class LeftoverMounts : public ::testing::Environment {
public:
    void SetUp() override {
        if (::geteuid() == 0) {
            RemoveMountsOfEndedRuns();
        }
    }
};

const auto* const kLeftoverMounts = ::testing::AddGlobalTestEnvironment(new LeftoverMounts);

} // namespace
