/*
 * Decides, for each source and target pair of a join, whether the copy may go ahead, and plans it.
 * The constructor notes each drive's readiness and why there may be nothing to do. judge runs
 * askDrives and then plan. In a dry run (foresee), made(copy) hands what each copy would leave on
 * to the next copy to the same target. In a real run, made(copy, number, outcome) records what
 * each copy wrote. Each target's state lives in state_ under its root and is built up across
 * calls.
 */
#include "join/join_judge.h"

#include "base/paths.h"
#include "base/text.h"

#include <algorithm>

namespace ossaline {

std::optional<std::string> JoinDestination(const std::string& target, const std::optional<std::string>& subfolder,
                                           PathFlavour flavour) {
    const std::string folderText = subfolder.value_or("");
    // A refused folder text gives no destination, so askDrives records an empty one.
    if (CheckFolderText(folderText, flavour) != FolderTextFault::None) {
        return std::nullopt;
    }
    return FixPath(target + folderText, flavour);
}

CopyOptions JoinCopyOptions(const JoinPlan& plan, const FreeSpace& space) {
    CopyOptions options;
    // Copy everything means no quick check, so files already in place are written again.
    options.quickCheck = !plan.copyAll;
    options.verify = plan.verify;
    options.freeKB = space.freeKB;
    options.allocationUnit = space.allocationUnit;
    return options;
}

namespace {

// A drive that does not answer is named as a problem; one that is not ready may be an empty slot.
bool usable(Readiness readiness, const JoinPlan& plan) {
    // Ready counts as usable, and so does NotAnswering when empty source slots are allowed.
    return readiness == Readiness::Ready || (plan.emptySourceSlots && readiness == Readiness::NotAnswering);
}

} // namespace

JoinJudge::JoinJudge(Platform& platform, const JoinPlan& plan, bool foresee)
    : platform_(platform)
    , plan_(plan)
    , foresee_(foresee) {
    // In a dry run, readiness() looks up what is already listed, so a root named twice is asked
    // only once.
    for (const std::string& root : plan.sources) {
        sources_.emplace_back(root, readiness(root));
    }
    for (const std::string& root : plan.targets) {
        targets_.emplace_back(root, readiness(root));
    }
    const auto none = [&](const auto& drives) {
        return std::none_of(drives.begin(), drives.end(),
                            [&](const auto& drive) { return usable(drive.second, plan); });
    };
    // The first case that applies wins. For example, with no source ticked and no target ready,
    // the reason is NoSourceTicked.
    if (plan.sources.empty()) {
        nothingToDo_ = NothingToDo::NoSourceTicked;
    } else if (plan.targets.empty()) {
        nothingToDo_ = NothingToDo::NoTargetSelected;
    } else if (none(sources_)) {
        nothingToDo_ = NothingToDo::NoSourceReady;
    } else if (none(targets_)) {
        nothingToDo_ = NothingToDo::NoTargetReady;
    }
}

std::vector<std::string> JoinJudge::sourcesToCopy() const {
    std::vector<std::string> roots;
    for (const auto& [root, readiness] : sources_) {
        // A NotReady source is skipped only when empty slots are allowed. Every other source
        // stays, so its refusal is reported.
        if (readiness != Readiness::NotReady || !plan_.emptySourceSlots) {
            roots.push_back(root);
        }
    }
    return roots;
}

Readiness JoinJudge::readiness(const std::string& root) {
    // A dry run reuses the answer noted at construction, so its verdicts match the drive list it
    // started from. A real run asks again each time.
    if (foresee_) {
        for (const auto* drives : {&sources_, &targets_}) {
            const auto known =
                std::find_if(drives->begin(), drives->end(), [&](const auto& drive) { return drive.first == root; });
            if (known != drives->end()) {
                return known->second;
            }
        }
    }
    return platform_.drives.readiness(root);
}

std::optional<std::pair<CopyVerdict, std::string>> JoinJudge::refusal(const std::string& source,
                                                                      const std::string& root, Target& target) {
    switch (readiness(source)) {
    case Readiness::NotReady:
        return std::pair{CopyVerdict::SourceNotReady, std::string()};
    case Readiness::NotAnswering:
        return std::pair{CopyVerdict::SourceNotAnswering, std::string()};
    case Readiness::Ready:
        break;
    }
    switch (readiness(root)) {
    case Readiness::NotReady:
        return std::pair{CopyVerdict::TargetNotReady, std::string()};
    case Readiness::NotAnswering:
        return std::pair{CopyVerdict::TargetNotAnswering, std::string()};
    case Readiness::Ready:
        break;
    }
    // Once a target is left out, every later copy to it gets the same verdict and reason.
    if (target.leftOut) {
        return target.leftOut;
    }
    // Asked once: a read-only target stays so for the run.
    if (!target.readOnly) {
        target.readOnly = platform_.files.isReadOnly(root);
    }
    if (*target.readOnly) {
        return std::pair{CopyVerdict::TargetReadOnly, std::string()};
    }
    // A real run asks for free space before each copy. A dry run asks once and then subtracts what
    // each planned copy adds, in made().
    if (!foresee_ || !target.space) {
        try {
            target.space = DriveFreeSpace(platform_.drives, root);
        } catch (const std::exception& failure) {
            // The failure is stored in leftOut, so later copies to this root are refused without
            // asking again.
            leaveOut(root, CopyVerdict::SizeUnknown, failure.what());
            return target.leftOut;
        }
    }
    const std::string folderText = plan_.subfolder.value_or("");
    if (const FolderTextFault fault = CheckFolderText(folderText, platform_.flavour); fault != FolderTextFault::None) {
        return std::pair{CopyVerdict::FolderRefused, FolderTextRefusal(fault, folderText, root)};
    }
    if (!target.looked) {
        // Set before the search, so a failing search is not repeated. leftOut carries its verdict
        // instead.
        target.looked = true;
        try {
            target.found = FindDestination(platform_.files, platform_.flavour, root, folderText);
        } catch (const std::exception& failure) {
            leaveOut(root, CopyVerdict::DestinationRefused, failure.what());
            return target.leftOut;
        }
    }
    return std::nullopt;
}

CopyJudgement JoinJudge::judge(const std::string& source, const std::string& root,
                               const CopyProgressCallback& progress) {
    CopyJudgement copy = askDrives(source, root);
    if (copy.goesAhead()) {
        plan(copy, progress);
    }
    return copy;
}

CopyJudgement JoinJudge::askDrives(const std::string& source, const std::string& root) {
    CopyJudgement copy;
    copy.source = source;
    copy.target = root;
    copy.destination = JoinDestination(root, plan_.subfolder, platform_.flavour).value_or("");
    Target& target = state_[root];
    if (auto refused = refusal(source, root, target)) {
        copy.verdict = refused->first;
        copy.reason = refused->second;
        return copy;
    }
    const auto identity = platform_.files.folderIdentity(source);
    // The source folder and the destination folder are the same folder, so the copy would write
    // onto itself.
    if (identity && target.found.folder && identity == platform_.files.folderIdentity(target.found.folder)) {
        copy.verdict = CopyVerdict::AlreadyThere;
    }
    return copy;
}

bool JoinJudge::plan(CopyJudgement& copy, const CopyProgressCallback& progress) {
    Target& target = state_[copy.target];
    const std::vector<std::string> sources = sourcesToCopy();
    const auto at = std::find(sources.begin(), sources.end(), copy.source);
    // This is true unless the source is the last one to copy. A source missing from the list also
    // counts as having a later copy. It decides whether the plan notes the paths it leaves for the
    // copy after it.
    target.laterCopy = at == sources.end() || at + 1 < sources.end();
    CopyOptions options = optionsFor(target);
    // Only a dry run carries what a copy leaves on to the next.
    options.notePaths = options.notePaths && foresee_;
    // A run makes the copy right after: it takes this plan's scan and look at the destination.
    target.lastPlan = PlanCopy(platform_.files, platform_.flavour, copy.source, target.found.folder, options,
                               target.leftThere, target.found.parent, !foresee_, progress);
    // A stopped plan is dropped and the judgement keeps its earlier verdict. false tells the
    // caller that planning did not finish.
    if (target.lastPlan.stopped) {
        target.lastPlan = {};
        return false;
    }
    // The space is always set here: refusal() fills it or leaves the target out, and a refused
    // copy does not reach plan.
    copy.room = Room{target.lastPlan.neededKB, target.space->freeKB};
    copy.files = target.lastPlan.files;
    if (!copy.room->enough()) {
        copy.verdict = CopyVerdict::NoRoom;
        // The prepared copy is dropped so that preparedCopy() cannot start a copy that does not
        // fit.
        target.lastPlan.prepared = nullptr;
        return true;
    }
    copy.failures = target.lastPlan.failures;
    return true;
}

FolderHandle JoinJudge::openDestination(const std::string& root) {
    Target& target = state_[root];
    if (!target.found.folder) {
        target.found.folder =
            OpenDestination(platform_.files, platform_.flavour, root, plan_.subfolder.value_or(""), true);
    }
    return target.found.folder;
}

std::shared_ptr<PreparedCopy> JoinJudge::preparedCopy(const std::string& target) {
    // The prepared copy is moved out, so a second call for the same target returns null until a
    // new plan is made.
    return std::move(state_[target].lastPlan.prepared);
}

void JoinJudge::made(const CopyJudgement& copy) {
    Target& target = state_[copy.target];
    // Only the dry run lowers the free space, by this copy's growth, so the next copy to this
    // target is judged against what would be left.
    target.space->freeKB -= target.lastPlan.growthKB;
    // merge moves only the keys that leaves does not hold yet, so on a duplicate path this copy's
    // entry wins. For example, leftThere {a/x, a/y} merged into leaves {a/x} gives this copy's a/x
    // plus the earlier a/y.
    target.lastPlan.leaves.merge(target.leftThere);
    target.leftThere = std::move(target.lastPlan.leaves);
    target.lastPlan = {};
}

void JoinJudge::made(const CopyJudgement& copy, std::size_t number, const CopyOutcome& outcome) {
    Target& target = state_[copy.target];
    // The copy's number and its written and placed paths go into runPaths. Later copies see them
    // through options.earlier and replace what this one wrote.
    target.runPaths.add(static_cast<std::uint32_t>(number), outcome.written, outcome.placed);
    target.lastPlan = {};
}

CopyOptions JoinJudge::optionsFor(Target& target) const {
    // Before free space is known, default FreeSpace values are used.
    CopyOptions options = JoinCopyOptions(plan_, target.space.value_or(FreeSpace{}));
    if (!foresee_) {
        options.earlier = &target.runPaths;
    }
    options.notePaths = target.laterCopy;
    return options;
}

CopyOptions JoinJudge::copyOptions(const std::string& target) {
    return optionsFor(state_[target]);
}

void JoinJudge::leaveOut(const std::string& target, CopyVerdict verdict, const std::string& reason) {
    // The pair is stored for the whole run, and refusal() returns it first for this root.
    state_[target].leftOut = std::pair{verdict, reason};
}

} // namespace ossaline
