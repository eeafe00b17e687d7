/*
 * Parses the command line and writes the help, both from the kCommands and kOptions tables.
 * ParseArguments first settles the help and version forms. It then finds the command from the
 * first argument and walks the rest, matching each against the options that apply to that
 * command's verb. An option's value is taken from the next argument, and its apply function writes
 * it into Options. Usage, GeneralHelp and CommandHelp render the same tables, so a command or
 * option added to a table shows up in parsing and help alike.
 */
#include "cli/options.h"

#include <algorithm>

namespace ossaline::cli {

namespace {

// description may hold '\n' between lines, and GeneralHelp indents each of them.
struct Command {
    Verb verb;
    const char* name;
    const char* synopsis; // after "ossaline-cli "
    const char* description;
};

const std::vector<Command> kCommands = {
    {Verb::List, "list", "list [--json] [--space]",
     "Prints both lists as the window fills them: the removable drives as sources (ticked) and every\n"
     "drive as a target."},
    {Verb::Summary, "summary", "summary --source ROOT... --target ROOT... [OPTION]...",
     "Prints the window's one-line summary and the caption of its destination frame."},
    {Verb::Join, "join", "join --source ROOT... --target ROOT... [OPTION]...",
     "Copies every folder of each ready source onto each ready target with room (files in a source's\n"
     "root stay behind). Each completed copy's history line is also printed on standard output; messages\n"
     "go to standard error."},
};

// apply gets an empty string for an option that takes no value; verbs lists the only commands that
// accept the option.
struct OptionSpec {
    const char* name;
    const char* value; // nullptr: the option takes no value
    std::vector<Verb> verbs;
    const char* help;
    void (*apply)(Options&, const std::string&);
};

// CommandHelp lists options in this order. Options are applied in command-line order, so a later
// one overrides an earlier one: "--subfolder X --root" leaves no subfolder. --target and
// --target-hard append to the same list in the order given.
const std::vector<OptionSpec> kOptions = {
    {"--json",
     nullptr,
     {Verb::List},
     "print the rows as a JSON array",
     [](Options& o, const std::string&) { o.json = true; }},
    {"--space",
     nullptr,
     {Verb::List},
     "add whether each drive is ready and its free and used space",
     [](Options& o, const std::string&) { o.space = true; }},
    {"--source",
     "ROOT",
     {Verb::Summary, Verb::Join},
     "a drive to copy from, by its root (repeats)",
     [](Options& o, const std::string& v) { o.sources.push_back(v); }},
    {"--target",
     "ROOT",
     {Verb::Summary, Verb::Join},
     "a drive to copy onto, by its root (repeats)",
     [](Options& o, const std::string& v) { o.targets.emplace_back(v, true); }},
    {"--target-hard",
     "ROOT",
     {Verb::Summary},
     "a target the summary words as a hard drive (repeats)",
     [](Options& o, const std::string& v) { o.targets.emplace_back(v, false); }},
    {"--subfolder",
     "TEXT",
     {Verb::Summary, Verb::Join},
     "copy into this folder below each target root",
     [](Options& o, const std::string& v) { o.subfolder = v; }},
    {"--root",
     nullptr,
     {Verb::Summary, Verb::Join},
     "copy into each target's root folder (the default)",
     [](Options& o, const std::string&) { o.subfolder.reset(); }},
    {"--dry-run",
     nullptr,
     {Verb::Join},
     "print each drive and each copy the run would make, with room or not; exit as the run would; write nothing",
     [](Options& o, const std::string&) { o.dryRun = true; }},
    {"--all",
     nullptr,
     {Verb::Join},
     "copy every file again, also one already on the target with the same size and time",
     [](Options& o, const std::string&) { o.copyAll = true; }},
    {"--verify",
     nullptr,
     {Verb::Join},
     "read back every file copied once it is on the target, and compare it with the source",
     [](Options& o, const std::string&) { o.verify = true; }},
    {"--report",
     "FILE",
     {Verb::Join},
     "write the join report to FILE as JSON (each copy, and the files more than one source holds)",
     [](Options& o, const std::string& v) { o.reportFile = v; }},
    {"--quiet",
     nullptr,
     {Verb::Join},
     "show no progress",
     [](Options& o, const std::string&) { o.progress = ProgressMode::Quiet; }},
    {"--progress",
     nullptr,
     {Verb::Join},
     "show progress as plain lines every few seconds, also when not on a terminal",
     [](Options& o, const std::string&) { o.progress = ProgressMode::Log; }},
};

// A linear search by exact name; nullptr for anything not in kCommands.
const Command* findCommand(const std::string& name) {
    const auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](const Command& c) { return name == c.name; });
    return it == kCommands.end() ? nullptr : &*it;
}

bool isHelp(const std::string& argument) {
    return argument == "--help" || argument == "-h";
}

bool appliesTo(const OptionSpec& option, Verb verb) {
    return std::find(option.verbs.begin(), option.verbs.end(), verb) != option.verbs.end();
}

