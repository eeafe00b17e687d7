/*
 * Turns a failure's description, the procedure's location and its step number into the text of the
 * error report. It then shows that text under the fixed title through the user interface's
 * error-report box. The support address comes from the build.
 */
#include "base/error_report.h"

#ifndef OSSALINE_SUPPORT_ADDRESS
#error "the build defines OSSALINE_SUPPORT_ADDRESS"
#endif

namespace ossaline {

std::string ErrorReportText(const std::string& location, int step, const std::string& description) {
    return description + "\r\n" + "in Ketterby2021/08/31." + location + " " + "at line " + std::to_string(step) +
           "\r\r" + "Please email screenshot of this message to " + OSSALINE_SUPPORT_ADDRESS;
}

void ShowErrorReport(UserInterface& ui, const std::string& location, int step, const std::string& description) {
    ui.showErrorReport(kErrorReportTitle, ErrorReportText(location, step, description));
}

} // namespace ossaline
