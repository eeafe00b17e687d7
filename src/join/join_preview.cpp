#include "join/join_preview.h"

#include "drives/drives.h"

#include <algorithm>
#include <map>

namespace ossaline {

namespace {

// A drive's size asked once: KiB, or why the query failed.
struct Size {
    std::int64_t kilobytes = 0;
    std::string failure;
};

template <class Query> Size askSize(Query&& query) {
    Size size;
    try {
        size.kilobytes = query();
    } catch (const std::exception& failure) {
        size.failure = failure.what();
    }
    return size;
}

} // namespace

bool JoinPreview::allWouldComplete() const {
    return nothingToDo == NothingToDo::No && std::all_of(copies.begin(), copies.end(), [](const PlannedCopy& copy) {
               return copy.verdict == CopyVerdict::WouldCopy || copy.verdict == CopyVerdict::AlreadyThere;
           });
}

JoinPreview PreviewJoin(Platform& platform, const JoinPlan& plan) {
    JoinPreview preview;
    if (plan.sources.empty() || plan.targets.empty()) {
        preview.nothingToDo = plan.sources.empty() ? NothingToDo::NoSourceTicked : NothingToDo::NoTargetSelected;
        return preview;
    }
    std::vector<std::string> sources;
    std::copy_if(plan.sources.begin(), plan.sources.end(), std::back_inserter(sources),
                 [&](const std::string& source) { return IsDriveReady(platform.drives, source); });
    std::map<std::string, bool> targetReady;
    for (const std::string& target : plan.targets) {
        targetReady[target] = IsDriveReady(platform.drives, target);
    }
    if (sources.empty()) {
        preview.nothingToDo = NothingToDo::NoSourceReady;
        return preview;
    }
    if (std::none_of(targetReady.begin(), targetReady.end(), [](const auto& entry) { return entry.second; })) {
        preview.nothingToDo = NothingToDo::NoTargetReady;
        return preview;
    }
    std::map<std::string, Size> free;
    for (const std::string& target : plan.targets) {
        if (targetReady[target] && !free.count(target)) {
            free[target] = askSize([&] { return DriveFreeKB(platform.drives, target); });
        }
    }
    for (const std::string& source : sources) {
        const Size needed = askSize([&] { return DriveUsedKB(platform.drives, source); });
        for (const std::string& target : plan.targets) {
            PlannedCopy copy;
            copy.source = source;
            copy.target = target;
            if (!targetReady[target]) {
                copy.verdict = CopyVerdict::TargetNotReady;
            } else if (!free[target].failure.empty() || !needed.failure.empty()) {
                copy.verdict = CopyVerdict::SizeUnknown;
                copy.failure = free[target].failure.empty() ? needed.failure : free[target].failure;
            } else if (copy.room = Room{needed.kilobytes, free[target].kilobytes}; !copy.room->enough()) {
                copy.verdict = CopyVerdict::NoRoom;
            } else if (const auto destination = JoinDestination(target, plan.subfolder, platform.flavour);
                       !destination) {
                copy.verdict = CopyVerdict::FolderRefused;
            } else {
                copy.destination = *destination;
                const auto identity = platform.files.folderIdentity(source);
                copy.verdict = identity && identity == platform.files.folderIdentity(copy.destination)
                                   ? CopyVerdict::AlreadyThere
                                   : CopyVerdict::WouldCopy;
                if (copy.verdict == CopyVerdict::WouldCopy) {
                    free[target].kilobytes -= needed.kilobytes;
                }
            }
            preview.copies.push_back(std::move(copy));
        }
    }
    return preview;
}

} // namespace ossaline
