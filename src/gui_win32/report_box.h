#pragma once

// The box that ends a join with a report under it, as the Qt window's: its text, "Show Details..." to unfold
// the details, and "Save Report..." to write the whole report to a text file.

#include <functional>
#include <string>

#include <windows.h>

namespace ossaline::win32 {

// Modal over owner (none: over the whole task). After a save, or a save dialog cancelled, the box comes back
// until it is closed with OK; a file that cannot be written is said in a box of its own.
void ShowReportBox(HWND owner, const std::string& title, const std::string& text, bool warning,
                   const std::string& details, const std::function<std::string()>& wholeReport);

} // namespace ossaline::win32
