/*
 * Writes a join report as one JSON document: the outcome, then one object per copy with its counts
 * and failures, then one object per replaced path. Each object is built with JsonObject, and the
 * items of each list are joined by hand, so an empty list prints as [].
 */
#include "cli/report_json.h"

#include "cli/json.h"

namespace ossaline::cli {

namespace {

// Counts are handed to JsonObject as signed 64-bit integers.
std::int64_t count(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

// Texts in an array carry no "Bytes" companion: a byte that is not UTF-8 reads as U+FFFD there.
std::string textArray(const std::vector<std::string>& texts) {
    std::string json = "[";
    for (const std::string& text : texts) {
        // A size above 1 means an item already follows the opening bracket, so {"a", "b"} becomes
        // ["a", "b"].
        json += (json.size() > 1 ? ", " : "") + JsonQuoted(WithInvalidUtf8Replaced(text));
    }
    return json + "]";
}

std::string failuresArray(const std::vector<CopyFailure>& failures) {
    std::string json = "[";
    for (const CopyFailure& failure : failures) {
        JsonObject object;
        object.add("path", failure.path).add("reason", failure.reason);
        json += (json.size() > 1 ? ", " : "") + object.text();
    }
    return json + "]";
}

} // namespace

void WriteJoinReportJson(const JoinReport& report, std::ostream& out) {
    out << "{\"outcome\": " << JsonQuoted(OutcomeWords(report.outcome())) << ",\n\"copies\": [";
    // The first item is preceded by a newline and indent only; from the second item on, a comma
    // comes first as well.
    const char* separator = "\n  ";
    for (const JoinReport::Copy& copy : report.copies()) {
        JsonObject object;
        object.add("source", copy.source)
            .add("target", copy.target)
            .add("destination", copy.destination)
            .add("state", copy.state)
            .add("copied", count(copy.copied))
            .add("unchanged", count(copy.unchanged))
            .add("verified", count(copy.verified))
            .add("failed", count(copy.failed))
            .addJson("failures", failuresArray(copy.failures));
        out << separator << object.text();
        separator = ",\n  ";
    }
    out << "],\n\"replaced\": [";
    separator = "\n  ";
    // Replaced entries come through a callback, so the separator is captured by reference and its
    // comma carries from one call to the next.
    report.forEachReplaced([&](const JoinReport::Replaced& replaced) {
        JsonObject object;
        object.add("path", replaced.path)
            .add("destination", replaced.destination)
            .add("kept", replaced.kept)
            .addJson("replaced", textArray(replaced.replaced));
        out << separator << object.text();
        separator = ",\n  ";
    });
    out << "]}\n";
}

} // namespace ossaline::cli
