#pragma once

// Small images mounted for real under /media (where desktops mount sticks), for end-to-end tests. They
// need root, loop devices and (for exFAT) fuse; mount() says why when it cannot run here.

#include "support/temporary_folder.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace ossaline::testing {

namespace fs = std::filesystem;

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

inline bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
            out += buffer.data();
        }
        ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

inline bool HasProgram(const std::string& name) {
    return Run("command -v " + name);
}

// Ext4Bare: ext4 made without a journal, as some system disks are.
enum class ImageKind { ExFatFuse, Ext4Loop, Ext4Bare };

// A small image mounted at /media/<unique>/<folder>; unmounted and removed again however the test ends.
class MountedImage {
public:
    MountedImage() = default;
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;
    ~MountedImage() {
        unmount();
        std::error_code ignored;
        if (!base_.empty()) {
            fs::remove(mountPoint_, ignored);
            fs::remove(base_, ignored);
        }
    }

    // Empty when mounted, else why the test cannot run here. size: the image's, as truncate takes it; unit: the
    // cluster (exFAT) or block (ext4) size in bytes, empty for the default.
    std::string mount(ImageKind kind, const std::string& label, const std::string& folder,
                      const std::string& size = "16M", const std::string& unit = "") {
        if (::geteuid() != 0) {
            return "mounting images needs root";
        }
        if (!fs::exists("/dev/loop-control")) {
            return "no loop devices (/dev/loop-control) on this machine";
        }
        if (kind == ImageKind::ExFatFuse && !fs::exists("/dev/fuse")) {
            return "no /dev/fuse on this machine";
        }
        const char* mkfs = kind == ImageKind::ExFatFuse ? "mkfs.exfat" : "mkfs.ext4";
        if (!HasProgram(mkfs) || (kind == ImageKind::ExFatFuse && !HasProgram("mount.exfat-fuse"))) {
            return std::string(mkfs) + " or its mount helper is not installed";
        }
        static int counter = 0;
        base_ = fs::path("/media") / ("ossaline-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        mountPoint_ = base_ / folder;
        fs::create_directories(mountPoint_);
        const std::string image = (temp_.path() / "image").string();
        if (!Run("truncate -s " + Quote(size) + " " + Quote(image))) {
            return "cannot create an image file";
        }
        if (kind == ImageKind::ExFatFuse) {
            if (!Run("mkfs.exfat -L " + Quote(label) + (unit.empty() ? "" : " -c " + Quote(unit)) + " " +
                     Quote(image))) {
                return "mkfs.exfat failed";
            }
            loop_ = Output("losetup --find --show " + Quote(image));
            if (loop_.empty()) {
                return "losetup cannot attach the image (not permitted here?)";
            }
            mounted_ = Run("mount -t exfat-fuse " + Quote(loop_) + " " + Quote(mountPoint_.string()));
        } else {
            if (!Run("mkfs.ext4 -q -L " + Quote(label) + (unit.empty() ? "" : " -b " + Quote(unit)) +
                     (kind == ImageKind::Ext4Bare ? " -O ^has_journal " : " ") + Quote(image))) {
                return "mkfs.ext4 failed";
            }
            mounted_ = Run("mount -o loop " + Quote(image) + " " + Quote(mountPoint_.string()));
        }
        return mounted_ ? std::string() : "mount was refused (not permitted here?)";
    }

    void unmount() {
        if (mounted_ && !Run("umount " + Quote(mountPoint_.string()))) {
            Run("umount -l " + Quote(mountPoint_.string()));
        }
        mounted_ = false;
        if (!loop_.empty()) {
            Run("losetup -d " + Quote(loop_));
            loop_.clear();
        }
    }

    // Gone at once although files on it are still open, as when a stick is pulled: the mount point stays.
    void unmountLazily() {
        if (mounted_) {
            Run("umount -l " + Quote(mountPoint_.string()));
            mounted_ = false;
        }
    }

    // The process serving a FUSE mount (exFAT), 0 when there is none.
    pid_t fuseDaemon() const {
        if (loop_.empty()) {
            return 0;
        }
        // "[/]" keeps the pattern from matching the shell that runs pgrep.
        const std::string pid =
            Output("pgrep -f -- " + Quote("[/]" + loop_.substr(1) + " " + mountPoint_.string() + " "));
        return pid.empty() || pid.find('\n') != std::string::npos ? 0 : static_cast<pid_t>(std::stol(pid));
    }

    std::string root() const { return mountPoint_.string() + "/"; }
    // The image file the drive lives in: what its device holds.
    std::filesystem::path image() const { return temp_.path() / "image"; }
    const fs::path& mountPoint() const { return mountPoint_; }

private:
    TemporaryFolder temp_;
    fs::path base_;
    fs::path mountPoint_;
    std::string loop_;
    bool mounted_ = false;
};

} // namespace ossaline::testing
