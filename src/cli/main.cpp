// ossaline-cli: lists the drives, prints the summary line and runs a join from a terminal, over the
// same core as the window. OSSALINE_FAKE_DRIVES names a drive description file to use instead of the
// real drives.

#include "cli/cli.h"
#include "cli/terminal_user_interface.h"
#include "platform/fake/demo_platform.h"
#include "platform/linux/linux_platform.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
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
    std::unique_ptr<fake::DemoPlatform> demo;
    std::unique_ptr<LinuxServices> services;
    std::unique_ptr<Platform> platform;
    try {
        if (const char* description = std::getenv("OSSALINE_FAKE_DRIVES"); description && *description) {
            std::ifstream file(description);
            if (!file) {
                std::cerr << "ossaline-cli: cannot read the drive description " << description << '\n';
                return cli::kExitUsage;
            }
            std::stringstream text;
            text << file.rdbuf();
            LinuxEnvironment environment;
            demo = std::make_unique<fake::DemoPlatform>(fake::ParseDriveDescription(text.str()), ui,
                                                        environment.programFolder(), environment.temporaryFolder());
            platform = std::make_unique<Platform>(demo->platform());
        } else {
            services = std::make_unique<LinuxServices>();
            platform = std::make_unique<Platform>(services->platform(ui));
        }
    } catch (const std::exception& failure) {
        std::cerr << "ossaline-cli: " << failure.what() << '\n';
        return cli::kExitUsage;
    }
    return cli::RunCli(arguments, *platform, ui, std::cout, std::cerr);
}
