/*
 * Fakes the platform's drives, file system, settings, user interface and environment, and parses
 * the text that declares drives. Each declared drive maps its root to a host folder, its medium. A
 * path under a drive root is matched to the longest root, rewritten onto the medium and passed to
 * the host file system. Open folders are FakeFolder wrappers that remember their drive by root, so
 * each later call through them checks that drive again. A drive that is gone, not ready or not
 * answering makes throwing calls raise PlatformError, while noexcept queries answer false, nullopt
 * or a default.
 */
#include "platform/fake/fake_platform.h"

#include "base/paths.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace ossaline::fake {

namespace {

// As a volume counts it: each file in whole units, and a unit for each folder; unit 0: the files' sizes.
std::uint64_t bytesOnMedium(const std::string& medium, std::uint64_t unit) {
    // With unit 4096, a 5000-byte file counts (5000 + 4095) / 4096 * 4096 = 8192, and each folder
    // counts 4096. With unit 0, folders add nothing. A medium that cannot be opened counts 0.
    std::uint64_t bytes = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(medium, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error)) {
            const std::uint64_t size = it->file_size(error);
            bytes += unit > 0 ? (size + unit - 1) / unit * unit : size;
        } else if (it->is_directory(error)) {
            bytes += unit;
        }
    }
    return bytes;
}

} // namespace

// --- drives ---------------------------------------------------------------------------------------

FakeDrive* FakeDriveService::find(const std::string& root) {
    // Returns the first drive declared with exactly this root, or null.
    auto it = std::find_if(drives.begin(), drives.end(), [&](const FakeDrive& d) { return d.root == root; });
    return it == drives.end() ? nullptr : &*it;
}

std::optional<std::vector<std::string>> FakeDriveService::driveRoots() {
    // failEnumeration makes the drive list unreadable. Otherwise only present drives are listed,
    // in declared order.
    if (failEnumeration) {
        return std::nullopt;
    }
    std::vector<std::string> roots;
    for (const auto& drive : drives) {
        if (drive.present) {
            roots.push_back(drive.root);
        }
    }
    return roots;
}

int FakeDriveService::driveType(const std::string& root) {
    const FakeDrive* drive = find(root);
    // An unknown or absent drive reports NoRootDir.
    return drive && drive->present ? drive->type : DriveType::NoRootDir;
}

std::string FakeDriveService::volumeLabel(const std::string& root) {
    const FakeDrive* drive = find(root);
    // A missing or absent drive, an unreadable label, or a drive that is not ready or not
    // answering all throw the same error.
    if (!drive || !drive->present || !drive->labelReadable || !(drive->ready && drive->answers)) {
        throw PlatformError("Device unavailable: " + root);
    }
    return drive->label;
}

bool FakeDriveService::isReady(const std::string& root) {
    const FakeDrive* drive = find(root);
    return drive && drive->present && drive->ready && drive->answers;
}

Readiness FakeDriveService::readiness(const std::string& root) {
    const FakeDrive* drive = find(root);
    // A present drive that does not answer is told apart from one that is merely not ready. An
    // unknown root is NotReady.
    if (drive && drive->present && !drive->answers) {
        return Readiness::NotAnswering;
    }
    return isReady(root) ? Readiness::Ready : Readiness::NotReady;
}

VolumeSpace FakeDriveService::space(const std::string& root) {
    const FakeDrive* drive = find(root);
    // A missing, absent or failing drive throws "Drive not found" before readiness is checked; a
    // drive that is not ready then throws "Device unavailable".
    if (!drive || !drive->present || drive->spaceFails) {
        throw PlatformError("Drive not found: " + root);
    }
    if (!(drive->ready && drive->answers)) {
        throw PlatformError("Device unavailable: " + root);
    }
    // With a declared capacity, free space follows the medium. Capacity 10000 with unit 4096 and
    // one 5000-byte file gives used 8192 and free 1808. Used is clamped to the capacity, so free
    // never drops below 0. Without a capacity, the declared available and total bytes are returned
    // as set.
    if (drive->capacityBytes) {
        const std::uint64_t used = std::min(*drive->capacityBytes, bytesOnMedium(drive->medium, drive->allocationUnit));
        return {*drive->capacityBytes - used, *drive->capacityBytes, drive->allocationUnit};
    }
    return {drive->availableBytes, drive->totalBytes, drive->allocationUnit};
}

