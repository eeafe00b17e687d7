/*
 * Keeps a copy's destination inside its target drive and opens it one step at a time. stepsOf
 * splits the folder text on the flavour's separators. CheckFolderText refuses control characters,
 * any colon on Windows and any ".." step. walk opens every step from the root without making
 * anything, refuses a missing parent and leaves a missing last folder null. OpenDestination then
 * opens or makes that last folder, and FindDestination only reports what walk found.
 */
#include "join/open_destination.h"

#include "base/paths.h"
#include "base/text.h"

#include <algorithm>
#include <vector>

namespace ossaline {

namespace {

std::vector<std::string> stepsOf(const std::string& folderText, PathFlavour flavour) {
    // Windows takes both slashes. One separator is appended so that the loop also stores the final
    // step. For example, a\.\\b on Windows gives the steps a and b.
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
        // Refuses bytes below 0x20 and DEL; bytes from 0x80 up, as in UTF-8 names, pass.
        if (c < 0x20 || c == 0x7F) {
            return FolderTextFault::ControlCharacter;
        }
    }
    // Any colon at all is refused on Windows, which also rules out a drive letter such as D:.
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
    return "The folder " + Quoted(folderText) + " would lead outside drive " + targetRoot;
}

namespace {

void checkFolderText(const std::string& targetRoot, const std::string& folderText, PathFlavour flavour) {
    if (const FolderTextFault fault = CheckFolderText(folderText, flavour); fault != FolderTextFault::None) {
        throw PlatformError(FolderTextRefusal(fault, folderText, targetRoot));
    }
}

bool hasEntry(FileSystem& files, const FolderHandle& folder, const std::string& name) {
    // Names are matched by nameKey, so the match follows the file system's own name rules rather
    // than exact text.
    const std::string key = files.nameKey(folder, name);
    const std::vector<FolderEntry> entries = files.listFolder(folder);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const FolderEntry& entry) { return files.nameKey(folder, entry.name) == key; });
}

// Walks the folder text; a missing folder before the last step is refused, the last one is left to the caller.
FoundDestination walk(FileSystem& files, PathFlavour flavour, const std::string& targetRoot,
                      const std::string& folderText) {
    checkFolderText(targetRoot, folderText, flavour);
    const std::vector<std::string> steps = stepsOf(folderText, flavour);
    FoundDestination found;
    found.folder = files.openFolder(targetRoot);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        found.parent = found.folder;
        try {
            // false: no folder is ever made here. A failed open may be a link, a file or a missing
            // folder, and the steps below tell these apart.
            found.folder = files.openSubfolder(found.parent, steps[i], false);
        } catch (const PlatformError&) {
            // An entry of that name exists but would not open as a folder, so the open's own error
            // is thrown again.
            if (hasEntry(files, found.parent, steps[i])) {
                throw; // a link or a file: the folder cannot be made there either
            }
            const std::string missing = JoinPath(found.parent->path(), steps[i], flavour);
            // Only the last step may be missing. With steps a and b and a missing, this throws;
            // with only b missing, walk returns a null folder and a as its parent.
            if (i + 1 < steps.size()) {
                throw PlatformError("The folder " + Quoted(missing) + " does not exist, so the destination " +
                                    "below it was not made: nothing above the destination is made");
            }
            found.folder = nullptr;
        }
    }
    // When the destination exists, parent is the folder itself, as FoundDestination promises.
    if (found.folder) {
        found.parent = found.folder;
    }
    return found;
}

} // namespace

FolderHandle OpenDestination(FileSystem& files, PathFlavour flavour, const std::string& targetRoot,
                             const std::string& folderText, bool create) {
    const FoundDestination found = walk(files, flavour, targetRoot, folderText);
    if (found.folder) {
        return found.folder;
    }
    const std::vector<std::string> steps = stepsOf(folderText, flavour);
    // The last step is opened, or made when create is set, in the parent that walk reached.
    return files.openSubfolder(found.parent, steps.back(), create);
}

FoundDestination FindDestination(FileSystem& files, PathFlavour flavour, const std::string& targetRoot,
                                 const std::string& folderText) {
    return walk(files, flavour, targetRoot, folderText);
}

} // namespace ossaline
