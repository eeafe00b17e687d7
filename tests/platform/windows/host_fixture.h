#pragma once

// What prefix.sh made on the host beside the drive folders (what a Windows program under Wine cannot make),
// as a Windows path through Z:. Empty when the tests do not run in that prefix.

#include <algorithm>
#include <cstdlib>
#include <string>

namespace ossaline::testing {

inline std::string HostFixture(const std::string& name) {
    const char* drives = std::getenv("OSSALINE_WINE_DRIVES");
    if (drives == nullptr) {
        return "";
    }
    std::string path = "Z:" + std::string(drives) + "/host/" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

} // namespace ossaline::testing
