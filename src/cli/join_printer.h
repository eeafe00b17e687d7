#pragma once

// The events of a join run as ossaline-cli prints them: history lines on standard output, drives that
// cannot be used, refusals and failures as messages, progress as the terminal shows it.

#include "app/join_words.h"
#include "cli/terminal_user_interface.h"
#include "join/join_run.h"
#include "platform/platform.h"

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>

namespace ossaline::cli {

class JoinPrinter : public JoinEvents {
public:
    JoinPrinter(Platform& platform, TerminalUserInterface& terminal, std::ostream& out)
        : platform_(platform)
        , terminal_(terminal)
        , out_(out) {}

    void started(const JoinJudge& judge) override;
    bool copying(const CopyRecord& copy, const CopyWork& work) override;
    void copyRefused(const CopyRecord& copy) override;
    void copyEnded(const CopyRecord& copy) override;
    void lineRecorded(const std::string& line) override;
    void problem(JoinStage stage, const CopyRecord& copy, const std::string& description) override;

    // Why the run found nothing to copy, once it started; nullopt when it had something.
    const std::optional<std::string>& whyNothingCopied() const { return whyNothing_; }

private:
    bool firstFor(const CopyJudgement& judged) { return told_.emplace(judged.target, judged.verdict).second; }

    Platform& platform_;
    TerminalUserInterface& terminal_;
    std::ostream& out_;
    std::set<std::pair<std::string, CopyVerdict>> told_;
    std::optional<std::string> whyNothing_;
};

} // namespace ossaline::cli
