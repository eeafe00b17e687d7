#include "drives/drives.h"

#include "app/form1.h"
#include "app/step_runner.h"
#include "join/interval_save.h"

#include <vector>

namespace ossaline {

namespace {

std::vector<std::string> splitRoots(const std::string& driveStrings) {
    // Split at the NULs themselves: a Linux mount point may hold blanks.
    std::vector<std::string> roots;
    std::string current;
    for (char c : driveStrings) {
        if (c == '\0') {
            if (!current.empty()) {
                roots.push_back(current);
            }
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        roots.push_back(current);
    }
    return roots;
}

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
    int typeFilter, rootTest, append, label, tickTest;
    int summary, pointerBack;
};

// The two fills differ only in the type filter and so in their step numbers.
void fillList(Form1& form, DriveList& list, const FillSteps& steps) {
    DriveService& drives = form.platform().drives;
    StepRunner run(form.platform().ui, steps.location);
    std::string driveStrings;
    std::vector<std::string> roots;

    run.step(100, [&] { form.setPointer(Pointer::Busy); });
    run.step(102, [&] { list.clear(); });
    run.step(104, [&] { driveStrings = GetDriveStrings(drives); });
    run.step(108, [&] { roots = splitRoots(driveStrings); });
    for (const std::string& root : roots) {
        if (steps.removableOnly &&
            !run.test(steps.typeFilter, [&] { return drives.driveType(root) == DriveType::Removable; })) {
            continue;
        }
        if (!run.test(steps.rootTest, [&] { return root != "A:\\"; })) {
            continue;
        }
        run.step(steps.append, [&] { list.append(root); });
        run.step(steps.label, [&] { list.at(list.count()).label = drives.volumeLabel(root); });
        run.step(steps.tickTest,
                 [&] { list.at(list.count()).ticked = drives.driveType(root) == DriveType::Removable; });
    }
    run.step(steps.summary, [&] { SummaryAndFolder(form); });
    run.step(steps.pointerBack, [&] { form.setPointer(Pointer::Default); });
}

} // namespace

std::string GetDriveStrings(DriveService& drives) {
    const auto roots = drives.driveRoots();
    if (!roots) {
        return {};
    }
    std::string result;
    for (const auto& root : *roots) {
        result += root;
        result += '\0';
    }
    result += '\0';
    return result;
}

void ListDrives1(Form1& form) {
    fillList(form, form.ListView1, {"Drives.ListDrives1", true, 114, 116, 118, 120, 122, 130, 132});
}

void ListDrives2(Form1& form) {
    fillList(form, form.ListView2, {"Drives.ListDrives2", false, 0, 114, 116, 118, 120, 128, 130});
}

bool IsDriveReady(DriveService& drives, const std::string& root) {
    return drives.isReady(root);
}

std::int64_t DriveFreeKB(DriveService& drives, const std::string& root) {
    const VolumeSpace space = drives.space(root);
    return roundedKiB(static_cast<std::int64_t>(space.availableBytes));
}

std::int64_t DriveUsedKB(DriveService& drives, const std::string& root) {
    const VolumeSpace space = drives.space(root);
    // total/1024 - available/1024 as exact quotients equals (total - available)/1024: one rounding.
    return roundedKiB(static_cast<std::int64_t>(space.totalBytes) - static_cast<std::int64_t>(space.availableBytes));
}

} // namespace ossaline
