/*
 * Keeps what the copies of a run have put in a destination as a vector of entries sorted by path
 * digest, so each lookup is a binary search. DigestOfPath turns a path into its digest, written
 * and holder look it up, and add merges one copy's written and placed digests into the vector
 * before marking them.
 */
#include "join/run_paths.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace ossaline {

PathDigest DigestOfPath(std::string_view path) {
    // FNV-1a, then a finishing mix so that paths differing in their last characters spread over all bits.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : path) {
        hash = (hash ^ c) * 0x100000001b3ull;
    }
    hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ull;
    hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebull;
    return hash ^ (hash >> 31);
}

RunPaths::Entry* RunPaths::find(PathDigest digest) {
    // Runs the const search and casts the result back; this overload is only reached on a
    // non-const object, so the entry may be changed.
    return const_cast<Entry*>(std::as_const(*this).find(digest));
}

const RunPaths::Entry* RunPaths::find(PathDigest digest) const {
    const auto found = std::lower_bound(entries_.begin(), entries_.end(), digest,
                                        [](const Entry& entry, PathDigest key) { return entry.digest < key; });
    // lower_bound gives the first entry not below the digest; it is a match only when its digest
    // is equal, otherwise there is no entry.
    return found != entries_.end() && found->digest == digest ? &*found : nullptr;
}

bool RunPaths::written(std::string_view path) const {
    const Entry* entry = find(DigestOfPath(path));
    return entry != nullptr && entry->written;
}

std::uint32_t RunPaths::holder(std::string_view path) const {
    const Entry* entry = find(DigestOfPath(path));
    return entry != nullptr ? entry->holder : kNone;
}

void RunPaths::add(std::uint32_t copy, const std::vector<PathDigest>& written, const std::vector<PathDigest>& placed) {
    const auto byDigest = [](const Entry& a, const Entry& b) { return a.digest < b.digest; };
    // Unknown digests are gathered first and merged in one pass, so entries_ stays sorted. For
    // example, entries {2, 9} with written {5} and placed {5, 9} gather {5, 5}, keep {5} and merge
    // to {2, 5, 9}.
    std::vector<Entry> added;
    for (const std::vector<PathDigest>* digests : {&written, &placed}) {
        for (PathDigest digest : *digests) {
            if (find(digest) == nullptr) {
                added.push_back({digest, kNone, false});
            }
        }
    }
    std::sort(added.begin(), added.end(), byDigest);
    // A digest in both lists, or twice in one, would otherwise get two entries, and find would
    // mark only one of them.
    added.erase(
        std::unique(added.begin(), added.end(), [](const Entry& a, const Entry& b) { return a.digest == b.digest; }),
        added.end());
    const auto before = static_cast<std::ptrdiff_t>(entries_.size());
    entries_.insert(entries_.end(), added.begin(), added.end());
    std::inplace_merge(entries_.begin(), entries_.begin() + before, entries_.end(), byDigest);
    // Every digest now has an entry, so find never returns null here; the holder is set whether or
    // not the file was written.
    for (PathDigest digest : written) {
        find(digest)->written = true;
    }
    for (PathDigest digest : placed) {
        find(digest)->holder = copy;
    }
}

} // namespace ossaline