// An empty topic asks for the general help.
Options helpAbout(std::string topic) {
    Options options;
    options.verb = Verb::Help;
    options.helpTopic = std::move(topic);
    return options;
}

} // namespace

Options ParseArguments(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        throw UsageError("no command given");
    }
    const std::string& first = arguments.front();
    // A lone "help", "--help" or "-h" gives the general help.
    if (arguments.size() == 1 && (first == "help" || isHelp(first))) {
        return helpAbout({});
    }
    if (arguments.size() == 1 && first == "--version") {
        Options options;
        options.verb = Verb::Version;
        return options;
    }
    // Reached with at least two arguments, because a lone "help" returned above. With exactly two,
    // arguments[1] is looked up; the error names the last argument, so "help join extra" gives no
    // help about "extra".
    if (first == "help") {
        if (arguments.size() > 2 || !findCommand(arguments[1])) {
            throw UsageError("no help about \"" + arguments.back() + "\"");
        }
        return helpAbout(arguments[1]);
    }
    // Any other first argument must be a command, so "--version list" or "-h list" fail here as
    // unknown commands.
    const Command* command = findCommand(first);
    if (!command) {
        throw UsageError("unknown command \"" + first + "\"");
    }
    // A help flag anywhere after the command wins before any option is checked: "join --bogus -h"
    // prints join's help, not an error.
    if (std::any_of(arguments.begin() + 1, arguments.end(), isHelp)) {
        return helpAbout(first);
    }
    Options options;
    options.verb = command->verb;
    bool quietOrProgress = false;
    // An option that exists but not for this verb is unknown here: "join --json" fails.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto option = std::find_if(kOptions.begin(), kOptions.end(), [&](const OptionSpec& o) {
            return argument == o.name && appliesTo(o, options.verb);
        });
        if (option == kOptions.end()) {
            throw UsageError("unknown option \"" + argument + "\" for " + first);
        }
        std::string value;
        if (option->value) {
            // The next argument is taken as the value verbatim, even if it looks like an option:
            // "--source --target" names the root "--target".
            if (i + 1 >= arguments.size()) {
                throw UsageError(argument + " needs a value");
            }
            value = arguments[++i];
        }
        // A second occurrence of either flag is refused, even the same flag twice.
        if (argument == "--quiet" || argument == "--progress") {
            if (quietOrProgress) {
                throw UsageError("--quiet and --progress exclude each other");
            }
            quietOrProgress = true;
        }
        option->apply(options, value);
    }
    return options;
}

std::string Usage() {
    std::string text;
    for (const Command& command : kCommands) {
        // The later synopses are indented by seven spaces, the width of "usage: ", so they line up
        // under the first.
        text += std::string(text.empty() ? "usage: " : "       ") + "ossaline-cli " + command.synopsis + "\n";
    }
    return text + "       ossaline-cli help [COMMAND]\n"
                  "       ossaline-cli --version\n";
}

std::string GeneralHelp() {
    std::string text = Usage() + "\nA drive is named by its root, as `list` prints it.\n\nCommands:\n";
    for (const Command& command : kCommands) {
        text += "  " + std::string(command.name) + "\n";
        std::string description = command.description;
        // find gives npos on the last line, and min clamps it to the size. A last line with no
        // trailing '\n' is still printed, and start then passes the size, ending the loop.
        for (std::size_t start = 0; start < description.size();) {
            const std::size_t end = std::min(description.find('\n', start), description.size());
            text += "      " + description.substr(start, end - start) + "\n";
            start = end + 1;
        }
    }
    // These are the exit statuses as worded for the user.
    return text + "\n'ossaline-cli help COMMAND' lists the options of a command.\n\n"
                  "Exit status:\n"
                  "  0    every planned copy completed\n"
                  "  1    the run finished, but at least one copy was incomplete or refused\n"
                  "  2    nothing could be copied: no source or no target named, or none of them ready\n"
                  "  64   bad usage\n"
                  "  130  cancelled by Ctrl+C, SIGTERM or SIGHUP\n";
}

std::string CommandHelp(const std::string& name) {
    const Command* command = findCommand(name);
    if (!command) {
        throw UsageError("no help about \"" + name + "\"");
    }
    std::string text =
        "usage: ossaline-cli " + std::string(command->synopsis) + "\n\n" + command->description + "\n\nOptions:\n";
    for (const OptionSpec& option : kOptions) {
        if (appliesTo(option, command->verb)) {
            std::string left = std::string(option.name) + (option.value ? " " + std::string(option.value) : "");
            // Pads to at least 20 columns and always leaves two spaces: "--subfolder TEXT" (16)
            // grows to 20, while a 19-character name would become 21.
            left.resize(std::max<std::size_t>(left.size() + 2, 20), ' ');
            text += "  " + left + option.help + "\n";
        }
    }
    // Written out by hand with its padding to the same 20-column layout.
    return text + "  --help, -h          print this help\n";
}

} // namespace ossaline::cli
