#pragma once

#include "base/user_interface.h"

#include <string>

namespace ossaline {

inline constexpr const char* kErrorReportTitle = "Application Error";

std::string ErrorReportText(const std::string& location, int step, const std::string& description);

// The one modal warning box for run-time failures.
void ShowErrorReport(UserInterface& ui, const std::string& location, int step, const std::string& description);

} // namespace ossaline
