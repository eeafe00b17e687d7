#pragma once

// The join report: what each copy of a run did, every destination path that more than one source provided
// (with the source whose file is there now and those it replaced), and how the run ended. Collected while the
// run goes, in memory that grows with the copies and with the paths more than one source provided, never
// with every file: at most kListedFailures failures per copy are kept.

#include "join/copy_all_folders.h"
#include "join/join_outcome.h"
#include "join/join_run.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ossaline {

// How a copy ended, in the report's words ("completed", "no room", ...): the same in the window and in JSON.
const char* CopyStateWords(CopyState state, CopyVerdict verdict);
// How the run ended: "done", "finished with problems", "cancelled" or "nothing to do".
const char* OutcomeWords(const JoinOutcome& outcome);

class JoinReport {
public:
    static constexpr std::size_t kListedFailures = 1000;

    struct Copy {
        std::size_t number = 0;            // its place in the run
        std::string source;                // the source root as the run names it
        std::string target;                // the target root
        std::string destination;           // the destination folder; empty where the folder text was refused
        const char* state = "";            // CopyStateWords
        std::uint64_t copied = 0;          // files and links written
        std::uint64_t unchanged = 0;       // files left as they were by the quick check
        std::uint64_t verified = 0;        // files read back and found the same as their source
        std::vector<CopyFailure> failures; // the first kListedFailures, in path order
        std::uint64_t failed = 0;          // all failures
    };

    // A destination path that more than one source provided.
    struct Replaced {
        std::string path;                  // below the destination, with the platform's separators
        std::string destination;           // the destination folder
        std::string kept;                  // the source whose file is there now
        std::vector<std::string> replaced; // the sources whose files it replaced, in the run's order
    };

    explicit JoinReport(PathFlavour flavour)
        : flavour_(flavour) {}

    // A copy of the run, once it ended or was refused, in the run's order.
    void add(const CopyRecord& record);
    void setOutcome(const JoinOutcome& outcome) { outcome_ = outcome; }

    const std::vector<Copy>& copies() const { return copies_; }
    const JoinOutcome& outcome() const { return outcome_; }
    PathFlavour flavour() const { return flavour_; }
    std::size_t replacedCount() const { return overlaps_.size(); }
    // Every path that more than one source provided, by destination and path.
    void forEachReplaced(const std::function<void(const Replaced&)>& visit) const;

private:
    struct Overlap {
        std::uint32_t destination; // in destinations_
        std::uint32_t pathAt;      // in paths_
        std::uint32_t pathSize;
    };

    const Copy* copyNumbered(std::size_t number) const;
    std::uint32_t destinationNumber(const std::string& folder);
    std::string_view pathOf(const Overlap& overlap) const { return {paths_.data() + overlap.pathAt, overlap.pathSize}; }

    PathFlavour flavour_;
    JoinOutcome outcome_;
    std::vector<Copy> copies_;
    std::vector<std::string> destinations_;
    std::map<std::string, std::uint32_t> destinationNumbers_;
    std::string paths_; // the paths more than one source provided, one after another
    std::vector<Overlap> overlaps_;
    // By a digest of destination and path, sorted: the overlap of each.
    std::vector<std::pair<PathDigest, std::uint32_t>> overlapKeys_;
    // (overlap, copy number) in the run's order: the sources that provided each path.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> providers_;
};

// The report in words, as the window's last box shows it: each copy, then the paths more than one source
// provided. At most maxPaths of those are listed (0: all), and the text says how many more there are.
std::string JoinReportText(const JoinReport& report, std::size_t maxPaths = 0);

} // namespace ossaline
