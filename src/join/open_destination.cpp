#include "join/open_destination.h"

#include <algorithm>
#include <vector>

namespace ossaline {

namespace {

std::vector<std::string> stepsOf(const std::string& folderText, PathFlavour flavour) {
    const std::string separators = flavour == PathFlavour::Windows ? "\\/" : "/";
    std::vector<std::string> steps;
    std::string step;
    for (char c : folderText + separators.front()) {
        if (separators.find(c) == std::string::npos) {
            step += c;
            continue;
        }
        if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        step.clear();
    }
    return steps;
}

} // namespace

FolderTextFault CheckFolderText(const std::string& folderText, PathFlavour flavour) {
    for (unsigned char c : folderText) {
        if (c < 0x20 || c == 0x7F) {
            return FolderTextFault::ControlCharacter;
        }
    }
    if (flavour == PathFlavour::Windows && folderText.find(':') != std::string::npos) {
        return FolderTextFault::LeadsOutside;
    }
    for (const std::string& step : stepsOf(folderText, flavour)) {
        if (step == "..") {
            return FolderTextFault::LeadsOutside;
        }
    }
    return FolderTextFault::None;
}

std::string FolderTextRefusal(FolderTextFault fault, const std::string& folderText, const std::string& targetRoot) {
    if (fault == FolderTextFault::ControlCharacter) {
        return "The folder text for drive " + targetRoot + " holds a control character (such as a line break)";
    }
    return "The folder \"" + folderText + "\" would lead outside drive " + targetRoot;
}

namespace {

void checkFolderText(const std::string& targetRoot, const std::string& folderText, PathFlavour flavour) {
    if (const FolderTextFault fault = CheckFolderText(folderText, flavour); fault != FolderTextFault::None) {
        throw PlatformError(FolderTextRefusal(fault, folderText, targetRoot));
    }
}

bool hasEntry(FileSystem& files, const FolderHandle& folder, const std::string& name) {
    const std::string key = files.nameKey(folder, name);
    const std::vector<FolderEntry> entries = files.listFolder(folder);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const FolderEntry& entry) { return files.nameKey(folder, entry.name) == key; });
}

} // namespace

FolderHandle OpenDestination(FileSystem& files, PathFlavour flavour, const std::string& targetRoot,
                             const std::string& folderText, bool create) {
    checkFolderText(targetRoot, folderText, flavour);
    FolderHandle folder = files.openFolder(targetRoot);
    for (const std::string& step : stepsOf(folderText, flavour)) {
        folder = files.openSubfolder(folder, step, create);
    }
    return folder;
}

FolderHandle FindDestination(FileSystem& files, PathFlavour flavour, const std::string& targetRoot,
                             const std::string& folderText) {
    checkFolderText(targetRoot, folderText, flavour);
    FolderHandle folder = files.openFolder(targetRoot);
    for (const std::string& step : stepsOf(folderText, flavour)) {
        try {
            folder = files.openSubfolder(folder, step, false);
        } catch (const PlatformError&) {
            if (hasEntry(files, folder, step)) {
                throw; // a link or a file: the run could not make the folder either
            }
            return nullptr;
        }
    }
    return folder;
}

} // namespace ossaline
