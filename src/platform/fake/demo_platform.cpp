#include "platform/fake/demo_platform.h"

#include <algorithm>

namespace ossaline::fake {

namespace {

// A Windows-flavoured demo joins host folders with backslashes ("/opt/ossaline\HAND-M.CUR").
std::string hostPath(std::string path) {
    if (!path.empty() && path.front() == '/') {
        std::replace(path.begin(), path.end(), '\\', '/');
    }
    return path;
}

} // namespace

class DemoPlatform::HostFiles : public FileSystem {
public:
    explicit HostFiles(FileSystem& host)
        : host_(host) {}

    bool fileFound(const std::string& path) noexcept override { return host_.fileFound(hostPath(path)); }
    bool folderExists(const std::string& path) noexcept override { return host_.folderExists(hostPath(path)); }
    void createFolder(const std::string& path) override { host_.createFolder(hostPath(path)); }
    std::vector<std::string> listFiles(const std::string& folder) override { return host_.listFiles(hostPath(folder)); }
    bool isExistingFile(const std::string& path) noexcept override { return host_.isExistingFile(hostPath(path)); }
    void appendToFile(const std::string& path, const std::string& bytes) override {
        host_.appendToFile(hostPath(path), bytes);
    }
    std::string readTextFile(const std::string& path) override { return host_.readTextFile(hostPath(path)); }
    std::vector<FolderEntry> listFolder(const std::string& path) override { return host_.listFolder(hostPath(path)); }
    std::optional<FolderIdentity> folderIdentity(const std::string& path) noexcept override {
        return host_.folderIdentity(hostPath(path));
    }
    bool copyFile(const std::string& source, const std::string& destination, const ByteProgress& progress) override {
        return host_.copyFile(hostPath(source), hostPath(destination), progress);
    }
    void copySymlink(const std::string& source, const std::string& destination) override {
        host_.copySymlink(hostPath(source), hostPath(destination));
    }
    void flushVolume(const std::string& path) override { host_.flushVolume(hostPath(path)); }

private:
    FileSystem& host_;
};

class DemoPlatform::HostPathUserInterface : public UserInterface {
public:
    explicit HostPathUserInterface(UserInterface& ui)
        : ui_(ui) {}

    void showMessage(const std::string& title, const std::string& text, MessageIcon icon) override {
        ui_.showMessage(title, text, icon);
    }
    void pumpEvents() override { ui_.pumpEvents(); }
    std::string browseForFolder(const std::string& title, const std::string& initialFolder) override {
        return ui_.browseForFolder(title, initialFolder);
    }
    void runWithProgress(const std::string& caption,
                         const std::function<void(const CopyProgressCallback&)>& work) override {
        ui_.runWithProgress(caption, work);
    }
    void applySkin(const std::string& path) override { ui_.applySkin(hostPath(path)); }
    void loadPointerPicture(const std::string& path) override { ui_.loadPointerPicture(hostPath(path)); }

private:
    UserInterface& ui_;
};

PathFlavour FlavourOfDrives(const std::vector<FakeDrive>& drives) {
    const bool posix = !drives.empty() && std::all_of(drives.begin(), drives.end(), [](const FakeDrive& d) {
        return !d.root.empty() && d.root.front() == '/';
    });
    return posix ? PathFlavour::Posix : PathFlavour::Windows;
}

DemoPlatform::DemoPlatform(std::vector<FakeDrive> drives, UserInterface& ui, const std::string& programFolder,
                           const std::string& temporaryFolder)
    : posix_(std::make_unique<PosixFileSystem>())
    , host_(std::make_unique<HostFiles>(*posix_))
    , ui_(std::make_unique<HostPathUserInterface>(ui)) {
    const PathFlavour flavour = FlavourOfDrives(drives);
    fake_ = std::make_unique<FakePlatform>(*host_, flavour);
    fake_->drives.drives = std::move(drives);
    fake_->environment.program = programFolder;
    fake_->environment.temporary = temporaryFolder;
    fake_->environment.variables["TEMP"] = temporaryFolder;
    platform_ = std::make_unique<Platform>(
        Platform{fake_->drives, fake_->files, fake_->settings, *ui_, fake_->clock, fake_->environment, flavour});
}

DemoPlatform::~DemoPlatform() = default;

} // namespace ossaline::fake
