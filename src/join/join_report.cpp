/*
 * Gathers what each copy of a join did and which destination paths more than one source wrote,
 * then puts it into words. add records each copy in run order and files each path a copy placed
 * over an earlier source's once per destination, in a shared string with a sorted digest index,
 * noting each providing copy. forEachReplaced regroups these by destination and path, and
 * JoinReportText prints the copies, then those paths.
 */
#include "join/join_report.h"

#include "base/paths.h"

#include <algorithm>
#include <numeric>

namespace ossaline {

// The copy's state decides first; only a refused copy is described by its verdict.
const char* CopyStateWords(CopyState state, CopyVerdict verdict) {
    switch (state) {
    case CopyState::Completed:
        return verdict == CopyVerdict::AlreadyThere ? "already there" : "completed";
    case CopyState::NotRecorded:
        return "not recorded";
    case CopyState::Incomplete:
        return "incomplete";
    case CopyState::Cancelled:
        return "cancelled";
    case CopyState::Refused:
        break;
    }
    switch (verdict) {
    case CopyVerdict::WillCopy:
    case CopyVerdict::AlreadyThere:
        break;
    case CopyVerdict::SourceNotReady:
    case CopyVerdict::TargetNotReady:
        return "not ready";
    case CopyVerdict::SourceNotAnswering:
    case CopyVerdict::TargetNotAnswering:
        return "not responding";
    case CopyVerdict::TargetReadOnly:
        return "read-only";
    case CopyVerdict::SizeUnknown:
        return "size unknown";
    case CopyVerdict::FolderRefused:
        return "folder refused";
    case CopyVerdict::DestinationRefused:
        return "destination refused";
    case CopyVerdict::TargetGone:
        return "target gone";
    case CopyVerdict::NoRoom:
        return "no room";
    }
    // A refused copy whose verdict is WillCopy or AlreadyThere falls through both switches to this
    // word.
    return "refused";
}

// Same order as the end message; a run stopped by an error without a cancel reads "finished with
// problems".
const char* OutcomeWords(const JoinOutcome& outcome) {
    if (outcome.nothingToDo != NothingToDo::No) {
        return "nothing to do";
    }
    if (outcome.allCompleted()) {
        return "done";
    }
    return outcome.cancelled ? "cancelled" : "finished with problems";
}

// Numbers destinations as first seen: the first folder gets 0, the next new one 1, and a repeat
// gets its old number.
std::uint32_t JoinReport::destinationNumber(const std::string& folder) {
    const auto [found, added] =
        destinationNumbers_.try_emplace(folder, static_cast<std::uint32_t>(destinations_.size()));
    if (added) {
        destinations_.push_back(folder);
    }
    return found->second;
}

// Binary search by number, which relies on add being called with rising copy numbers; null when no
// copy has that number.
const JoinReport::Copy* JoinReport::copyNumbered(std::size_t number) const {
    const auto found = std::lower_bound(copies_.begin(), copies_.end(), number,
                                        [](const Copy& copy, std::size_t key) { return copy.number < key; });
    return found != copies_.end() && found->number == number ? &*found : nullptr;
}

void JoinReport::add(const CopyRecord& record) {
    const CopyJudgement& judged = record.judgement;
    const CopyOutcome& outcome = record.copy;
    Copy copy;
    copy.number = record.number;
    copy.source = judged.source;
    copy.target = judged.target;
    copy.destination = judged.destination;
    copy.state = CopyStateWords(record.state, judged.verdict);
    // Unchanged files are taken out of the copied count without going below zero: 10 copied and 4
    // unchanged give 6, 4 and 10 give 0.
    copy.copied = outcome.filesCopied - std::min(outcome.filesCopied, outcome.filesUnchanged);
    copy.unchanged = outcome.filesUnchanged;
    copy.verified = outcome.filesVerified;
    copy.failed = outcome.failures.size();
    // Only the first kListedFailures are kept while failed holds the full count, which the text
    // turns into "... and N more".
    copy.failures.assign(outcome.failures.begin(),
                         outcome.failures.begin() +
                             static_cast<std::ptrdiff_t>(std::min(outcome.failures.size(), kListedFailures)));
    copies_.push_back(std::move(copy));
    if (outcome.placedOverEarlier.empty()) {
        return;
    }
    const std::uint32_t destination = destinationNumber(judged.destination);
    const auto number = static_cast<std::uint32_t>(record.number);
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::vector<std::pair<PathDigest, std::uint32_t>> added;
    for (const PlacedOverEarlier& file : outcome.placedOverEarlier) {
        // The destination number is mixed into the path's digest so the same path under two
        // destinations gets separate keys; a key already present is taken as the same path.
        const PathDigest key = DigestOfPath(file.path) ^ (destination * 0x9e3779b97f4a7c15ull);
        const auto found = std::lower_bound(overlapKeys_.begin(), overlapKeys_.end(), std::pair{key, 0u}, byKey);
        if (found != overlapKeys_.end() && found->first == key) {
            // A path already on record just gains this copy as a further provider.
            providers_.emplace_back(found->second, number);
            continue;
        }
        const auto overlap = static_cast<std::uint32_t>(overlaps_.size());
        overlaps_.push_back(
            {destination, static_cast<std::uint32_t>(paths_.size()), static_cast<std::uint32_t>(file.path.size())});
        paths_ += file.path;
        added.emplace_back(key, overlap);
        // A new overlap records the earlier copy the file came from, then this one.
        providers_.emplace_back(overlap, file.earlier);
        providers_.emplace_back(overlap, number);
    }
    // The new keys are sorted and merged in so the index stays sorted for the next add's binary
    // search.
    std::sort(added.begin(), added.end(), byKey);
    const auto before = static_cast<std::ptrdiff_t>(overlapKeys_.size());
    overlapKeys_.insert(overlapKeys_.end(), added.begin(), added.end());
    std::inplace_merge(overlapKeys_.begin(), overlapKeys_.begin() + before, overlapKeys_.end(), byKey);
}

void JoinReport::forEachReplaced(const std::function<void(const Replaced&)>& visit) const {
    std::vector<std::uint32_t> order(overlaps_.size());
    std::iota(order.begin(), order.end(), 0u);
    // Destinations go by number, that is by first appearance, then paths by byte order.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const Overlap& first = overlaps_[a];
        const Overlap& second = overlaps_[b];
        return first.destination != second.destination ? first.destination < second.destination
                                                       : pathOf(first) < pathOf(second);
    });
    // Each overlap's providers together, still in the run's order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> providers = providers_;
    std::stable_sort(providers.begin(), providers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const char separator = separatorOf(flavour_);
    for (std::uint32_t index : order) {
        const Overlap& overlap = overlaps_[index];
        Replaced replaced;
        replaced.path = pathOf(overlap);
        std::replace(replaced.path.begin(), replaced.path.end(), '/', separator);
        replaced.destination = destinations_[overlap.destination];
        auto provider = std::lower_bound(providers.begin(), providers.end(), index,
                                         [](const auto& entry, std::uint32_t key) { return entry.first < key; });
        // The last provider of a path is kept and each one before it moves to replaced: providers
        // 2, 5, 7 give kept from copy 7, replaced from 2 and 5.
        for (; provider != providers.end() && provider->first == index; ++provider) {
            if (!replaced.kept.empty()) {
                replaced.replaced.push_back(replaced.kept);
            }
            const Copy* copy = copyNumbered(provider->second);
            // A number with no recorded copy gives an empty name, which the next provider does not
            // push into replaced.
            replaced.kept = copy != nullptr ? copy->source : std::string();
        }
        visit(replaced);
    }
}

