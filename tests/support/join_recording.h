#pragma once

// A join foreseen (the dry run) and a join run without a front end, for tests that compare the two.

#include "join/join_judge.h"
#include "join/join_run.h"

#include <string>
#include <vector>

namespace ossaline::testing {

// Every copy of the plan as foreseen with nothing written, each copy that goes ahead taken as made.
inline std::vector<CopyJudgement> Foresee(Platform& platform, const JoinPlan& plan) {
    JoinJudge judge(platform, plan, true);
    std::vector<CopyJudgement> copies;
    if (judge.nothingToDo() != NothingToDo::No) {
        return copies;
    }
    for (const std::string& source : judge.sourcesToCopy()) {
        for (const std::string& target : plan.targets) {
            copies.push_back(judge.judge(source, target));
            if (copies.back().goesAhead()) {
                judge.made(copies.back());
            }
        }
    }
    return copies;
}

// The records of a run, its copies made without a front end.
struct RunRecorder : JoinEvents {
    std::vector<CopyRecord> records;
    bool copying(const CopyRecord&, const CopyWork& work) override {
        work({});
        return true;
    }
    void copyRefused(const CopyRecord& copy) override { records.push_back(copy); }
    void copyEnded(const CopyRecord& copy) override { records.push_back(copy); }
};

} // namespace ossaline::testing
