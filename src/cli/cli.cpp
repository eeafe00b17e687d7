#include "cli/cli.h"

#include "app/product.h"
#include "app/start_joining.h"
#include "cli/json.h"
#include "drives/drives.h"
#include "join/history_log.h"
#include "join/interval_save.h"
#include "platform/main_helpers.h"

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

// The lists as the user would leave them in the window: sources ticked, targets selected.
DriveList sourceList(const Options& options) {
    DriveList list;
    for (const auto& root : options.sources) {
        list.append(root).ticked = true;
    }
    return list;
}

DriveList targetList(const Options& options) {
    DriveList list;
    for (const auto& [root, ticked] : options.targets) {
        DriveRow& row = list.append(root);
        row.ticked = ticked;
        row.selected = true;
    }
    return list;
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
    const std::vector<DriveRow> sources = SourceRows(platform);
    const std::vector<DriveRow> targets = TargetRows(platform);
    JsonArrayWriter json(out);
    for (const auto& [name, rows] : {std::pair{"sources", &sources}, std::pair{"targets", &targets}}) {
        for (const DriveRow& row : *rows) {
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
    const JoinSummary result = SummaryAndFolder(platform, sourceList(options), targetList(options), options.subfolder,
                                                [&] { platform.ui.pumpEvents(); });
    out << result.label << '\n' << result.frameCaption.value_or(kFrame2Caption) << '\n';
    return kExitOk;
}

int join(const Options& options, Platform& platform, const TerminalUserInterface& ui) {
    const JoinPlan plan{options.sources, targetList(options).selectedRoots(), options.subfolder};
    const JoinContext context{ShortenedTitle(kProductName),
                              MakeHistoryLogPath(platform.environment, platform.flavour, kProductName),
                              [&] { platform.ui.pumpEvents(); }};
    StartJoining(platform, plan, context);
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
