#include "drives/drives.h"

#include "base/step_runner.h"

#include <algorithm>

namespace ossaline {

namespace {

// Bytes to KiB as the exact quotient, rounded to the nearest integer with halves to the even neighbour.
std::int64_t roundedKiB(std::int64_t bytes) {
    const bool negative = bytes < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    std::uint64_t quotient = magnitude / 1024;
    const std::uint64_t remainder = magnitude % 1024;
    if (remainder > 512 || (remainder == 512 && quotient % 2 == 1)) {
        ++quotient;
    }
    const auto result = static_cast<std::int64_t>(quotient);
    return negative ? -result : result;
}

struct FillSteps {
    const char* location;
    bool removableOnly;
    int typeFilter, label, tickTest;
};

// The two fills differ only in the type filter and so in their step numbers.
std::vector<DriveRow> driveRows(Platform& platform, const FillSteps& steps, std::vector<DriveFailure>* failures) {
    DriveService& drives = platform.drives;
    StepRunner run(platform.ui, steps.location);
    std::vector<DriveRow> rows;
    std::vector<std::string> roots;
    bool answered = true; // the current drive answered every query so far

    // A query about one drive: a failure is reported or handed over, and the drive marked.
    const auto ask = [&](const std::string& root, int step, auto&& query) {
        if (auto failure = StepRunner::attempt(query)) {
            answered = false;
            if (failures) {
                failures->push_back({root, steps.location, step, *failure});
            } else {
                run.report(step, *failure);
            }
            return false;
        }
        return true;
    };

    // A system that cannot report its drives gives an empty list and no box.
    run.step(104, [&] { roots = drives.driveRoots().value_or(std::vector<std::string>{}); });
    for (const std::string& root : roots) {
        answered = true;
        if (steps.removableOnly) {
            bool removable = true; // a type that cannot be read counts as removable: the row stays
            ask(root, steps.typeFilter, [&] { removable = drives.driveType(root) == DriveType::Removable; });
            if (!removable) {
                continue;
            }
        }
        if (root.empty() || root == "A:\\") { // 116 (114 in ListDrives2)
            continue;
        }
        rows.push_back(DriveRow{root, {}, {}, false, false}); // 118 (116)
        ask(root, steps.label, [&] { rows.back().label = drives.volumeLabel(root); });
        ask(root, steps.tickTest, [&] { rows.back().ticked = drives.driveType(root) == DriveType::Removable; });
        if (!answered) {
            rows.back().status = kNotResponding;
        }
    }
    return rows;
}

} // namespace

std::vector<DriveRow> SourceRows(Platform& platform, std::vector<DriveFailure>* failures) {
    return driveRows(platform, {"Drives.ListDrives1", true, 114, 120, 122}, failures);
}

std::vector<DriveRow> TargetRows(Platform& platform, std::vector<DriveFailure>* failures) {
    return driveRows(platform, {"Drives.ListDrives2", false, 0, 118, 120}, failures);
}

bool IsDriveReady(DriveService& drives, const std::string& root) {
    return drives.isReady(root);
}

std::int64_t DriveFreeKB(DriveService& drives, const std::string& root) {
    const VolumeSpace space = drives.space(root);
    return roundedKiB(static_cast<std::int64_t>(space.availableBytes));
}

FreeSpace DriveFreeSpace(DriveService& drives, const std::string& root) {
    const VolumeSpace space = drives.space(root);
    return {std::max<std::int64_t>(roundedKiB(static_cast<std::int64_t>(space.availableBytes)), 0),
            space.allocationUnit};
}

std::int64_t DriveUsedKB(DriveService& drives, const std::string& root) {
    const VolumeSpace space = drives.space(root);
    // total/1024 - available/1024 as exact quotients equals (total - available)/1024: one rounding.
    return roundedKiB(static_cast<std::int64_t>(space.totalBytes) - static_cast<std::int64_t>(space.availableBytes));
}

} // namespace ossaline
