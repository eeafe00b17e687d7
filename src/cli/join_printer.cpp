/*
 * Turns the events of a join run into output for ossaline-cli. started remembers why nothing can
 * be copied and names each drive that is not ready. copying runs each copy's work under the
 * terminal's progress. The refusal and end events become warnings or errors, and each history line
 * is written to out_. Warnings for read-only targets, refused folders and unknown sizes are given
 * once per target and verdict, through the told_ set.
 */
#include "cli/join_printer.h"

#include "base/text.h"
#include "cli/drive_check.h"

namespace ossaline::cli {

void JoinPrinter::started(const JoinJudge& judge) {
    // Kept so the caller can read it through whyNothingCopied once the run is over.
    whyNothing_ = WhyNothingCanBeCopied(judge);
    for (const auto& [role, named] : {std::pair{"source", &judge.sources()}, std::pair{"target", &judge.targets()}}) {
        for (const auto& [root, readiness] : *named) {
            if (readiness != Readiness::Ready) {
                // Ready drives are not mentioned.
                terminal_.say("", std::string(role) + " " + root + " " + DriveStateText(platform_, root, readiness));
            }
        }
    }
}

bool JoinPrinter::copying(const CopyRecord& copy, const CopyWork& work) {
    // The caption is "source -> destination", and true is answered once runWithProgress returns.
    terminal_.runWithProgress(copy.judgement.source + " -> " + copy.judgement.destination, work);
    return true;
}

void JoinPrinter::copyRefused(const CopyRecord& copy) {
    const CopyJudgement& judged = copy.judgement;
    switch (judged.verdict) {
    case CopyVerdict::NoRoom:
        // Unlike the cases below, a NoRoom refusal is said every time it happens.
        terminal_.say("", NoRoomText(judged.target, *judged.room, SizeText));
        return;
    case CopyVerdict::TargetReadOnly:
        // firstFor is false once the same target has had this verdict, so repeats stay silent.
        if (firstFor(judged)) {
            terminal_.say("warning: ", QuoteControlCharacters(judged.target) + " is read-only");
        }
        return;
    case CopyVerdict::FolderRefused:
        if (firstFor(judged)) {
            terminal_.say("warning: ", judged.reason + ", so nothing was copied there.");
        }
        return;
    case CopyVerdict::SizeUnknown:
    case CopyVerdict::DestinationRefused:
        if (firstFor(judged)) {
            terminal_.say("error: ", judged.reason);
        }
        return;
    default:
        // Named before the run started, or in the closing words.
        return;
    }
}

void JoinPrinter::copyEnded(const CopyRecord& copy) {
    // Other endings print nothing here.
    if (copy.state == CopyState::Cancelled && copy.driveDidNotAnswer) {
        terminal_.say("warning: ", LeftWaitingText(copy));
    } else if (copy.state == CopyState::Incomplete && !copy.copy.failures.empty()) {
        terminal_.say("warning: ", IncompleteCopyText(copy));
    }
}

void JoinPrinter::lineRecorded(const std::string& line) {
    // Flushed per line, so a reader of standard output gets each history line as soon as it is
    // recorded.
    out_ << line << '\n' << std::flush;
}

void JoinPrinter::problem(JoinStage stage, const CopyRecord&, const std::string& description) {
    // Only HistoryLine problems are reported; any other stage prints nothing.
    switch (stage) {
    case JoinStage::HistoryLine:
        terminal_.say("error: ", description);
        return;
    }
}

} // namespace ossaline::cli
