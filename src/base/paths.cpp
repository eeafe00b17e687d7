/*
 * Edits paths as plain text in either separator flavour and never touches the file system.
 * Joining, adding a trailing separator and stripping trailing separators all go through
 * endsInSeparator, which on Windows also accepts '/'. FixPath cleans runs of separators, and on
 * Windows it uses halvePairs for that pass.
 */
#include "base/paths.h"

namespace ossaline {

namespace {

// One left-to-right pass without overlap: "\\\\" becomes "\\", three become two.
std::string halvePairs(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        result += text[i];
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            // Skips the second backslash of a pair so only one is kept. A third backslash then
            // starts a new pair, so three become two, not one.
            ++i;
        }
    }
    return result;
}

bool endsInSeparator(const std::string& path, PathFlavour flavour) {
    return !path.empty() &&
           (path.back() == separatorOf(flavour) || (flavour == PathFlavour::Windows && path.back() == '/'));
}

} // namespace

std::string JoinPath(const std::string& folder, const std::string& name, PathFlavour flavour) {
    if (folder.empty() || endsInSeparator(folder, flavour)) {
        return folder + name;
    }
    return folder + separatorOf(flavour) + name;
}

std::string WithTrailingSeparator(const std::string& path, PathFlavour flavour) {
    return path.empty() || endsInSeparator(path, flavour) ? path : path + separatorOf(flavour);
}

std::string WithoutTrailingSeparators(std::string path, PathFlavour flavour) {
    while (path.size() > 1 && endsInSeparator(path, flavour) &&
           !(flavour == PathFlavour::Windows && path[path.size() - 2] == ':')) {
        path.pop_back();
    }
    return path;
}

std::string LastPathPart(const std::string& path, PathFlavour flavour) {
    const auto separator = path.rfind(separatorOf(flavour));
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string FixPath(const std::string& path, PathFlavour flavour) {
    if (flavour == PathFlavour::Posix) {
        std::string result;
        result.reserve(path.size());
        for (char c : path) {
            if (c != '/' || result.empty() || result.back() != '/') {
                result += c;
            }
        }
        return result;
    }
    if (path.empty() || path.front() != '\\') {
        return halvePairs(path);
    }
    // A leading run of any length, as in a UNC path, becomes exactly two backslashes. Halving then
    // works only on what follows, so four leading backslashes before "srv" give two.
    const auto rest = path.find_first_not_of('\\');
    return "\\\\" + (rest == std::string::npos ? std::string() : halvePairs(path.substr(rest)));
}

} // namespace ossaline
