#pragma once

#include "platform/platform.h"

#include <functional>
#include <ostream>
#include <utility>

namespace ossaline::cli {

// The user interface services in a terminal: messages go to the error stream, progress is a line
// redrawn in place, there is nothing to browse or skin.
class TerminalUserInterface : public UserInterface {
public:
    // interrupted answers true once the user asked to stop (Ctrl+C): the running copy is cancelled.
    TerminalUserInterface(std::ostream& messages, bool showProgress, std::function<bool()> interrupted = {})
        : messages_(messages)
        , showProgress_(showProgress)
        , interrupted_(std::move(interrupted)) {}

    void showMessage(const std::string& title, const std::string& text, MessageIcon icon) override;
    void pumpEvents() override {}
    std::string browseForFolder(const std::string&, const std::string&) override { return {}; }
    void runWithProgress(const std::string& caption,
                         const std::function<void(const CopyProgressCallback&)>& work) override;
    void applySkin(const std::string&) override {}
    void loadPointerPicture(const std::string&) override {}

    // Messages other than a closing "Done.".
    int problemsShown() const { return problems_; }

private:
    std::ostream& messages_;
    bool showProgress_;
    std::function<bool()> interrupted_;
    int problems_ = 0;
};

} // namespace ossaline::cli
