/*
 * Prints, for `join --dry-run`, one tab-separated line per named source and target with its
 * readiness. Then, unless WhyNothingCanBeCopied gives a reason, it prints one "copy" line per pair
 * of a source the judge will copy from and a planned target, holding the verdict. Each judgement
 * that goes ahead is passed to judge.made before the next pair is judged, in the same order a run
 * takes. The exit code comes from whether every judgement was complete.
 */
#include "cli/dry_run.h"

#include "base/text.h"
#include "cli/cli.h"
#include "cli/drive_check.h"
#include "join/join_judge.h"

namespace ossaline::cli {

namespace {

// Only the WillCopy and NoRoom cases call this, and it dereferences copy.room, so those judgements
// must carry a room: neededKB 2048 and freeKB 512 give "needs 2048 KiB, 512 KiB free".
std::string roomText(const Room& room) {
    return "needs " + std::to_string(room.neededKB) + " KiB, " + std::to_string(room.freeKB) + " KiB free";
}

// What the copy does file by file.
std::string filesText(const FileDecisions& files) {
    // Parts with a zero count are left out: copy 3, unchanged 5, clash 1 and the rest 0 give "3 to
    // copy, 5 unchanged, 1 clashing in case".
    std::string text = std::to_string(files.copy) + " to copy, " + std::to_string(files.unchanged) + " unchanged";
    if (files.replacesEarlier > 0) {
        text += ", " + std::to_string(files.replacesEarlier) + " replacing an earlier source's";
    }
    if (files.clash > 0) {
        text += ", " + std::to_string(files.clash) + " clashing in case";
    }
    if (files.refusedName > 0) {
        text += ", " + std::to_string(files.refusedName) + " with a name the target refuses";
    }
    return text;
}

// The verdict, then what it rests on; a name holding control characters is quoted.
std::string verdictText(const CopyJudgement& copy) {
    switch (copy.verdict) {
    case CopyVerdict::WillCopy:
        // Only the first failure's reason is printed and the others are counted, so three failures
        // give "<first reason> (and 2 more)".
        if (!copy.failures.empty()) {
            return "would copy in part\t" + roomText(*copy.room) + "\t" + filesText(copy.files) + "\t" +
                   QuoteControlCharacters(copy.failures.front().reason) +
                   (copy.failures.size() > 1 ? " (and " + std::to_string(copy.failures.size() - 1) + " more)" : "");
        }
        return "would copy\t" + roomText(*copy.room) + "\t" + filesText(copy.files);
    case CopyVerdict::AlreadyThere:
        return "already there\tthe destination is the source itself";
    case CopyVerdict::NoRoom:
        return "no room\t" + roomText(*copy.room);
    case CopyVerdict::SourceNotReady:
        return "source not ready";
    case CopyVerdict::SourceNotAnswering:
        return "source does not answer";
    case CopyVerdict::TargetNotReady:
        return "target not ready";
    case CopyVerdict::TargetNotAnswering:
        return "target does not answer";
    case CopyVerdict::TargetReadOnly:
        return "read-only";
    case CopyVerdict::SizeUnknown:
        return "size unknown\t" + QuoteControlCharacters(copy.reason);
    // These three verdicts are printed alike, and copy.reason tells them apart.
    case CopyVerdict::FolderRefused:
    case CopyVerdict::DestinationRefused:
    case CopyVerdict::TargetGone:
        return "refused\t" + QuoteControlCharacters(copy.reason);
    }
    // Reached only for a verdict that is not one of the cases above, and gives an empty verdict
    // field.
    return {};
}

} // namespace

int DryRun(Platform& platform, const JoinPlan& plan, TerminalUserInterface& ui, std::ostream& out, std::ostream& err) {
    JoinJudge judge(platform, plan, true);
    // The lists are held by pointer, so the initializer list pairs each role label with the
    // judge's own list rather than a copy of it.
    for (const auto& [role, named] : {std::pair{"source", &judge.sources()}, std::pair{"target", &judge.targets()}}) {
        for (const auto& [root, readiness] : *named) {
            // A ready drive prints "ready"; any other readiness is worded by DriveStateText.
            out << role << '\t' << QuoteControlCharacters(root) << '\t'
                << QuoteControlCharacters(readiness == Readiness::Ready ? "ready"
                                                                        : DriveStateText(platform, root, readiness))
                << '\n';
        }
    }
    // When nothing can be copied, no copy lines are printed and the reason goes to err alone.
    if (const auto reason = WhyNothingCanBeCopied(judge)) {
        err << "ossaline-cli: nothing would be copied: " << QuoteControlCharacters(*reason) << '\n';
        return kExitNothingCopied;
    }
    bool allComplete = true;
    // Sources come from the judge's choice, but targets come from every planned target, so a
    // target that is not ready still gets a copy line with its verdict.
    for (const std::string& source : judge.sourcesToCopy()) {
        for (const std::string& target : plan.targets) {
            CopyJudgement copy;
            // The judgement is made inside showCount, so ui can show the file count as the judge
            // makes it.
            ui.showCount([&](const CopyProgressCallback& progress) { copy = judge.judge(source, target, progress); });
            if (copy.goesAhead()) {
                judge.made(copy);
            }
            // A single judgement that is not complete turns the exit code into kExitProblems.
            allComplete = allComplete && copy.complete();
            // A judgement refused before it has a destination shows the target root instead.
            out << "copy\t" << QuoteControlCharacters(copy.source) << '\t'
                << QuoteControlCharacters(copy.destination.empty() ? copy.target : copy.destination) << '\t'
                << verdictText(copy) << '\n';
        }
    }
    return allComplete ? kExitOk : kExitProblems;
}

} // namespace ossaline::cli
