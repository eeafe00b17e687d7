// The drive list commands of the main window: row removal, refresh, clear, tick all, device changes.

#include "app/form1.h"
#include "base/error_report.h"
#include "drives/drives.h"

#include <algorithm>
#include <set>

namespace ossaline {

void Form1::ListDrives1() {
    setPointer(Pointer::Busy);               // 100
    ListView1.clear();                       // 102
    ListView1.assign(SourceRows(platform_)); // 104-122
    refreshSummary();                        // 130
    setPointer(Pointer::Default);            // 132
}

void Form1::ListDrives2() {
    setPointer(Pointer::Busy);               // 100
    ListView2.clear();                       // 102
    ListView2.assign(TargetRows(platform_)); // 104-120
    refreshSummary();                        // 128
    setPointer(Pointer::Default);            // 130
}

void Form1::refreshSummary() {
    // The computation yields between rows, so a newer one can start and end inside it: only the newest is
    // shown, an older one finishing later is out of date. Each reads the lists as they were when it started,
    // so rows that go meanwhile (a drive pulled) start a newer one instead of failing this one.
    const std::uint64_t generation = ++summaryGeneration_;
    const DriveList sources = ListView1;
    const DriveList targets = ListView2;
    const JoinSummary summary = SummaryAndFolder(platform_, sources, targets, subfolder(), [this] { yield(); });
    if (generation != summaryGeneration_) {
        return;
    }
    Label1 = summary.label;
    Label1Drives.clear();
    if (!Label1.empty()) {
        Label1Drives = sources.tickedRoots();
        for (const std::string& target : targets.selectedRoots()) {
            Label1Drives.push_back(target);
        }
    }
    if (summary.frameCaption) {
        Frame2Caption = *summary.frameCaption;
    } else if (!namesListedTarget(Frame2Caption)) {
        // Without a target to name, the caption stays as it was, but never names a drive no longer listed.
        Frame2Caption = kFrame2Caption;
    }
    changed();
}

bool Form1::namesListedTarget(const std::string& caption) const {
    if (caption == kFrame2Caption) {
        return true;
    }
    const auto& rows = ListView2.rows();
    return std::any_of(rows.begin(), rows.end(),
                       [&](const DriveRow& row) { return kFrame2Caption + row.root == caption; });
}

void Form1::userTicks(ListId id, std::size_t position, bool ticked) {
    DriveRow& row = list(id).at(position);
    if (row.ticked == ticked) {
        return;
    }
    row.ticked = ticked;
    if (id == ListId::Sources) {
        ListView1_ItemCheck();
    } else {
        refreshSummary(); // the tick words the target
    }
    changed();
}

void Form1::userSelects(ListId id, const std::vector<bool>& selected, std::optional<std::size_t> current) {
    DriveList& rows = list(id);
    bool selectionChanged = false;
    for (std::size_t position = 1; position <= rows.count() && position <= selected.size(); ++position) {
        selectionChanged = selectionChanged || rows.at(position).selected != selected[position - 1];
        rows.at(position).selected = selected[position - 1];
    }
    rows.setCurrentRow(current && rows.at(*current).selected ? current : std::nullopt);
    // By mouse or keyboard alike: the targets are what the summary names.
    if (id == ListId::Targets && selectionChanged) {
        ListView2_ItemClick();
    }
}

// Returns true when a row went.
static bool removeCurrentRow(const Form1& form, DriveList& list) {
    if (form.MousePointer == Pointer::Busy || list.count() == 0 || !list.currentRow()) {
        return false;
    }
    list.removeAt(*list.currentRow());
    return true;
}

void Form1::ListView1_DblClick() {
    if (removeCurrentRow(*this, ListView1)) {
        refreshSummary();
    }
    changed();
}

void Form1::ListView2_DblClick() {
    if (removeCurrentRow(*this, ListView2)) {
        refreshSummary();
    }
    changed();
}

void Form1::ListView1_KeyDown(int keyCode) {
    if (keyCode == kDeleteKeyCode) {
        if (removeCurrentRow(*this, ListView1)) {
            refreshSummary();
        }
        changed();
    }
}

void Form1::ListView2_KeyDown(int keyCode) {
    if (keyCode == kDeleteKeyCode && removeCurrentRow(*this, ListView2)) {
        refreshSummary();
        changed();
    }
}

void Form1::ListView1_ItemCheck() {
    refreshSummary();
}

void Form1::ListView2_ItemClick() {
    refreshSummary();
}

void Form1::clearList(ListId id) {
    list(id).clear(); // 100
    refreshSummary(); // 102
}

void Form1::tickAll(ListId id, bool ticked) {
    DriveList& rows = list(id);
    for (std::size_t position = 1; position <= rows.count(); ++position) { // 100-106
        rows.at(position).ticked = ticked;
    }
    refreshSummary(); // 108; the targets' ticks word them, so their buttons recompute too
    changed();
}

void Form1::PushButton1_Click() {
    ListDrives1();
}
void Form1::PushButton2_Click() {
    clearList(ListId::Sources);
}
void Form1::PushButton15_Click() {
    tickAll(ListId::Sources, true);
}
void Form1::PushButton16_Click() {
    tickAll(ListId::Sources, false);
}
void Form1::PushButton4_Click() {
    ListDrives2();
}
void Form1::PushButton5_Click() {
    clearList(ListId::Targets);
}
void Form1::PushButton6_Click() {
    tickAll(ListId::Targets, true);
}
void Form1::PushButton7_Click() {
    tickAll(ListId::Targets, false);
}

void Form1::SysInfo1_DeviceChange(int deviceType) {
    if (deviceType != kVolumeDeviceType) {
        return;
    }
    // Unlike the Refresh buttons, a drive plugged in or pulled out elsewhere leaves the user's choices as
    // they are, and a drive that does not answer is reported once until it answers again.
    setPointer(Pointer::Busy);
    std::vector<DriveFailure> failures;
    ListView1.refresh(SourceRows(platform_, &failures));
    ListView2.refresh(TargetRows(platform_, &failures));
    std::set<std::string> failing;
    for (const DriveFailure& failure : failures) {
        if (failing.insert(failure.root).second && !notResponding_.count(failure.root)) {
            ShowErrorReport(platform_.ui, failure.location, failure.step, failure.description);
        }
    }
    notResponding_ = std::move(failing);
    refreshSummary();
    setPointer(Pointer::Default);
}

} // namespace ossaline
