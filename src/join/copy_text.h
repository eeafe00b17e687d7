#pragma once

// Small text helpers the parts of the copy engine share: how a path is shown in a failure, how a name is put
// below a folder.

#include "base/text.h"

#include <string>

namespace ossaline {

// A name holding control characters is shown in the shell's form, which carries its own quotes.
inline std::string QuotedPath(const std::string& path) {
    const std::string shown = QuoteControlCharacters(path);
    return shown != path ? shown : "\"" + path + "\"";
}

inline std::string JoinBelow(const std::string& folder, const std::string& name, char separator) {
    if (!folder.empty() && folder.back() == separator) {
        return folder + name;
    }
    return folder + separator + name;
}

} // namespace ossaline
