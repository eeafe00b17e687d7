#include "cli/cli.h"

#include "app/form1.h"
#include "app/main_helpers.h"
#include "cli/json.h"
#include "drives/drives.h"
#include "join/history_log.h"
#include "join/interval_save.h"

#include <optional>

namespace ossaline::cli {

namespace {

struct Options {
    std::string verb;
    bool json = false;
    bool space = false;
    std::vector<std::string> sources;
    std::vector<std::pair<std::string, bool>> targets; // root, ticked (worded "USB drive ")
    std::optional<std::string> subfolder;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Options parse(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        throw UsageError("no command given");
    }
    Options options;
    options.verb = arguments.front();
    if (options.verb != "list" && options.verb != "summary" && options.verb != "join") {
        throw UsageError("unknown command \"" + options.verb + "\"");
    }
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) {
                throw UsageError(argument + " needs a value");
            }
            return arguments[++i];
        };
        if (options.verb == "list" && argument == "--json") {
            options.json = true;
        } else if (options.verb == "list" && argument == "--space") {
            options.space = true;
        } else if (options.verb != "list" && argument == "--source") {
            options.sources.push_back(value());
        } else if (options.verb != "list" && argument == "--target") {
            options.targets.emplace_back(value(), true);
        } else if (options.verb != "list" && argument == "--target-hard") {
            options.targets.emplace_back(value(), false);
        } else if (options.verb != "list" && argument == "--subfolder") {
            options.subfolder = value();
        } else if (options.verb != "list" && argument == "--root") {
            options.subfolder.reset();
        } else {
            throw UsageError("unknown option \"" + argument + "\" for " + options.verb);
        }
    }
    return options;
}

// The window's state as the user would leave it: sources ticked, targets selected, one destination mode.
void arrange(Form1& form, const Options& options) {
    for (const auto& root : options.sources) {
        form.ListView1.append(root).ticked = true;
    }
    for (const auto& [root, ticked] : options.targets) {
        DriveRow& row = form.ListView2.append(root);
        row.ticked = ticked;
        row.selected = true;
    }
    form.Option3 = options.subfolder.has_value();
    form.Option4 = !options.subfolder.has_value();
    form.Text1 = options.subfolder.value_or("");
}

struct SpaceFigures {
    bool ready = false;
    std::int64_t freeKB = 0;
    std::int64_t usedKB = 0;
    std::string failure;
};

SpaceFigures spaceOf(DriveService& drives, const std::string& root) {
    SpaceFigures figures;
    figures.ready = IsDriveReady(drives, root);
    try {
        figures.freeKB = DriveFreeKB(drives, root);
        figures.usedKB = DriveUsedKB(drives, root);
    } catch (const std::exception& failure) {
        figures.failure = failure.what();
    }
    return figures;
}

int list(const Options& options, Platform& platform, std::ostream& out) {
    Form1 form(platform);
    ListDrives1(form);
    ListDrives2(form);
    JsonArrayWriter json(out);
    for (const auto& [name, rows] : {std::pair{"sources", &form.ListView1}, std::pair{"targets", &form.ListView2}}) {
        for (const DriveRow& row : rows->rows()) {
            std::optional<SpaceFigures> space;
            if (options.space) {
                space = spaceOf(platform.drives, row.root);
            }
            if (options.json) {
                JsonObject object;
                object.add("list", name).add("root", row.root).add("label", row.label).add("ticked", row.ticked);
                if (space) {
                    object.add("ready", space->ready);
                    if (space->failure.empty()) {
                        object.add("freeKB", space->freeKB).add("usedKB", space->usedKB);
                    } else {
                        object.add("spaceError", space->failure);
                    }
                }
                json.add(object);
                continue;
            }
            out << name << '\t' << row.root << '\t' << row.label << '\t' << (row.ticked ? "ticked" : "unticked");
            if (space) {
                out << '\t' << (space->ready ? "ready" : "not ready") << '\t';
                if (space->failure.empty()) {
                    out << "free " << space->freeKB << " KiB\tused " << space->usedKB << " KiB";
                } else {
                    out << space->failure;
                }
            }
            out << '\n';
        }
    }
    if (options.json) {
        json.finish();
    }
    return kExitOk;
}

int summary(const Options& options, Platform& platform, std::ostream& out) {
    Form1 form(platform);
    arrange(form, options);
    SummaryAndFolder(form);
    out << form.Label1 << '\n' << form.Frame2Caption << '\n';
    return kExitOk;
}

int join(const Options& options, Platform& platform, const TerminalUserInterface& ui) {
    Form1 form(platform);
    form.ApplicationTitle = ShortenedTitle(kProductName);
    form.HistoryLogPath = MakeHistoryLogPath(platform.environment, platform.flavour, kProductName);
    arrange(form, options);
    form.PushButton17_Click();
    return ui.problemsShown() ? kExitProblems : kExitOk;
}

} // namespace

std::string Usage() {
    return "usage: ossaline-cli list [--json] [--space]\n"
           "       ossaline-cli summary --source ROOT... (--target ROOT | --target-hard ROOT)... "
           "[--subfolder TEXT | --root]\n"
           "       ossaline-cli join --source ROOT... --target ROOT... [--subfolder TEXT | --root]\n";
}

int RunCli(const std::vector<std::string>& arguments, Platform& platform, const TerminalUserInterface& ui,
           std::ostream& out, std::ostream& err) {
    Options options;
    try {
        options = parse(arguments);
    } catch (const UsageError& error) {
        err << "ossaline-cli: " << error.what() << '\n' << Usage();
        return kExitUsage;
    }
    if (options.verb == "list") {
        return list(options, platform, out);
    }
    if (options.verb == "summary") {
        return summary(options, platform, out);
    }
    return join(options, platform, ui);
}

} // namespace ossaline::cli
