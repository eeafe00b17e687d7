#pragma once

// ossaline-cli: the core the window uses, driven from a terminal without a window model.

#include "cli/terminal_user_interface.h"
#include "platform/platform.h"

#include <ostream>
#include <string>
#include <vector>

namespace ossaline::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitProblems = 1;

// Runs one verb ("list", "summary", "join") with its arguments (without the program name). The
// platform's user interface is ui; join exits with kExitProblems when it showed any message but "Done.".
int RunCli(const std::vector<std::string>& arguments, Platform& platform, const TerminalUserInterface& ui,
           std::ostream& out, std::ostream& err);

std::string Usage();

} // namespace ossaline::cli
