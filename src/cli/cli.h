#pragma once

// ossaline-cli: the core the window uses, driven from a terminal without a window model.

#include "cli/progress_display.h"
#include "platform/platform.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace ossaline::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;
inline constexpr int kExitNothingCopied = 2;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitInterrupted = 130;

// What the program learns from its surroundings when it starts.
struct Terminal {
    bool errorIsTerminal = false; // standard error is a terminal: progress may be redrawn in place
    // Called when a join is about to copy: from then on Ctrl+C, SIGTERM and SIGHUP ask the copy to stop cleanly
    // instead of ending the program, and interrupted answers true once one arrived.
    std::function<void()> catchInterrupts;
    std::function<bool()> interrupted;
    SteadyClock now = std::chrono::steady_clock::now;
};

// Makes the platform once the command line is understood, over the terminal's user interface; throws
// PlatformError when it cannot (an unreadable drive description).
using PlatformMaker = std::function<Platform&(UserInterface&)>;

// Runs the command line (without the program name): results on out, messages and progress on err.
// Help, version and usage errors need no platform.
int RunCli(const std::vector<std::string>& arguments, const PlatformMaker& makePlatform, const Terminal& terminal,
           std::ostream& out, std::ostream& err);

} // namespace ossaline::cli