// --- files ----------------------------------------------------------------------------------------

const FakeDrive* FakeFileSystem::driveOf(const std::string& path) const {
    // Picks the drive with the longest root that is a character prefix of the path, so a root
    // nested in another wins for paths under it. A path under no root gives null and is treated as
    // a host path.
    const FakeDrive* best = nullptr;
    for (const auto& drive : drives_.drives) {
        if (path.compare(0, drive.root.size(), drive.root) == 0 && (!best || drive.root.size() > best->root.size())) {
            best = &drive;
        }
    }
    return best;
}

std::string HostFolderPath(std::string path) {
    // Only paths starting with '/' change: "/home/u\skins\a" becomes "/home/u/skins/a". Windows
    // paths pass as they are.
    if (!path.empty() && path.front() == '/') {
        std::replace(path.begin(), path.end(), '\\', '/');
    }
    return path;
}

std::string FakeFileSystem::hostPath(const std::string& path) const {
    const FakeDrive* drive = driveOf(path);
    if (!drive) {
        return HostFolderPath(path);
    }
    // The rest of the path after the root is put onto the medium with slashes. With root "E:\" and
    // medium "/tmp/m", "E:\a\b.txt" becomes "/tmp/m/a/b.txt".
    std::string rest = path.substr(drive->root.size());
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return drive->medium + "/" + rest;
}

void FakeFileSystem::requireUsable(const std::string& path) const {
    const FakeDrive* drive = driveOf(path);
    // A path on no drive always passes. A drive that is absent, not ready or not answering, or
    // that has no medium, throws.
    if (drive && (!drive->present || !(drive->ready && drive->answers) || drive->medium.empty())) {
        throw PlatformError("Path not found: " + path);
    }
}

bool FakeFileSystem::fileFound(const std::string& path) noexcept {
    const FakeDrive* drive = driveOf(path);
    // Makes the same test as requireUsable, but answers false because this query cannot throw.
    if (drive && (!drive->present || !(drive->ready && drive->answers) || drive->medium.empty())) {
        return false;
    }
    return host_.fileFound(hostPath(path));
}

bool FakeFileSystem::folderExists(const std::string& path) noexcept {
    const FakeDrive* drive = driveOf(path);
    if (drive && (!drive->present || !(drive->ready && drive->answers) || drive->medium.empty())) {
        return false;
    }
    return host_.folderExists(hostPath(path));
}

std::vector<std::string> FakeFileSystem::listFiles(const std::string& folder) {
    requireUsable(folder);
    return host_.listFiles(hostPath(folder));
}

bool FakeFileSystem::isExistingFile(const std::string& path) noexcept {
    // There is no drive check here: the host answers for the medium even when the drive is absent
    // or not ready.
    return host_.isExistingFile(hostPath(path));
}

void FakeFileSystem::appendToFile(const std::string& path, const std::string& bytes) {
    requireUsable(path);
    host_.appendToFile(hostPath(path), bytes);
}

std::string FakeFileSystem::readTextFile(const std::string& path) {
    requireUsable(path);
    return host_.readTextFile(hostPath(path));
}

std::vector<FolderEntry> FakeFileSystem::listFolder(const std::string& path) {
    requireUsable(path);
    return host_.listFolder(hostPath(path));
}

bool FakeFileSystem::isReadOnly(const std::string& path) noexcept {
    const FakeDrive* drive = driveOf(path);
    // A drive declared read-only makes every path on it read-only, whatever the host says.
    return (drive && drive->readOnly) || host_.isReadOnly(hostPath(path));
}

std::optional<FolderIdentity> FakeFileSystem::folderIdentity(const std::string& path) noexcept {
    return host_.folderIdentity(hostPath(path));
}

bool FakeFileSystem::servedInUserSpace(const std::string& path) noexcept {
    return host_.servedInUserSpace(hostPath(path));
}

