#pragma once

// The one-line summary of what a join would copy where, and the destination frame's caption.

#include <optional>
#include <string>

namespace ossaline {

inline constexpr const char* kFrame2Caption = "Save To This Folder On ";

struct JoinSummary {
    std::string label;                       // the one-line summary (Label1)
    std::optional<std::string> frameCaption; // Frame2's caption for the last selected target; nullopt: none
};

// How the summary names a target: "USB drive " for a ticked one, else "hard drive ".
inline const char* TargetKindWords(bool ticked) {
    return ticked ? "USB drive " : "hard drive ";
}

} // namespace ossaline
