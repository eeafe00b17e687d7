/*
 * Builds a demo platform: a FakePlatform over the declared drives, with its flavour taken from
 * their roots. It is combined with the machine's settings, clock and environment. The given
 * interface is wrapped so that skin and pointer-picture paths are rewritten as host folder paths
 * before they are passed on. The Platform is assembled last, from the fake's drives and files and
 * the wrapper.
 */
#include "platform/fake/demo_platform.h"

#include <algorithm>

namespace ossaline::fake {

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
    // Only these two calls take file paths. For a path starting with '/', HostFolderPath turns
    // backslashes into slashes, and other paths pass unchanged.
    void applySkin(const std::string& path) override { ui_.applySkin(HostFolderPath(path)); }
    void loadPointerPicture(const std::string& path) override { ui_.loadPointerPicture(HostFolderPath(path)); }

private:
    UserInterface& ui_;
};

PathFlavour FlavourOfDrives(const std::vector<FakeDrive>& drives) {
    // The flavour is POSIX only when there is at least one drive and every root starts with '/'.
    // No drives, or "/media/u/STICK/" beside "E:\", give Windows.
    const bool posix = !drives.empty() && std::all_of(drives.begin(), drives.end(), [](const FakeDrive& d) {
        return !d.root.empty() && d.root.front() == '/';
    });
    return posix ? PathFlavour::Posix : PathFlavour::Windows;
}

DemoPlatform::DemoPlatform(std::vector<FakeDrive> drives, FileSystem& host, UserInterface& ui, SettingsStore& settings,
                           Clock& clock, Environment& environment)
    : ui_(std::make_unique<HostPathUserInterface>(ui)) {
    const PathFlavour flavour = FlavourOfDrives(drives);
    fake_ = std::make_unique<FakePlatform>(host, flavour);
    fake_->drives.drives = std::move(drives);
    platform_ =
        std::make_unique<Platform>(Platform{fake_->drives, fake_->files, settings, *ui_, clock, environment, flavour});
}

DemoPlatform::~DemoPlatform() = default;

} // namespace ossaline::fake