namespace {

// A folder of a fake drive: the host's open folder under the fake path, with the drive it lies on (by root,
// since the drive list may change while it is open).
class FakeFolder : public OpenFolder {
public:
    FakeFolder(FolderHandle host, std::string path, std::string driveRoot)
        : host_(std::move(host))
        , path_(std::move(path))
        , driveRoot_(std::move(driveRoot)) {}
    const std::string& path() const override { return path_; }
    const FolderHandle& host() const { return host_; }
    const std::string& driveRoot() const { return driveRoot_; }

private:
    FolderHandle host_;
    std::string path_;
    // The drive root is empty for folders outside every drive, and host() then never checks a
    // drive for them.
    std::string driveRoot_;
};

const FakeFolder& fakeFolder(const FolderHandle& folder) {
    // Handles from another file system, and null handles, throw here.
    const auto* fake = dynamic_cast<const FakeFolder*>(folder.get());
    if (fake == nullptr) {
        throw PlatformError("Not a folder opened by this file system");
    }
    return *fake;
}

// Declared drives have Windows paths ("E:\\"); the host's folders have their own.
PathFlavour flavourOf(const std::string& path) {
    // An empty path counts as POSIX.
    return !path.empty() && path.front() != '/' ? PathFlavour::Windows : PathFlavour::Posix;
}

} // namespace

const FolderHandle& FakeFileSystem::host(const FolderHandle& folder) const {
    const FakeFolder& fake = fakeFolder(folder);
    // Each call through a drive folder looks the drive up again by root. A handle opened while the
    // drive was usable therefore throws "Path not found" once the drive is absent, not ready or
    // not answering.
    if (!fake.driveRoot().empty()) {
        const FakeDrive* drive = drives_.find(fake.driveRoot());
        if (!drive || !drive->present || !(drive->ready && drive->answers)) {
            throw PlatformError("Path not found: " + fake.path());
        }
    }
    return fake.host();
}

FolderHandle FakeFileSystem::openFolder(const std::string& path) {
    requireUsable(path);
    const FakeDrive* drive = driveOf(path);
    // The handle keeps the fake path for path(), along with the drive root, which is empty off the
    // drives.
    return std::make_shared<FakeFolder>(host_.openFolder(hostPath(path)), path, drive ? drive->root : "");
}

FolderHandle FakeFileSystem::openSubfolder(const FolderHandle& parent, const std::string& name, bool create) {
    const FakeFolder& fake = fakeFolder(parent);
    // The child's path joins the name using the parent path's own flavour, and the child inherits
    // the parent's drive. A gone drive throws through host(parent).
    return std::make_shared<FakeFolder>(host_.openSubfolder(host(parent), name, create),
                                        JoinPath(fake.path(), name, flavourOf(fake.path())), fake.driveRoot());
}

bool FakeFileSystem::isStillInPlace(const FolderHandle& folder) noexcept {
    // Here and in the other noexcept queries, a drive that has gone since the folder was opened
    // gives the failure answer instead of an exception.
    try {
        return host_.isStillInPlace(host(folder));
    } catch (...) {
        return false;
    }
}

std::vector<FolderEntry> FakeFileSystem::listFolder(const FolderHandle& folder) {
    return host_.listFolder(host(folder));
}

