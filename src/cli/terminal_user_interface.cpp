#include "cli/terminal_user_interface.h"

#include "base/text.h"

namespace ossaline::cli {

void TerminalUserInterface::showMessage(const std::string&, const std::string& text, MessageIcon icon) {
    say(icon == MessageIcon::Warning ? "warning: " : "", text);
}

void TerminalUserInterface::showErrorReport(const std::string&, const std::string& text) {
    say("error: ", text);
}

void TerminalUserInterface::say(const std::string& kind, const std::string& text) {
    progress_.makeRoomForMessage();
    bool first = true;
    // Message box texts break their lines with CR LF, and the error report with a bare CR too. A name worded
    // into a line may hold other control characters: the line is quoted rather than let them reach the terminal.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        if (end > start || (first && end == text.size())) {
            messages_ << "ossaline-cli: " << (first ? kind : "  ")
                      << QuoteControlCharacters(text.substr(start, end - start)) << '\n';
            first = false;
        }
        start = end + 1;
    }
    messages_ << std::flush;
}

void TerminalUserInterface::runWithProgress(const std::string& caption,
                                            const std::function<void(const CopyProgressCallback&)>& work) {
    progress_.begin(caption);
    work([this](const CopyProgress& progress) {
        progress_.update(progress);
        return !(interrupted_ && interrupted_());
    });
    progress_.end();
}

void TerminalUserInterface::showCount(const std::function<void(const CopyProgressCallback&)>& work) {
    progress_.beginCount();
    work([this](const CopyProgress& progress) {
        progress_.update(progress);
        return true;
    });
    progress_.makeRoomForMessage();
}

} // namespace ossaline::cli
