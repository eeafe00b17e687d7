#pragma once

// In-memory platform for tests and demos: drives declared by the caller, each with a temporary
// folder standing for its medium, a settings map, a fixed clock and a recorded user interface.

#include "platform/platform.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ossaline::fake {

struct FakeDrive {
    std::string root; // "E:\" or "/media/u/STICK/"
    int type = DriveType::Removable;
    std::string label;
    bool labelReadable = true;
    bool ready = true;
    bool answers = true;     // false: listed, yet every question about it goes unanswered (a frozen driver)
    bool present = true;     // false: the drive is gone (queries fail, not ready)
    bool spaceFails = false; // ready, yet the size query fails (pulled between two questions)
    bool readOnly = false;   // mounted read-only
    std::string medium;      // host folder standing for the medium; empty = none
    std::uint64_t availableBytes = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t allocationUnit = 0; // as the space query reports it
    // When set, available = capacity minus what the files and folders on the medium take, asked afresh.
    std::optional<std::uint64_t> capacityBytes;
};

class FakeDriveService : public DriveService {
public:
    std::vector<FakeDrive> drives;
    bool failEnumeration = false;

    FakeDrive* find(const std::string& root);
    std::optional<std::vector<std::string>> driveRoots() override;
    int driveType(const std::string& root) override;
    std::string volumeLabel(const std::string& root) override;
    bool isReady(const std::string& root) override;
    Readiness readiness(const std::string& root) override;
    VolumeSpace space(const std::string& root) override;
};

// A host folder joined with Windows separators ("/opt/ossaline\\HAND-M.CUR", as a Windows-flavoured fake
// builds it) with forward slashes; any other path unchanged.
std::string HostFolderPath(std::string path);

// Maps paths under a fake drive root onto its medium folder and hands them to the host file system.
class FakeFileSystem : public FileSystem {
public:
    FakeFileSystem(FakeDriveService& drives, FileSystem& host)
        : drives_(drives)
        , host_(host) {}

    std::string hostPath(const std::string& path) const;

    bool fileFound(const std::string& path) noexcept override;
    bool folderExists(const std::string& path) noexcept override;
    std::vector<std::string> listFiles(const std::string& folder) override;
    bool isExistingFile(const std::string& path) noexcept override;
    void appendToFile(const std::string& path, const std::string& bytes) override;
    std::string readTextFile(const std::string& path) override;
    std::vector<FolderEntry> listFolder(const std::string& path) override;
    std::optional<FolderIdentity> folderIdentity(const std::string& path) noexcept override;
    bool servedInUserSpace(const std::string& path) noexcept override;

    FolderHandle openFolder(const std::string& path) override;
    FolderHandle openSubfolder(const FolderHandle& parent, const std::string& name, bool create) override;
    bool isStillInPlace(const FolderHandle& folder) noexcept override;
    std::vector<FolderEntry> listFolder(const FolderHandle& folder) override;
    std::optional<FileStamp> existingFile(const FolderHandle& folder, const std::string& name) noexcept override;
    TimeResolution timeResolution(const FolderHandle& folder) noexcept override;
    std::optional<FolderIdentity> folderIdentity(const FolderHandle& folder) noexcept override;
    std::string nameKey(const FolderHandle& folder, const std::string& name) override;
    void removeLeftover(const FolderHandle& folder, const std::string& name) override;
    bool copyFile(const std::string& source, const FolderHandle& folder, const std::string& name,
                  const ByteProgress& progress) override;
    void copySymlink(const std::string& source, const FolderHandle& folder, const std::string& name) override;
    bool linkFile(const FolderHandle& existingFolder, const std::string& existingName, const FolderHandle& folder,
                  const std::string& name) override;
    void copyFolderTime(const std::string& source, const FolderHandle& folder) override;
    void flushVolume(const FolderHandle& folder) override;
    bool isReadOnly(const std::string& path) noexcept override;
    std::vector<FolderEntry> listSource(const FolderHandle& folder) override;
    std::vector<FolderEntry> completeListing(const FolderHandle& folder, std::vector<FolderEntry> listed) override;
    StagedFile stageCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                         const ByteProgress& progress) override;
    StagedFile stageHashedCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                               const ByteProgress& progress) override;
    void makeDurable(const FolderHandle& folder) override;
    void copyLink(const SourceItem& source, const FolderHandle& folder, const std::string& name) override;
    void keepFolderTime(const FolderHandle& source, const FolderHandle& folder) override;
    std::optional<FileTime> folderTime(const FolderHandle& folder) noexcept override;
    bool keepsHoles(const FolderHandle& folder) noexcept override;