std::string JoinReportText(const JoinReport& report, std::size_t maxPaths) {
    std::string text = "Outcome: " + std::string(OutcomeWords(report.outcome())) + "\n";
    for (const JoinReport::Copy& copy : report.copies()) {
        // A copy without a destination, its folder text refused, is shown against its target root;
        // verified appears only when some file was verified.
        text += "\n" + copy.source + " to " + (copy.destination.empty() ? copy.target : copy.destination) + ": " +
                copy.state + "; " + std::to_string(copy.copied) + " copied, " +
                (copy.verified > 0 ? std::to_string(copy.verified) + " verified, " : std::string()) +
                std::to_string(copy.unchanged) + " unchanged, " + std::to_string(copy.failed) + " failed";
        for (const CopyFailure& failure : copy.failures) {
            text += "\n    " + failure.reason;
        }
        if (copy.failed > copy.failures.size()) {
            text += "\n    ... and " + std::to_string(copy.failed - copy.failures.size()) + " more";
        }
    }
    if (report.replacedCount() > 0) {
        text += "\n\nFiles that more than one source holds; the later source's file is the one kept:";
        std::size_t listed = 0;
        report.forEachReplaced([&](const JoinReport::Replaced& replaced) {
            // maxPaths 0 lists every path; past the limit the visits go on but add nothing.
            if (maxPaths != 0 && listed == maxPaths) {
                return;
            }
            ++listed;
            text += "\n" + JoinPath(replaced.destination, replaced.path, report.flavour()) + ": from " + replaced.kept +
                    ", replacing";
            for (const std::string& source : replaced.replaced) {
                text += " " + source;
            }
        });
        if (listed < report.replacedCount()) {
            text += "\n... and " + std::to_string(report.replacedCount() - listed) + " more";
        }
    }
    return text + "\n";
}

} // namespace ossaline