std::optional<FolderIdentity> FakeFileSystem::folderIdentity(const FolderHandle& folder) noexcept {
    try {
        return host_.folderIdentity(host(folder));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<FileStamp> FakeFileSystem::existingFile(const FolderHandle& folder, const std::string& name) noexcept {
    try {
        return host_.existingFile(host(folder), name);
    } catch (...) {
        return std::nullopt;
    }
}

TimeResolution FakeFileSystem::timeResolution(const FolderHandle& folder) noexcept {
    try {
        return host_.timeResolution(host(folder));
    } catch (...) {
        // Fine is the answer when the folder cannot be asked.
        return TimeResolution::Fine;
    }
}

std::string FakeFileSystem::nameKey(const FolderHandle& folder, const std::string& name) {
    return host_.nameKey(host(folder), name);
}

void FakeFileSystem::removeLeftover(const FolderHandle& folder, const std::string& name) {
    host_.removeLeftover(host(folder), name);
}

bool FakeFileSystem::copyFile(const std::string& source, const FolderHandle& folder, const std::string& name,
                              const ByteProgress& progress) {
    // The source path is checked and translated, while the destination folder goes through host(),
    // which checks its drive.
    requireUsable(source);
    return host_.copyFile(hostPath(source), host(folder), name, progress);
}

void FakeFileSystem::copySymlink(const std::string& source, const FolderHandle& folder, const std::string& name) {
    requireUsable(source);
    host_.copySymlink(hostPath(source), host(folder), name);
}

bool FakeFileSystem::linkFile(const FolderHandle& existingFolder, const std::string& existingName,
                              const FolderHandle& folder, const std::string& name) {
    // Both folders must still be on usable drives.
    return host_.linkFile(host(existingFolder), existingName, host(folder), name);
}

void FakeFileSystem::copyFolderTime(const std::string& source, const FolderHandle& folder) {
    requireUsable(source);
    host_.copyFolderTime(hostPath(source), host(folder));
}

void FakeFileSystem::flushVolume(const FolderHandle& folder) {
    host_.flushVolume(host(folder));
}

SourceItem FakeFileSystem::onHost(const SourceItem& source) const {
    // Keeps the name, rewrites the path onto the medium and unwraps the folder, throwing if the
    // folder's drive is gone. stageCopy, stageHashedCopy and copyLink hand this item to the host.
    return {host(source.folder), source.name, hostPath(source.path)};
}

std::vector<FolderEntry> FakeFileSystem::listSource(const FolderHandle& folder) {
    return host_.listSource(host(folder));
}

std::vector<FolderEntry> FakeFileSystem::completeListing(const FolderHandle& folder, std::vector<FolderEntry> listed) {
    return host_.completeListing(host(folder), std::move(listed));
}

StagedFile FakeFileSystem::stageCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                                     const ByteProgress& progress) {
    return host_.stageCopy(onHost(source), host(folder), name, progress);
}

StagedFile FakeFileSystem::stageHashedCopy(const SourceItem& source, const FolderHandle& folder,
                                           const std::string& name, const ByteProgress& progress) {
    return host_.stageHashedCopy(onHost(source), host(folder), name, progress);
}

void FakeFileSystem::makeDurable(const FolderHandle& folder) {
    host_.makeDurable(host(folder));
}

void FakeFileSystem::copyLink(const SourceItem& source, const FolderHandle& folder, const std::string& name) {
    host_.copyLink(onHost(source), host(folder), name);
}

void FakeFileSystem::keepFolderTime(const FolderHandle& source, const FolderHandle& folder) {
    host_.keepFolderTime(host(source), host(folder));
}

std::optional<FileTime> FakeFileSystem::folderTime(const FolderHandle& folder) noexcept {
    try {
        return host_.folderTime(host(folder));
    } catch (...) {
        return std::nullopt;
    }
}

bool FakeFileSystem::keepsHoles(const FolderHandle& folder) noexcept {
    try {
        return host_.keepsHoles(host(folder));
    } catch (...) {
        return false;
    }
}

// --- settings, user interface, environment --------------------------------------------------------

std::optional<std::string> FakeSettings::read(const std::string& key) {
    auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void FakeSettings::write(const std::string& key, const std::string& value) {
    // A refused write throws before anything is stored or logged.
    if (refuseWrites) {
        throw PlatformError("Access denied: the settings store refused to write \"" + key + "\"");
    }
    // values keeps the last value for each key, while writes logs every write in order, repeats
    // included.
    values[key] = value;
    writes.emplace_back(key, value);
}

void FakeUserInterface::showMessage(const std::string& title, const std::string& text, MessageIcon icon) {
    // A plain message is recorded with empty details and an empty report.
    messages.push_back({title, text, icon, {}, {}});
    if (onMessage) {
        onMessage();
    }
}

void FakeUserInterface::showMessageWithReport(const std::string& title, const std::string& text, MessageIcon icon,
                                              const std::string& details,
                                              const std::function<std::string()>& wholeReport) {
    // The whole report is built at once. onMessage runs after the message is recorded, so the
    // message is already in the list when onMessage runs.
    messages.push_back({title, text, icon, details, wholeReport()});
    if (onMessage) {
        onMessage();
    }
}

void FakeUserInterface::pumpEvents() {
    // A pump is counted even when no event is waiting.
    ++pumps;
    if (onPump) {
        // One event per pump, like a queued click; the handler may set a new one.
        auto event = std::move(onPump);
        onPump = nullptr;
        event();
    }
}

std::string FakeUserInterface::browseForFolder(const std::string&, const std::string& initialFolder) {
    // Every request is logged. Answers are given in queued order, and an empty string once the
    // queue is used up.
    browseRequests.push_back(initialFolder);
    if (browseAnswers.empty()) {
        return {};
    }
    std::string answer = browseAnswers.front();
    browseAnswers.pop_front();
    return answer;
}

void FakeUserInterface::runWithProgress(const std::string& caption,
                                        const std::function<void(const CopyProgressCallback&)>& work) {
    progressCaptions.push_back(caption);
    // The callback returns false to cancel. With cancelAfterReports 3, the first two reports
    // return true and the third and every later one return false. onProgress sees each report
    // after it is recorded.
    work([this](const CopyProgress& progress) {
        progressReports.push_back(progress);
        if (onProgress) {
            onProgress(progress);
        }
        return !(cancelAfterReports && progressReports.size() >= *cancelAfterReports);
    });
}

void FakeUserInterface::applySkin(const std::string& path) {
    // A missing file throws and nothing is recorded.
    if (!std::filesystem::is_regular_file(path)) {
        throw PlatformError("File not found: " + path);
    }
    skinsApplied.push_back(path);
}

void FakeUserInterface::loadPointerPicture(const std::string& path) {
    if (!std::filesystem::is_regular_file(path)) {
        throw PlatformError("File not found: " + path);
    }
    picturesLoaded.push_back(path);
}

std::vector<std::string> FakeUserInterface::messageTexts() const {
    std::vector<std::string> texts;
    for (const auto& message : messages) {
        texts.push_back(message.text);
    }
    return texts;
}

std::optional<std::string> FakeEnvironment::variable(const std::string& name) {
    auto it = variables.find(name);
    return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
}

FakePlatform::FakePlatform(FileSystem& host, PathFlavour flavour)
    : files(drives, host)
    , platform{drives, files, settings, ui, clock, environment, flavour} {}

// --- description file -----------------------------------------------------------------------------

std::vector<FakeDrive> ParseDriveDescription(const std::string& text) {
    // Each line that is not blank and does not start with '#' declares one drive as tab-separated
    // key=value fields, such as "root=E:\", "label=STICK" and "medium=/tmp/m". Keys left out keep
    // FakeDrive's defaults, and a key repeated on a line takes its last value.
    std::vector<FakeDrive> drives;
    std::istringstream lines(text);
    std::string line;
    // Every line is counted, comments and blank lines too, so an error names the line as it stands
    // in the text.
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        // A line ending in CRLF loses its carriage return.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        FakeDrive drive;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) {
            if (field.empty()) {
                // Empty fields, such as between two tabs, are skipped.
                continue;
            }
            const auto equals = field.find('=');
            if (equals == std::string::npos) {
                throw PlatformError("Drive description line " + std::to_string(lineNumber) + ": no '=' in \"" + field +
                                    "\"");
            }
            const std::string key = field.substr(0, equals);
            // Only the first '=' splits the field, so a value may contain more.
            const std::string value = field.substr(equals + 1);
            try {
                if (key == "root") {
                    drive.root = value;
                } else if (key == "type") {
                    drive.type = std::stoi(value);
                } else if (key == "label") {
                    drive.label = value;
                } else if (key == "medium") {
                    drive.medium = value;
                } else if (key == "available") {
                    drive.availableBytes = std::stoull(value);
                } else if (key == "total") {
                    drive.totalBytes = std::stoull(value);
                } else if (key == "capacity") {
                    drive.capacityBytes = std::stoull(value);
                } else if (key == "unreadable-label") {
                    // unreadable-label=1 makes the label unreadable and ready=0 makes the drive
                    // not ready. Any other value sets the opposite.
                    drive.labelReadable = value != "1";
                } else if (key == "ready") {
                    drive.ready = value != "0";
                } else {
                    throw PlatformError("unknown key");
                }
            } catch (const std::exception& failure) {
                // Number parse failures and the unknown-key error thrown above are all rethrown
                // with the line number and the field.
                throw PlatformError("Drive description line " + std::to_string(lineNumber) + ": bad field \"" + field +
                                    "\" (" + failure.what() + ")");
            }
        }
        // Every drive needs a root, and no other key is required.
        if (drive.root.empty()) {
            throw PlatformError("Drive description line " + std::to_string(lineNumber) + ": no root");
        }
        drives.push_back(std::move(drive));
    }
    return drives;
}

} // namespace ossaline::fake
