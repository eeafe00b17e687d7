/*
 * Runs a join plan: Run pairs each source the judge offers with each target in turn, asks the
 * judge about both drives, and then copies, counts the copy as already there, or refuses it. Every
 * step updates one JoinOutcome and is told to JoinEvents. The copy itself runs inside the work
 * handed to events.copying, which supplies the progress callback; the judge plans the copy and
 * opens the destination there, and CopyAllFolders writes. A complete copy appends a history line
 * to the log. wroteTo keeps the list of removable targets written and asks each drive's type at
 * most once. RunJoin executes one Run and hands its outcome to the report.
 */
#include "join/join_run.h"

#include "join/history_log.h"
#include "join/join_report.h"

#include <algorithm>
#include <optional>
#include <set>

namespace ossaline {

namespace {

// True for verdicts that blame the source or target drive for not being ready or not answering;
// execute skips afterTarget after such a copy.
bool aboutADrive(CopyVerdict verdict) {
    switch (verdict) {
    case CopyVerdict::SourceNotReady:
    case CopyVerdict::SourceNotAnswering:
    case CopyVerdict::TargetNotReady:
    case CopyVerdict::TargetNotAnswering:
        return true;
    default:
        return false;
    }
}

// The target is not there (any more) for this copy.
bool gone(CopyVerdict verdict) {
    return verdict == CopyVerdict::TargetNotReady || verdict == CopyVerdict::TargetNotAnswering ||
           verdict == CopyVerdict::TargetGone;
}

// Keeps roots free of duplicates, in first-seen order, so a drive blamed by many refused copies is
// listed once.
void addOnce(std::vector<std::string>& roots, const std::string& root) {
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) {
        roots.push_back(root);
    }
}

class Run {
public:
    Run(Platform& platform, const JoinPlan& plan, const std::string& historyLogPath, JoinEvents& events,
        JoinReport* report)
        : platform_(platform)
        , plan_(plan)
        , historyLogPath_(historyLogPath)
        , events_(events)
        , report_(report)
        , judge_(platform, plan, false) {}

    // Returns at once, with nothing planned, when the judge reports anything but NothingToDo::No;
    // started is told in either case.
    JoinOutcome execute() {
        outcome_.nothingToDo = judge_.nothingToDo();
        events_.started(judge_);
        if (outcome_.nothingToDo != NothingToDo::No) {
            return outcome_;
        }
        const std::vector<std::string> sources = judge_.sourcesToCopy();
        // Every source meets every target. For example, 2 sources and 3 targets plan 6 copies,
        // numbered 1 to 6 with all targets of the first source first.
        outcome_.copiesPlanned = sources.size() * plan_.targets.size();
        for (const std::string& source : sources) {
            for (const std::string& target : plan_.targets) {
                CopyRecord record;
                record.number = ++copyNumber_;
                // The plan of a copy that goes ahead is made under its progress: a large source takes a while to
                // count, and the user sees it growing and may cancel it.
                record.judgement = judge_.askDrives(source, target);
                // offer settles the record's state before the report receives it.
                offer(record);
                if (report_) {
                    report_->add(record);
                }
                // A cancel ends the whole run: no later target or source is tried, and neither
                // afterTarget nor afterSource is called for it.
                if (outcome_.cancelled) {
                    return outcome_;
                }
                if (!aboutADrive(record.judgement.verdict)) {
                    events_.afterTarget();
                }
            }
            events_.afterSource();
        }
        return outcome_;
    }

private:
    // Only WillCopy starts any work. AlreadyThere counts as completed with nothing done, and every
    // other verdict is refused.
    void offer(CopyRecord& record) {
        switch (record.judgement.verdict) {
        case CopyVerdict::WillCopy:
            copy(record);
            return;
        case CopyVerdict::AlreadyThere:
            // The root of a drive onto itself: everything is already there, and nothing was copied to record.
            record.state = CopyState::Completed;
            ++outcome_.copiesCompleted;
            events_.copyEnded(record);
            return;
        default:
            refuse(record);
        }
    }

