#pragma once

// The join run: each source of the plan onto each target, in order, as the judge says. It tells what
// happens through events and returns the outcome; the front ends word the events (boxes, lines) and show
// the progress.

#include "join/copy_all_folders.h"
#include "join/join_judge.h"
#include "join/join_outcome.h"
#include "join/join_plan.h"
#include "platform/platform.h"

#include <cstddef>
#include <functional>
#include <string>

namespace ossaline {

// How one copy of a run ended.
enum class CopyState {
    Refused,     // not made: see the judgement's verdict
    Completed,   // complete on the device and recorded (or the destination is the source itself)
    Incomplete,  // made, but items failed or the target went away: not recorded
    NotRecorded, // complete on the device, but its history line could not be written
    Cancelled,   // stopped by the user: not recorded
};

// One copy of a run, as the events tell it and as a report of the run keeps it.
struct CopyRecord {
    std::size_t number = 0;  // 1-based place in the run
    CopyJudgement judgement; // source, target, destination, verdict, what it planned for each file
    CopyState state = CopyState::Refused;
    CopyOutcome copy; // what the copy did: files copied and unchanged, failures (empty when refused)
    std::string line; // its history line, once recorded
    // Cancelled while a drive did not answer: the copy of copy.leftWaiting was left behind, still waiting.
    bool driveDidNotAnswer = false;
};

// A step of the run that failed unexpectedly; the run goes on.
enum class JoinStage { HistoryLine };

// The work of one copy: runs it, telling its progress through the callback it is given.
using CopyWork = std::function<void(const CopyProgressCallback& progress)>;

class JoinEvents {
public:
    virtual ~JoinEvents() = default;
    // The drives of the plan were asked whether they are ready; the run starts unless there is nothing to do.
    virtual void started(const JoinJudge&) {}
    // A copy the drives let go ahead starts: runs work (its plan, then the copy; either may be cancelled through
    // its callback), showing its progress. The plan may still refuse it: copyRefused follows then. False when the
    // work could not be run at all (the front end said why).
    virtual bool copying(const CopyRecord& copy, const CopyWork& work) = 0;
    virtual void copyRefused(const CopyRecord&) {}
    virtual void copyEnded(const CopyRecord&) {}
    virtual void lineRecorded(const std::string&) {}
    virtual void problem(JoinStage, const CopyRecord&, const std::string&) {}
    // Between the targets of a source, and after each source: the front end may let waiting events through.
    virtual void afterTarget() {}
    virtual void afterSource() {}
};

class JoinReport;

// Copies the folders of every source of the plan onto every target the judge lets it, recording each copy
// that completes in the history log at historyLogPath. Progress figures carry each copy's place in the run.
// report, when given, receives each copy once it ended or was refused, and the outcome.
JoinOutcome RunJoin(Platform& platform, const JoinPlan& plan, const std::string& historyLogPath, JoinEvents& events,
                    JoinReport* report = nullptr);

} // namespace ossaline
