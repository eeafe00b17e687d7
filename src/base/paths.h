#pragma once

// Paths as text, in the separator flavour of the system they name.

#include <string>

namespace ossaline {

enum class PathFlavour { Windows, Posix };

constexpr char separatorOf(PathFlavour flavour) {
    return flavour == PathFlavour::Windows ? '\\' : '/';
}

// The name below the folder, with one separator between them; an empty folder gives the name alone. On
// Windows a folder may end in either separator.
std::string JoinPath(const std::string& folder, const std::string& name, PathFlavour flavour);

// The path with a separator at its end; an empty path stays empty.
std::string WithTrailingSeparator(const std::string& path, PathFlavour flavour);

// The path without separators at its end, but for a root ("/", "C:\\"), which keeps its own.
std::string WithoutTrailingSeparators(std::string path, PathFlavour flavour);

// Everything after the last separator; a path without one is returned whole.
std::string LastPathPart(const std::string& path, PathFlavour flavour);

// Cleans the separators of a path built by joining a drive root and a folder text. Windows: pairs of
// backslashes become one (one pass), a leading run becomes exactly two. Posix: every run of '/' becomes one.
std::string FixPath(const std::string& path, PathFlavour flavour);

} // namespace ossaline
