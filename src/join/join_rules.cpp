/*
 * Works out two things for each copy of a join: the destination path, which is refused when the
 * subfolder text has a fault, and the copy options, which come from the plan and the target's free
 * space.
 */
#include "join/join_rules.h"

#include "join/copy_all_folders.h"
#include "join/interval_save.h"
#include "join/open_destination.h"
#include "platform/main_helpers.h"

namespace ossaline {

std::optional<std::string> JoinDestination(const std::string& target, const std::optional<std::string>& subfolder,
                                           PathFlavour flavour) {
    const std::string folderText = subfolder.value_or("");
    if (CheckFolderText(folderText, flavour) != FolderTextFault::None) {
        return std::nullopt;
    }
    // The subfolder text is appended to target as it stands, with no separator added, and only
    // then turned into a path of the given flavour.
    return FixPath(target + folderText, flavour);
}

CopyOptions JoinCopyOptions(const JoinPlan& plan, const FreeSpace& space) {
    CopyOptions options;
    // A plan that copies everything again turns the quick check off.
    options.quickCheck = !plan.copyAll;
    options.freeKB = space.freeKB;
    options.allocationUnit = space.allocationUnit;
    return options;
}

} // namespace ossaline
