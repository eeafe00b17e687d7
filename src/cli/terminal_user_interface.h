#pragma once

#include "cli/progress_display.h"
#include "platform/platform.h"

#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace ossaline::cli {

// The user interface services in a terminal: messages go to the error stream with the program's
// prefix, progress is shown as the display's style says, there is nothing to browse or skin.
class TerminalUserInterface : public UserInterface {
public:
    // interrupted answers true once the user asked to stop (Ctrl+C): the running copy is cancelled.
    TerminalUserInterface(std::ostream& messages, ProgressStyle progressStyle, std::function<bool()> interrupted = {},
                          SteadyClock now = std::chrono::steady_clock::now)
        : messages_(messages)
        , progress_(messages, progressStyle, std::move(now))
        , interrupted_(std::move(interrupted)) {}

    // Each line of the text on a line of its own, all with the prefix; the title is left out (the prefix
    // names the program). A warning says it is one.
    void showMessage(const std::string& title, const std::string& text, MessageIcon icon) override;
    // The same, said to be an error.
    void showErrorReport(const std::string& title, const std::string& text) override;
    // Text as showMessage writes it, after kind ("error: ", "warning: " or nothing).
    void say(const std::string& kind, const std::string& text);
    void pumpEvents() override {}
    std::string browseForFolder(const std::string&, const std::string&) override { return {}; }
    void runWithProgress(const std::string& caption,
                         const std::function<void(const CopyProgressCallback&)>& work) override;
    // Work that only counts (a dry run's judge): its count shown while it lasts, the line cleared after. It runs
    // to its end; a dry run is stopped by ending the program, as nothing is being written.
    void showCount(const std::function<void(const CopyProgressCallback&)>& work);
    void applySkin(const std::string&) override {}
    void loadPointerPicture(const std::string&) override {}

private:
    std::ostream& messages_;
    ProgressDisplay progress_;
    std::function<bool()> interrupted_;
};

} // namespace ossaline::cli
