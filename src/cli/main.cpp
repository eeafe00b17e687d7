// ossaline-cli: lists the drives, prints the summary line and runs a join from a terminal, over the
// same core as the window. OSSALINE_FAKE_DRIVES names a drive description file to use instead of the
// real drives.

#include "cli/cli.h"
#include "platform/linux/platform_choice.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

std::atomic<bool> interrupted{false};

void onInterrupt(int) {
    interrupted = true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace ossaline;
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    cli::Terminal terminal;
    terminal.errorIsTerminal = ::isatty(STDERR_FILENO) == 1;
    terminal.catchInterrupts = [] {
        std::signal(SIGINT, onInterrupt);
        std::signal(SIGTERM, onInterrupt);
    };
    terminal.interrupted = [] { return interrupted.load(); };
    std::unique_ptr<PlatformChoice> choice;
    return cli::RunCli(
        arguments,
        [&](UserInterface& ui) -> Platform& {
            choice = std::make_unique<PlatformChoice>(ui);
            return choice->platform();
        },
        terminal, std::cout, std::cerr);
}
