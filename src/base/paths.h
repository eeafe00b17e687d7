#pragma once

// Paths as text, in the separator flavour of the system they name.

#include <string>

namespace ossaline {

enum class PathFlavour { Windows, Posix };

constexpr char separatorOf(PathFlavour flavour) {
    return flavour == PathFlavour::Windows ? '\\' : '/';
}

// Everything after the last separator; a path without one is returned whole.
std::string LastPathPart(const std::string& path, PathFlavour flavour);

// Cleans the separators of a path built by joining a drive root and a folder text. Windows: pairs of
// backslashes become one (one pass), a leading run becomes exactly two. Posix: every run of '/' becomes one.
std::string FixPath(const std::string& path, PathFlavour flavour);

} // namespace ossaline
