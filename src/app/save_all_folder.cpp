/*
 * Runs the join through RunJoin with a Boxes object that turns each join event into a box or an
 * error report, each under its numbered step of the IntervalSave.SaveAllFolder location. Copies
 * show a progress window. Refusals show a message once per target and verdict, except room
 * shortfalls, which show each time. Cancelled or incomplete copies get a warning when they end.
 * Yields between sources and targets run as steps, so a failing yield is reported and the join
 * goes on.
 */
#include "app/save_all_folder.h"

#include "base/step_runner.h"
#include "base/text.h"
#include "join/join_run.h"

#include <set>
#include <utility>

namespace ossaline {

namespace {

class Boxes : public JoinEvents {
public:
    Boxes(Platform& platform, const JoinContext& context)
        : ui_(platform.ui)
        , context_(context)
        , run_(ui_, "IntervalSave.SaveAllFolder") {}

    bool copying(const CopyRecord& copy, const CopyWork& work) override {
        const CopyJudgement& judged = copy.judgement;
        // Returns the step's result, so a progress run that throws is reported under step 138 and
        // the copy is answered with false.
        return run_.step(138, [&] { ui_.runWithProgress(judged.source + " -> " + judged.destination, work); });
    }

    void copyRefused(const CopyRecord& copy) override {
        const CopyJudgement& judged = copy.judgement;
        switch (judged.verdict) {
        case CopyVerdict::NoRoom:
            // Unlike the other refusals, a room shortfall is shown on every attempt, with the
            // figures of that attempt.
            run_.step(144,
                      [&] { message(NoRoomText(judged.target, *judged.room, context_.sizes), MessageIcon::None); });
            return;
        case CopyVerdict::TargetReadOnly:
            // A box for the same target and verdict is shown only once; the same target with a
            // different verdict still gets its own box.
            if (firstFor(judged)) {
                message(QuoteControlCharacters(judged.target) + " is read-only", MessageIcon::Warning);
            }
            return;
        case CopyVerdict::SizeUnknown:
            if (firstFor(judged)) {
                run_.report(120, judged.reason);
            }
            return;
        case CopyVerdict::FolderRefused:
            if (firstFor(judged)) {
                message(judged.reason + ", so nothing was copied there.", MessageIcon::Warning);
            }
            return;
        case CopyVerdict::DestinationRefused:
            // Once per target, not once per attempt: every later copy onto it meets the same folder.
            if (firstFor(judged)) {
                run_.report(128, judged.reason);
            }
            return;
        default:
            // A drive that is not ready or did not answer is named in the closing words; a target that went
            // away was told with the copy it went away from.
            return;
        }
    }

    void copyEnded(const CopyRecord& copy) override {
        if (copy.state == CopyState::Cancelled && copy.driveDidNotAnswer) {
            message(LeftWaitingText(copy), MessageIcon::Warning);
        } else if (copy.state == CopyState::Incomplete && !copy.copy.failures.empty()) {
            message(IncompleteCopyText(copy), MessageIcon::Warning);
        }
    }

    void lineRecorded(const std::string& line) override {
        if (context_.recorded) {
            context_.recorded(line);
        }
    }

    void problem(JoinStage stage, const CopyRecord&, const std::string& description) override {
        // Only history-line failures are reported; problems at other stages pass without a box.
        switch (stage) {
        case JoinStage::HistoryLine:
            run_.report(140, description);
            return;
        }
    }

    void afterTarget() override { run_.step(142, context_.yield); }
    void afterSource() override { run_.step(148, context_.yield); }

private:
    void message(const std::string& text, MessageIcon icon) { ui_.showMessage(context_.applicationTitle, text, icon); }

    // emplace reports whether the (target, verdict) pair was new, so only the first refusal of
    // each kind on a target is told.
    bool firstFor(const CopyJudgement& judged) { return told_.emplace(judged.target, judged.verdict).second; }

    UserInterface& ui_;
    const JoinContext& context_;
    StepRunner run_;
    std::set<std::pair<std::string, CopyVerdict>> told_;
};

} // namespace

JoinOutcome SaveAllFolder(Platform& platform, const JoinPlan& plan, const JoinContext& context) {
    Boxes boxes(platform, context);
    return RunJoin(platform, plan, context.historyLogPath, boxes, context.report);
}

} // namespace ossaline
