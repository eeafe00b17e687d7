// ossaline-cli: lists the drives, prints the summary line and runs a join from a terminal, over the
// same core as the window. OSSALINE_FAKE_DRIVES names a drive description file to use instead of the
// real drives.

#include "cli/cli.h"
#include "join/copy_all_folders.h"
#include "platform/platform_choice.h"
#include "platform/process_end.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>

#ifdef _WIN32
#include "platform/windows/console_events.h"
#include "platform/windows/wide_text.h"

#include <io.h>
#include <windows.h>

#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

std::atomic<bool> interrupted{false};

void onInterrupt(int) {
    interrupted = true;
}

// The arguments as UTF-8. Windows hands main() its arguments in the ANSI code page, which cannot hold
// every file name: take the wide command line instead.
std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        arguments.push_back(ossaline::windows::Narrow(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
#else
    return {argv + 1, argv + argc};
#endif
}

bool StandardErrorIsTerminal() {
#ifdef _WIN32
    return ::_isatty(::_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

} // namespace

int main(int argc, char** argv) {
    using namespace ossaline;
    // The shell waits on this process: its end must never wait on a drive that stopped answering.
    ContinueInAChildProcess();
#ifdef _WIN32
    windows::ConsoleSession console(interrupted);
#else
    // A reader that went away (`| head -1`) makes the writes fail instead of ending the program mid-copy.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const std::vector<std::string> arguments = Arguments(argc, argv);

    cli::Terminal terminal;
    terminal.errorIsTerminal = StandardErrorIsTerminal();
    terminal.catchInterrupts = [&] {
        std::signal(SIGINT, onInterrupt);
        std::signal(SIGTERM, onInterrupt);
#ifdef _WIN32
        console.catchStops();
#else
        std::signal(SIGHUP, onInterrupt); // the terminal was closed
#endif
    };
    terminal.interrupted = [] { return interrupted.load(); };
    std::unique_ptr<PlatformChoice> choice;
    const int code = cli::RunCli(
        arguments,
        [&](UserInterface& ui) -> Platform& {
            choice = std::make_unique<PlatformChoice>(ui);
            return choice->platform();
        },
        terminal, std::cout, std::cerr);
    if (CopiesLeftWaiting() > 0) {
        std::cout.flush();
        std::cerr.flush();
        EndProcessLeavingOpenFiles(code);
    }
    return code;
}
