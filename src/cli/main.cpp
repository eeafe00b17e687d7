// ossaline-cli: lists the drives, prints the summary line and runs a join from a terminal, over the
// same core as the window. OSSALINE_FAKE_DRIVES names a drive description file to use instead of the
// real drives.

#include "cli/cli.h"
#include "cli/terminal_user_interface.h"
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
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    cli::TerminalUserInterface ui(std::cerr, ::isatty(STDERR_FILENO) == 1, [] { return interrupted.load(); });
    std::unique_ptr<PlatformChoice> choice;
    try {
        choice = std::make_unique<PlatformChoice>(ui);
    } catch (const std::exception& failure) {
        std::cerr << "ossaline-cli: " << failure.what() << '\n';
        return cli::kExitUsage;
    }
    return cli::RunCli(arguments, choice->platform(), ui, std::cout, std::cerr);
}
