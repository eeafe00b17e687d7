#pragma once

// The command line of ossaline-cli: what each command accepts, parsed into one value, and the help
// texts written from the same table.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ossaline::cli {

enum class Verb { List, Summary, Join, Help, Version };

// How a join shows its progress: a line redrawn on a terminal (Auto, nothing elsewhere), nothing, or
// plain lines for a log.
enum class ProgressMode { Auto, Quiet, Log };

struct Options {
    Verb verb = Verb::Help;
    std::string helpTopic; // Help: the command asked about; empty for the general usage
    bool json = false;
    bool space = false;
    std::vector<std::string> sources;
    std::vector<std::pair<std::string, bool>> targets; // root, ticked (worded "USB drive ")
    std::optional<std::string> subfolder;
    bool dryRun = false;
    bool copyAll = false;
    bool verify = false;
    std::optional<std::string> reportFile; // join: where the join report goes as JSON
    ProgressMode progress = ProgressMode::Auto;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws UsageError naming what is wrong.
Options ParseArguments(const std::vector<std::string>& arguments);

// The synopsis of every command.
std::string Usage();
// Usage, what the commands do and the exit codes.
std::string GeneralHelp();
// The synopsis and options of one command ("list", "summary", "join"); throws UsageError for others.
std::string CommandHelp(const std::string& command);

} // namespace ossaline::cli
