#pragma once

// What the program asks of its user interface: the window (Qt or native) or the terminal.

#include "base/copy_progress.h"
#include "base/text.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ossaline {

enum class MessageIcon { None, Warning };

class UserInterface {
public:
    virtual ~UserInterface() = default;
    // A size worded as everywhere else in this user interface (the window follows the user's language).
    virtual std::string sizeText(std::uint64_t bytes, int decimals) { return SizeText(bytes, decimals); }
    // A modal box with OK only.
    virtual void showMessage(const std::string& title, const std::string& text, MessageIcon icon) = 0;
    // The error report: a warning box like any other, unless the front end tells it apart.
    virtual void showErrorReport(const std::string& title, const std::string& text) {
        showMessage(title, text, MessageIcon::Warning);
    }
    // The same box with a report under it: details (perhaps shortened) shown on request, and a way to save
    // the whole report, which wholeReport writes out. By default the box alone.
    virtual void showMessageWithReport(const std::string& title, const std::string& text, MessageIcon icon,
                                       const std::string& /*details*/,
                                       const std::function<std::string()>& /*wholeReport*/) {
        showMessage(title, text, icon);
    }
    // Processes the waiting user interface events, then returns.
    virtual void pumpEvents() = 0;
    // Modal folder dialog (file-system folders only); empty when cancelled.
    virtual std::string browseForFolder(const std::string& title, const std::string& initialFolder) = 0;
    // Runs work off the user interface thread, shows its progress under the caption and lets the user
    // cancel; the window stays responsive. Returns when work has returned.
    virtual void runWithProgress(const std::string& caption,
                                 const std::function<void(const CopyProgressCallback&)>& work) = 0;
    // Applies the skin file to the main window; throws PlatformError when it cannot be loaded.
    virtual void applySkin(const std::string& path) = 0;
    // Loads the custom pointer picture; throws PlatformError when the file cannot be loaded.
    virtual void loadPointerPicture(const std::string& path) = 0;
};

} // namespace ossaline
