#pragma once

// The one judge of a join: whether each copy of a plan is made and, file by file, what it writes. The run
// asks it copy by copy, against the drives as they stand then; the dry run asks it for every copy with
// nothing written, each copy finding what the copies before it would leave. Both word what it says.

#include "drives/drives.h"
#include "join/copy_all_folders.h"
#include "join/join_plan.h"
#include "join/open_destination.h"
#include "join/quick_check.h"
#include "platform/platform.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ossaline {

enum class CopyVerdict {
    WillCopy,
    AlreadyThere, // the destination is the source itself: nothing to write
    SourceNotReady,
    SourceNotAnswering,
    TargetNotReady,
    TargetNotAnswering,
    TargetReadOnly,
    SizeUnknown,        // the target's free space cannot be read
    FolderRefused,      // the folder text leads outside the drive or holds a control character
    DestinationRefused, // what is on the target keeps the destination folder from being opened or made
    TargetGone,         // went away or was replaced during an earlier copy of the run
    NoRoom,
};

// Why a plan has nothing to copy.
enum class NothingToDo {
    No,
    NoSourceTicked,
    NoTargetSelected,
    NoSourceReady,
    NoTargetReady,
};

struct CopyJudgement {
    std::string source;
    std::string target;
    std::string destination; // the destination folder's path; empty where the folder text is refused
    CopyVerdict verdict = CopyVerdict::WillCopy;
    std::string reason;       // the failure a refusal rests on: the size query's, the destination's
    std::optional<Room> room; // the room test's figures, once it was made
    FileDecisions files;      // what the copy does with each file
    // What the copy would list although it goes ahead: items it cannot read, names the target does not tell apart.
    std::vector<CopyFailure> failures;

    bool goesAhead() const { return verdict == CopyVerdict::WillCopy; }
    // Made and complete as judged: nothing refused, nothing it would list.
    bool complete() const {
        return verdict == CopyVerdict::AlreadyThere || (verdict == CopyVerdict::WillCopy && failures.empty());
    }
};

// The destination of a plan on a target: nullopt when the folder text climbs out of the drive, names
// another drive or holds a control character (see CheckFolderText).
std::optional<std::string> JoinDestination(const std::string& target, const std::optional<std::string>& subfolder,
                                           PathFlavour flavour);

// How each copy of a join runs: the quick check unless the plan copies everything again, the room test
// against the target's free space.
CopyOptions JoinCopyOptions(const JoinPlan& plan, const FreeSpace& space);

class JoinJudge {
public:
    // foresee: nothing is written (the dry run), so each copy that goes ahead is taken as made: the room
    // it takes and the files it leaves count for the copies after it. Otherwise the drives are asked afresh
    // for each copy, which then finds what the copies before it really did.
    JoinJudge(Platform& platform, const JoinPlan& plan, bool foresee);

    // Every drive of the plan as it answered when the judge was made.
    const std::vector<std::pair<std::string, Readiness>>& sources() const { return sources_; }
    const std::vector<std::pair<std::string, Readiness>>& targets() const { return targets_; }

    // Why nothing can be copied; No when at least one copy is to be judged.
    NothingToDo nothingToDo() const { return nothingToDo_; }
    // The sources the plan copies, in order: a source that is not ready is passed over where it may be an
    // empty slot.
    std::vector<std::string> sourcesToCopy() const;

    // The copy of source onto target as things stand: askDrives, then plan where the copy goes ahead, telling the
    // progress as it counts.
    CopyJudgement judge(const std::string& source, const std::string& target,
                        const CopyProgressCallback& progress = {});
    // The drives and the destination asked, nothing more: a refusal, or WillCopy with the plan still to make.
    CopyJudgement askDrives(const std::string& source, const std::string& target);
    // For a copy askDrives let go ahead: the scan and the look at the destination, telling the progress as they
    // count, then the room test. False when the progress asked to stop: the copy is judged no further.
    bool plan(CopyJudgement& copy, const CopyProgressCallback& progress);

    // The destination the copy writes into, its folder made when missing (nothing above it); throws
    // PlatformError. Kept for the later copies onto the same target.
    FolderHandle openDestination(const std::string& target);
    // The scan and the look at the destination of the copy just judged onto target, for the copy to take
    // (once); null when foreseeing.
    std::shared_ptr<PreparedCopy> preparedCopy(const std::string& target);
    // The copy went ahead and left what its plan said: taken as made when foreseeing.
    void made(const CopyJudgement& copy);
    // The copy number of the run went ahead onto target and did this: what it wrote is replaced by a later
    // source whatever the quick check says.
    void made(const CopyJudgement& copy, std::size_t number, const CopyOutcome& outcome);
    // The target failed in a way that holds for the rest of the run (went away, its destination cannot be
    // made): every later copy onto it gets this verdict.
    void leaveOut(const std::string& target, CopyVerdict verdict, const std::string& reason);
    // How the copy onto target runs, with the figures its judgement weighed.
    CopyOptions copyOptions(const std::string& target);

private:
    struct Target {
        std::optional<bool> readOnly;
        std::optional<std::pair<CopyVerdict, std::string>> leftOut;
        bool looked = false;            // the destination was looked at
        FoundDestination found;         // as it stood then
        std::optional<FreeSpace> space; // foreseen: what is left once the copies before are made
        PlannedFiles leftThere;         // foreseen: what the copies before leave at the destination
        RunPaths runPaths;              // made: what the copies before wrote or found at the destination
        CopyPlan lastPlan;              // of the last copy judged onto it
        bool laterCopy = true;          // a later source of the plan is copied onto it after the last judged
    };

    Readiness readiness(const std::string& root);
    CopyOptions optionsFor(Target& target) const;
    std::optional<std::pair<CopyVerdict, std::string>> refusal(const std::string& source, const std::string& root,
                                                               Target& target);

    Platform& platform_;
    const JoinPlan& plan_;
    bool foresee_;
    std::vector<std::pair<std::string, Readiness>> sources_;
    std::vector<std::pair<std::string, Readiness>> targets_;
    NothingToDo nothingToDo_ = NothingToDo::No;
    std::map<std::string, Target> state_;
};

} // namespace ossaline