private:
    // The source item on the host.
    SourceItem onHost(const SourceItem& source) const;
    const FakeDrive* driveOf(const std::string& path) const;
    void requireUsable(const std::string& path) const;
    // The host's folder inside a fake one, after checking that the fake drive is still there.
    const FolderHandle& host(const FolderHandle& folder) const;

    FakeDriveService& drives_;
    FileSystem& host_;
};

class FakeSettings : public SettingsStore {
public:
    std::map<std::string, std::string> values;
    bool refuseWrites = false;
    std::vector<std::pair<std::string, std::string>> writes; // every write, in order

    std::optional<std::string> read(const std::string& key) override;
    void write(const std::string& key, const std::string& value) override;
};

struct ShownMessage {
    std::string title;
    std::string text;
    MessageIcon icon = MessageIcon::None;
    std::string details;     // a report shown under the box, if any
    std::string wholeReport; // what saving that report writes
};

class FakeUserInterface : public UserInterface {
public:
    std::vector<ShownMessage> messages;
    int pumps = 0;
    std::function<void()> onPump;            // runs inside a pump, like an event arriving during a yield
    std::function<void()> onMessage;         // runs while a box is shown
    std::deque<std::string> browseAnswers;   // empty answer = cancelled
    std::vector<std::string> browseRequests; // initial folders asked for
    std::vector<std::string> progressCaptions;
    std::vector<CopyProgress> progressReports;
    // Runs on each progress report, like something happening while the copy runs.
    std::function<void(const CopyProgress&)> onProgress;
    // Answers a progress report with false (cancel) once this many reports were seen.
    std::optional<std::size_t> cancelAfterReports;
    std::vector<std::string> skinsApplied;
    std::vector<std::string> picturesLoaded;

    void showMessage(const std::string& title, const std::string& text, MessageIcon icon) override;
    void showMessageWithReport(const std::string& title, const std::string& text, MessageIcon icon,
                               const std::string& details, const std::function<std::string()>& wholeReport) override;
    void pumpEvents() override;
    // With sizeWords set, sizes are worded by it, as a user interface in another language would.
    std::function<std::string(std::uint64_t bytes, int decimals)> sizeWords;
    std::string sizeText(std::uint64_t bytes, int decimals) override {
        return sizeWords ? sizeWords(bytes, decimals) : UserInterface::sizeText(bytes, decimals);
    }
    std::string browseForFolder(const std::string& title, const std::string& initialFolder) override;
    void runWithProgress(const std::string& caption,
                         const std::function<void(const CopyProgressCallback&)>& work) override;
    void applySkin(const std::string& path) override;
    void loadPointerPicture(const std::string& path) override;

    std::vector<std::string> messageTexts() const;
};

class FakeClock : public Clock {
public:
    std::string now = "12/7/2026 5:21:18 AM";
    std::string nowAsGeneralDate() override { return now; }
};

class FakeEnvironment : public Environment {
public:
    std::map<std::string, std::string> variables;
    std::string program = "C:\\Program Files\\Ossaline";
    std::string temporary = "C:\\Temp";

    std::optional<std::string> variable(const std::string& name) override;
    std::string programFolder() override { return program; }
    std::string temporaryFolder() override { return temporary; }
};

// Owns one of each fake; the file system wraps the host's real one.
class FakePlatform {
public:
    explicit FakePlatform(FileSystem& host, PathFlavour flavour = PathFlavour::Windows);

    FakeDriveService drives;
    FakeFileSystem files;
    FakeSettings settings;
    FakeUserInterface ui;
    FakeClock clock;
    FakeEnvironment environment;
    Platform platform;
};

// Reads drive declarations, one per line, tab-separated key=value fields:
//   root=E:\  type=2  label=STICK  medium=/tmp/e  available=1024  total=4096  capacity=...
//   unreadable-label=1  ready=0
// Blank lines and lines starting with '#' are skipped. Throws PlatformError on a bad line.
std::vector<FakeDrive> ParseDriveDescription(const std::string& text);

} // namespace ossaline::fake