    // Every refusal counts as incomplete. The two drive lists collect the root of whichever side
    // the verdict blames, and a target that is gone leaves the unpluggable list.
    void refuse(CopyRecord& record) {
        record.state = CopyState::Refused;
        if (gone(record.judgement.verdict)) {
            wroteTo(record.judgement.target, false); // no longer there to unplug
        }
        ++outcome_.copiesIncomplete;
        const CopyJudgement& judged = record.judgement;
        switch (judged.verdict) {
        case CopyVerdict::NoRoom:
            ++outcome_.copiesRefusedNoRoom;
            break;
        case CopyVerdict::SourceNotReady:
        case CopyVerdict::TargetNotReady:
            ++outcome_.copiesDriveNotReady;
            addOnce(outcome_.drivesNotReady,
                    judged.verdict == CopyVerdict::SourceNotReady ? judged.source : judged.target);
            break;
        case CopyVerdict::SourceNotAnswering:
        case CopyVerdict::TargetNotAnswering:
            ++outcome_.copiesDriveNotReady;
            addOnce(outcome_.drivesNotAnswering,
                    judged.verdict == CopyVerdict::SourceNotAnswering ? judged.source : judged.target);
            break;
        default:
            break;
        }
        events_.copyRefused(record);
    }

    // The plan and the copy run inside events_.copying, so the front end shows progress and can
    // cancel. The lambda only fills locals and result. The steps after it settle the state in a
    // set order: destination refused, refused by the plan, run totals, not run, cancelled, no
    // room, target gone, incomplete, and finally the history line.
    void copy(CopyRecord& record) {
        CopyJudgement& judged = record.judgement;
        // Taken before this copy runs, so bytesDone_ and filesDone_ hold earlier copies only, and
        // every progress report of this copy carries the run totals as they stood when it began.
        const RunPosition position{record.number, outcome_.copiesPlanned, bytesDone_, filesDone_, judged.target};
        CopyOutcome& result = record.copy;
        std::optional<std::string> destinationRefused;
        bool copied = false; // past the plan and the destination: the copy itself ran
        const bool ran = events_.copying(record, [&](const CopyProgressCallback& progress) {
            // Every report gets the run position added. With no callback given, this returns true,
            // so progress never cancels the work.
            const CopyProgressCallback inRun = [&](const CopyProgress& copy) {
                CopyProgress told = copy;
                told.run = position;
                return !progress || progress(told);
            };
            // A false from plan means the user cancelled while the source was being counted;
            // nothing was written.
            if (!judge_.plan(judged, inRun)) {
                result.cancelled = true;
                return;
            }
            if (!judged.goesAhead()) {
                return;
            }
            FolderHandle folder;
            // A destination that cannot be opened is kept as text rather than thrown through
            // copying, and becomes a DestinationRefused verdict after the work returns.
            try {
                folder = judge_.openDestination(judged.target);
            } catch (const std::exception& failure) {
                destinationRefused = failure.what();
                return;
            }
            // Set only once the destination is open, so the run totals and judge_.made count only
            // copies that really ran.
            copied = true;
            result = CopyAllFolders(platform_.files, platform_.flavour, judged.source, folder,
                                    judge_.copyOptions(judged.target), inRun, judge_.preparedCopy(judged.target));
        });
        if (destinationRefused) {
            // The judge leaves this target out with the reason, and the record's verdict and
            // reason are made to match.
            judge_.leaveOut(judged.target, CopyVerdict::DestinationRefused, *destinationRefused);
            judged.verdict = CopyVerdict::DestinationRefused;
            judged.reason = *destinationRefused;
        }
        if (ran && !judged.goesAhead()) {
            // The room test or the destination refused it: nothing was written.
            refuse(record);
            return;
        }
        if (copied) {
            // Both copied and unchanged bytes advance the totals that the positions of later
            // copies start from.
            bytesDone_ += result.bytesCopied + result.bytesUnchanged;
            filesDone_ += result.filesCopied;
            judge_.made(judged, record.number, result);
            // A no-room result leaves the removable list as it was. A cancelled copy, or one cut
            // short by the target going, takes the target off the list.
            if (!result.noRoom) {
                wroteTo(judged.target, !result.cancelled && !result.targetGone);
            }
        }
        // copying returned false because the front end could not run the work: the copy counts as
        // incomplete, not as refused.
        if (!ran) {
            record.state = CopyState::Incomplete;
            ++outcome_.copiesIncomplete;
            events_.copyEnded(record);
            return;
        }
        // The run's cancelled flag is what execute checks after offer to stop the run; a cancelled
        // copy is not counted as incomplete.
        if (result.cancelled) {
            outcome_.cancelled = true;
            record.state = CopyState::Cancelled;
            // Whatever kept it past the wind-down, a copy is still waiting on a drive, and the user is told.
            record.driveDidNotAnswer = result.leftWaiting.has_value();
            events_.copyEnded(record);
            return;
        }
        if (result.noRoom) {
            // Less room than the judge found a moment ago: nothing was written.
            record.judgement.verdict = CopyVerdict::NoRoom;
            record.judgement.room = result.noRoom;
            refuse(record);
            return;
        }
        // The target was lost during the copy, so the judge leaves it out; the state then comes
        // from result.complete() below.
        if (result.targetGone) {
            judge_.leaveOut(judged.target, CopyVerdict::TargetGone, {});
        }
        if (!result.complete()) {
            record.state = CopyState::Incomplete;
            ++outcome_.copiesIncomplete;
            events_.copyEnded(record);
            return;
        }
        // Only a complete copy gets a history line stamped with the current time. If writing it
        // fails, the files stay on the device, the record is marked NotRecorded with an empty
        // line, and the run goes on.
        try {
            record.line = HistoryRecord(judged.source, judged.destination, platform_.clock.nowAsGeneralDate());
            AddToHistory(platform_.files, historyLogPath_, record.line);
        } catch (const std::exception& failure) {
            record.state = CopyState::NotRecorded;
            ++outcome_.copiesNotRecorded;
            events_.problem(JoinStage::HistoryLine, record, failure.what());
            record.line.clear();
            events_.copyEnded(record);
            return;
        }
        events_.lineRecorded(record.line);
        record.state = CopyState::Completed;
        ++outcome_.copiesCompleted;
        events_.copyEnded(record);
    }

