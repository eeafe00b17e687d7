#include "cli/terminal_user_interface.h"

#include <cstdio>

namespace ossaline::cli {

namespace {

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

} // namespace

void TerminalUserInterface::showMessage(const std::string& title, const std::string& text, MessageIcon icon) {
    if (text != "Done.") {
        ++problems_;
    }
    const bool warning = icon == MessageIcon::Warning;
    messages_ << title << (warning ? ": warning: " : ": ") << text << '\n';
}

void TerminalUserInterface::runWithProgress(const std::string& caption,
                                            const std::function<void(const CopyProgressCallback&)>& work) {
    messages_ << caption << '\n';
    work([this](const CopyProgress& progress) {
        if (showProgress_ && progress.counting) {
            messages_ << "\r  counting: " << progress.filesTotal << " files, " << megabytes(progress.bytesTotal)
                      << "   " << std::flush;
        } else if (showProgress_) {
            const int percent =
                progress.bytesTotal ? static_cast<int>(progress.bytesDone * 100 / progress.bytesTotal) : 100;
            messages_ << "\r  " << percent << "%  " << progress.filesDone << "/" << progress.filesTotal << " files  "
                      << megabytes(progress.bytesDone) << " of " << megabytes(progress.bytesTotal) << "   "
                      << std::flush;
        }
        return !(interrupted_ && interrupted_());
    });
    if (showProgress_) {
        messages_ << '\n';
    }
}

} // namespace ossaline::cli
