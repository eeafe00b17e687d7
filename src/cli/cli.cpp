/*
 * Carries out the command-line program. RunCli parses the arguments, answers help and version
 * without a platform, builds the terminal user interface and then the platform, normalises the
 * drive roots and dispatches by verb. list prints each source and target row as tab-separated text
 * or JSON, with space figures on request. summary prints the label and frame caption the window
 * would show. join plans the copy and may only rehearse it; otherwise it runs the copy through a
 * printer, writes an optional JSON report and maps the outcome onto the exit codes.
 */
#include "cli/cli.h"

#include "app/join_words.h"
#include "app/product.h"
#include "app/start_joining.h"
#include "app/summary_and_folder.h"
#include "base/paths.h"
#include "base/text.h"
#include "cli/drive_check.h"
#include "cli/dry_run.h"
#include "cli/join_printer.h"
#include "cli/json.h"
#include "cli/options.h"
#include "cli/report_json.h"
#include "cli/terminal_user_interface.h"
#include "drives/drives.h"
#include "join/history_log.h"
#include "join/join_report.h"
#include "join/join_run.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <utility>

#ifndef OSSALINE_VERSION
#error "the build defines OSSALINE_VERSION"
#endif

namespace ossaline::cli {

namespace {

// Each root ending in its separator, as the drive lists write it, so every command puts a subfolder below the
// drive. A drive named twice in one list would be copied, and logged, twice: refused.
Options withDriveRoots(Options options, PathFlavour flavour) {
    std::set<std::string> seen;
    const auto take = [&](std::string& root, const char* role) {
        // As the drive lists write it: "/media/u/STICK" names the same drive as "/media/u/STICK/", and a
        // subfolder is then added below it rather than to its name.
        root = WithTrailingSeparator(root, flavour);
        std::string key = root;
        // On Windows drive names ignore case, so the duplicate key is upper-cased: "c:\" and "C:\"
        // collide. The root itself keeps the user's spelling.
        if (flavour == PathFlavour::Windows) {
            std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
        }
        if (!seen.insert(key).second) {
            throw UsageError(std::string(role) + " " + root + " is named twice");
        }
    };
    for (std::string& root : options.sources) {
        take(root, "source");
    }
    // Sources and targets are checked apart, so one drive named once in each list is not refused
    // here.
    seen.clear();
    for (auto& target : options.targets) {
        take(target.first, "target");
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
    // Readiness is asked first and kept even when reading the sizes fails. That failure is
    // recorded as text instead of ending the listing.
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
    // Sources are written before targets, and each row is tagged with the list it came from.
    for (const auto& [name, rows] : {std::pair{"sources", &sources}, std::pair{"targets", &targets}}) {
        for (const DriveRow& row : *rows) {
            std::optional<SpaceFigures> space;
            if (options.space) {
                space = spaceOf(platform.drives, row.root);
            }
            // In JSON mode each row becomes one object in the array, and the text line is skipped.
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
            // Roots and labels may hold any bytes, so control characters are quoted before they
            // reach the terminal.
            out << name << '\t' << QuoteControlCharacters(row.root) << '\t' << QuoteControlCharacters(row.label) << '\t'
                << (row.ticked ? "ticked" : "unticked");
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
    out << QuoteControlCharacters(result.label) << '\n'
        << QuoteControlCharacters(result.frameCaption.value_or(kFrame2Caption)) << '\n';
    return kExitOk;
}

// The report file, opened before the run so that a path that cannot be written is told before any copy.
std::ofstream openReport(const std::string& path) {
#ifdef _WIN32
    // The arguments are UTF-8; a narrow path would be read in the ANSI code page.
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
#else
    const std::filesystem::path file(path);
#endif
    // An existing file is truncated as soon as it is opened, before any copy starts.
    return std::ofstream(file, std::ios::binary | std::ios::trunc);
}

JoinPlan planOf(const Options& options) {
    // Every drive was named on purpose: one that is not ready is a copy that cannot be made.
    JoinPlan plan;
    plan.sources = options.sources;
    plan.subfolder = options.subfolder;
    plan.copyAll = options.copyAll;
    plan.verify = options.verify;
    plan.emptySourceSlots = false;
    for (const auto& target : options.targets) {
        plan.targets.push_back(target.first);
    }
    return plan;
}

int join(const Options& options, Platform& platform, TerminalUserInterface& ui, const Terminal& terminal,
         std::ostream& out, std::ostream& err) {
    const JoinPlan plan = PlanWithSettings(platform, planOf(options));
    if (options.dryRun) {
        // A dry run returns before interrupts are caught or a report file is opened, so it neither
        // changes signal handling nor creates the file.
        return DryRun(platform, plan, ui, out, err);
    }
    const std::string historyLogPath = MakeHistoryLogPath(platform.environment, platform.flavour, kProductName);
    if (terminal.catchInterrupts) {
        // Interrupts are caught only from here on, so Ctrl+C before this point still ends the
        // program outright.
        terminal.catchInterrupts();
    }
    std::ofstream reportFile;
    if (options.reportFile) {
        // A report path that cannot be opened ends the command with kExitUsage, with nothing
        // copied.
        reportFile = openReport(*options.reportFile);
        if (!reportFile) {
            err << "ossaline-cli: cannot write the report to \"" << *options.reportFile << "\"\n";
            return kExitUsage;
        }
    }
    JoinPrinter printer(platform, ui, out);
    JoinReport report(platform.flavour);
    const JoinOutcome outcome = RunJoin(platform, plan, historyLogPath, printer, &report);
    bool reportWritten = true;
    if (reportFile.is_open()) {
        // The report is written whatever the run did. A failed write or close only turns an exit
        // that would have been kExitOk into kExitProblems.
        WriteJoinReportJson(report, reportFile);
        reportFile.close();
        if (!reportFile) {
            reportWritten = false;
            err << "ossaline-cli: the report could not be written whole to \"" << *options.reportFile << "\"\n";
        }
    }
    // When the printer saw that nothing could be copied, the reason goes to standard error and the
    // end message box is not shown.
    if (const auto& reason = printer.whyNothingCopied()) {
        err << "ossaline-cli: nothing copied: " << QuoteControlCharacters(*reason) << '\n';
        return kExitNothingCopied;
    }
    ui.showMessage(ShortenedTitle(kProductName), JoinEndMessage(outcome), JoinEndIcon(outcome));
    const bool interrupted = terminal.interrupted && terminal.interrupted();
    // A cancel always exits 130. A signal counts only when some copy did not complete, so a signal
    // that arrives after everything finished is judged like any other outcome.
    if (outcome.cancelled || (interrupted && !outcome.allCompleted())) {
        return kExitInterrupted;
    }
    if (outcome.nothingCopied()) {
        return kExitNothingCopied;
    }
    // For example, all copies completed but the report failed on close: the exit code is 1, not 0.
    return outcome.allCompleted() && reportWritten ? kExitOk : kExitProblems;
}

ProgressStyle progressStyle(ProgressMode mode, bool errorIsTerminal) {
    switch (mode) {
    case ProgressMode::Quiet:
        return ProgressStyle::None;
    case ProgressMode::Log:
        return ProgressStyle::LogLines;
    case ProgressMode::Auto:
        break;
    }
    // Auto redraws one line only when standard error is a terminal; otherwise it shows no progress
    // at all.
    return errorIsTerminal ? ProgressStyle::RedrawnLine : ProgressStyle::None;
}

int usageFailure(const UsageError& error, std::ostream& err) {
    err << "ossaline-cli: " << QuoteControlCharacters(error.what()) << '\n' << Usage();
    return kExitUsage;
}

} // namespace

int RunCli(const std::vector<std::string>& arguments, const PlatformMaker& makePlatform, const Terminal& terminal,
           std::ostream& out, std::ostream& err) {
    Options options;
    try {
        options = ParseArguments(arguments);
        if (options.verb == Verb::Help) {
            // An empty topic gives the general help; otherwise the help of that command is
            // printed.
            out << (options.helpTopic.empty() ? GeneralHelp() : CommandHelp(options.helpTopic));
            return kExitOk;
        }
    } catch (const UsageError& error) {
        return usageFailure(error, err);
    }
    if (options.verb == Verb::Version) {
        out << "ossaline-cli " << OSSALINE_VERSION << '\n';
        return kExitOk;
    }
    // The terminal user interface is made before the platform, because makePlatform builds the
    // platform over it. Progress and messages go to err.
    TerminalUserInterface ui(err, progressStyle(options.progress, terminal.errorIsTerminal), terminal.interrupted,
                             terminal.now);
    Platform* platform = nullptr;
    try {
        platform = &makePlatform(ui);
    } catch (const PlatformError& failure) {
        err << "ossaline-cli: " << QuoteControlCharacters(failure.what()) << '\n';
        return kExitUsage;
    }
    try {
        // Roots are normalised only now, because the separator flavour comes from the platform. A
        // drive named twice in one list is a usage error.
        options = withDriveRoots(std::move(options), platform->flavour);
    } catch (const UsageError& error) {
        return usageFailure(error, err);
    }
    switch (options.verb) {
    case Verb::List:
        return list(options, *platform, out);
    case Verb::Summary:
        return summary(options, *platform, out);
    // Every verb not handled above is a join, and the dry-run option is decided inside join.
    default:
        return join(options, *platform, ui, terminal, out, err);
    }
}

} // namespace ossaline::cli