    // A copy onto target ended, or found it gone; finished: neither cancelled nor cut short by the drive going
    // away.
    void wroteTo(const std::string& target, bool finished) {
        // An unfinished copy takes the target off the list and marks it as asked, so a later
        // finished copy onto it in the same run does not add it back.
        auto& written = outcome_.removableTargetsWritten;
        if (!finished) {
            written.erase(std::remove(written.begin(), written.end(), target), written.end());
            askedType_.insert(target);
            return;
        }
        // The type is asked once per target: three finished copies onto one removable drive add it
        // once.
        if (!askedType_.insert(target).second) {
            return;
        }
        bool removable = false;
        try {
            removable = platform_.drives.driveType(target) == DriveType::Removable;
        } catch (const std::exception&) {
            // A drive whose type cannot be told is not said to be unpluggable.
        }
        if (removable) {
            written.push_back(target);
        }
    }

    // These are references to the caller's objects, so a Run must not outlive the RunJoin call
    // that makes it.
    Platform& platform_;
    const JoinPlan& plan_;
    const std::string& historyLogPath_;
    JoinEvents& events_;
    JoinReport* report_;
    JoinJudge judge_;
    JoinOutcome outcome_;
    // copyNumber_ numbers copies from 1. bytesDone_ and filesDone_ sum the copies that ran, for
    // the progress positions.
    std::size_t copyNumber_ = 0;
    std::uint64_t bytesDone_ = 0;
    std::uint64_t filesDone_ = 0;
    std::set<std::string> askedType_; // targets whose drive type was asked
};

} // namespace

JoinOutcome RunJoin(Platform& platform, const JoinPlan& plan, const std::string& historyLogPath, JoinEvents& events,
                    JoinReport* report) {
    // The report gets the outcome only after every copy has been added to it.
    const JoinOutcome outcome = Run(platform, plan, historyLogPath, events, report).execute();
    if (report) {
        report->setOutcome(outcome);
    }
    return outcome;
}

} // namespace ossaline
