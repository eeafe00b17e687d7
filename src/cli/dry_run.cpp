#include "cli/dry_run.h"

#include "app/start_joining.h"
#include "cli/cli.h"
#include "cli/drive_check.h"
#include "join/join_preview.h"

namespace ossaline::cli {

namespace {

std::string roomText(const Room& room) {
    return "needs " + std::to_string(room.neededKB) + " KiB, " + std::to_string(room.freeKB) + " KiB free";
}

// The verdict, then what it rests on.
std::string verdictText(const PlannedCopy& copy, const JoinPlan& plan) {
    switch (copy.verdict) {
    case CopyVerdict::WouldCopy:
        return "would copy\t" + roomText(*copy.room);
    case CopyVerdict::WouldCopyInPart:
        return "would copy in part\t" + roomText(*copy.room) + "\t" + copy.failure;
    case CopyVerdict::AlreadyThere:
        return "already there\tthe destination is the source itself";
    case CopyVerdict::NoRoom:
        return "no room\t" + roomText(*copy.room);
    case CopyVerdict::TargetNotReady:
        return "target not ready";
    case CopyVerdict::TargetReadOnly:
        return "read-only";
    case CopyVerdict::SizeUnknown:
        return "size unknown\t" + copy.failure;
    case CopyVerdict::DestinationBlocked:
        return "refused\t" + copy.failure;
    case CopyVerdict::FolderRefused:
        return "refused\tthe folder \"" + plan.subfolder.value_or("") + "\" would lead outside the drive";
    }
    return {};
}

} // namespace

int DryRun(Platform& platform, const JoinPlan& plan, std::ostream& out, std::ostream& err) {
    const NamedDrives drives = CheckNamedDrives(platform, plan);
    for (const auto& [role, named] : {std::pair{"source", &drives.sources}, std::pair{"target", &drives.targets}}) {
        for (const auto& [root, state] : *named) {
            out << role << '\t' << root << '\t' << (state == DriveState::Ready ? "ready" : DriveStateText(state))
                << '\n';
        }
    }
    if (const auto reason = WhyNothingCanBeCopied(drives)) {
        err << "ossaline-cli: nothing would be copied: " << *reason << '\n';
        return kExitNothingCopied;
    }
    const JoinPreview preview = PreviewJoin(platform, PlanWithSettings(platform, plan));
    for (const PlannedCopy& copy : preview.copies) {
        out << "copy\t" << copy.source << '\t' << (copy.destination.empty() ? copy.target : copy.destination) << '\t'
            << verdictText(copy, plan) << '\n';
    }
    if (preview.nothingToDo != NothingToDo::No) {
        JoinOutcome outcome;
        outcome.nothingToDo = preview.nothingToDo;
        err << "ossaline-cli: " << JoinEndMessage(outcome) << '\n';
        return kExitNothingCopied;
    }
    return preview.allWouldComplete() && drives.allReady() ? kExitOk : kExitProblems;
}

} // namespace ossaline::cli
