#include "join/join_rules.h"

#include "platform/main_helpers.h"

namespace ossaline {

namespace {

// A folder text that climbs out of the target drive or names another drive.
bool leadsOutsideDrive(const std::string& folderText, PathFlavour flavour) {
    if (flavour == PathFlavour::Windows && folderText.find(':') != std::string::npos) {
        return true;
    }
    std::string component;
    const std::string separators = flavour == PathFlavour::Windows ? "\\/" : "/";
    for (char c : folderText + separators.front()) {
        if (separators.find(c) != std::string::npos) {
            if (component == "..") {
                return true;
            }
            component.clear();
        } else {
            component += c;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> JoinDestination(const std::string& target, const std::optional<std::string>& subfolder,
                                           PathFlavour flavour) {
    const std::string folderText = subfolder.value_or("");
    if (leadsOutsideDrive(folderText, flavour)) {
        return std::nullopt;
    }
    return FixPath(target + folderText, flavour);
}

} // namespace ossaline
