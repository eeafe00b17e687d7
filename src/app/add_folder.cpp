/*
 * Lists the files of one folder whose names match a wildcard pattern and that the file system
 * reports as existing files, and passes folder browsing straight to the user interface. ListFiles
 * first makes the folder end in its separator, so that each listed name joined to it forms the
 * full path for the existence check.
 */
#include "app/add_folder.h"

#include "base/paths.h"

namespace ossaline {

namespace {

// '*' any run, '?' one character; "*.*" matches every name, dotted or not, as on Windows.
bool matchesPattern(const std::string& name, const std::string& pattern) {
    if (pattern == "*.*" || pattern == "*") {
        return true;
    }
    // Greedy match that remembers the last star; for "a.jpg" against "*.jpg" the star first takes
    // nothing, '.' fails against 'a', so the star takes "a" and ".jpg" matches the rest.
    std::size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            // After a mismatch, the last star takes one more name character and matching resumes
            // just after that star; with no star seen yet, the first mismatch fails.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match the empty rest of the name.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace

std::string BrowseForFolder(UserInterface& ui, const std::string& title, const std::string& initialFolder) {
    return ui.browseForFolder(title, initialFolder);
}

std::vector<std::string> ListFiles(FileSystem& files, PathFlavour flavour, std::string folder,
                                   const std::string& pattern) {
    folder = WithTrailingSeparator(folder, flavour);
    std::vector<std::string> accepted;
    for (const std::string& name : files.listFiles(folder)) {
        // The pattern is tested first, so the file system is asked only about names the pattern
        // accepts.
        if (matchesPattern(name, pattern) && IsExistingFile(files, folder + name)) {
            accepted.push_back(name);
        }
    }
    return accepted;
}

bool IsExistingFile(FileSystem& files, const std::string& path) {
    return files.isExistingFile(path);
}

} // namespace ossaline
