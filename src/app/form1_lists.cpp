// The drive list commands of the main window: row removal, refresh, clear, tick all, device changes.

#include "app/form1.h"
#include "app/step_runner.h"
#include "drives/drives.h"
#include "join/interval_save.h"

namespace ossaline {

void Form1::userTicks(ListId id, std::size_t position, bool ticked) {
    DriveRow& row = list(id).at(position);
    if (row.ticked == ticked) {
        return;
    }
    row.ticked = ticked;
    if (id == ListId::Sources) {
        ListView1_ItemCheck();
    }
    changed();
}

void Form1::userSelects(ListId id, const std::vector<bool>& selected, std::optional<std::size_t> current) {
    DriveList& rows = list(id);
    for (std::size_t position = 1; position <= rows.count() && position <= selected.size(); ++position) {
        rows.at(position).selected = selected[position - 1];
    }
    rows.setCurrentRow(current && rows.at(*current).selected ? current : std::nullopt);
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
        SummaryAndFolder(*this);
    }
    changed();
}

void Form1::ListView2_DblClick() {
    removeCurrentRow(*this, ListView2);
    changed();
}

void Form1::ListView1_KeyDown(int keyCode) {
    if (keyCode == kDeleteKeyCode) {
        removeCurrentRow(*this, ListView1);
        changed();
    }
}

void Form1::ListView2_KeyDown(int keyCode) {
    if (keyCode == kDeleteKeyCode && removeCurrentRow(*this, ListView2)) {
        SummaryAndFolder(*this);
        changed();
    }
}

void Form1::ListView1_ItemCheck() {
    SummaryAndFolder(*this);
}

void Form1::ListView2_ItemClick() {
    SummaryAndFolder(*this);
}

void Form1::refreshList(ListId id, const char* location) {
    StepRunner run(platform_.ui, location);
    run.step(100, [&] { id == ListId::Sources ? ListDrives1(*this) : ListDrives2(*this); });
}

void Form1::clearList(ListId id, const char* location) {
    StepRunner run(platform_.ui, location);
    run.step(100, [&] { list(id).clear(); });
    run.step(102, [&] { SummaryAndFolder(*this); });
}

void Form1::tickAll(ListId id, bool ticked, const char* location, bool recomputeSummary) {
    StepRunner run(platform_.ui, location);
    DriveList& rows = list(id);
    if (run.test(100, [&] { return rows.count() > 0; })) {
        std::size_t count = 0;
        run.step(102, [&] { count = rows.count(); });
        for (std::size_t position = 1; position <= count; ++position) {
            run.step(104, [&] { rows.at(position).ticked = ticked; });
        }
    }
    if (recomputeSummary) {
        run.step(108, [&] { SummaryAndFolder(*this); });
    }
    changed();
}

void Form1::PushButton1_Click() {
    refreshList(ListId::Sources, "Form1.PushButton1_Click");
}
void Form1::PushButton2_Click() {
    clearList(ListId::Sources, "Form1.PushButton2_Click");
}
void Form1::PushButton15_Click() {
    tickAll(ListId::Sources, true, "Form1.PushButton15_Click", true);
}
void Form1::PushButton16_Click() {
    tickAll(ListId::Sources, false, "Form1.PushButton16_Click", true);
}
void Form1::PushButton4_Click() {
    refreshList(ListId::Targets, "Form1.PushButton4_Click");
}
void Form1::PushButton5_Click() {
    clearList(ListId::Targets, "Form1.PushButton5_Click");
}
void Form1::PushButton6_Click() {
    tickAll(ListId::Targets, true, "Form1.PushButton6_Click", false);
}
void Form1::PushButton7_Click() {
    tickAll(ListId::Targets, false, "Form1.PushButton7_Click", false);
}

void Form1::SysInfo1_DeviceChange(int deviceType) {
    if (deviceType != kVolumeDeviceType) {
        return;
    }
    setPointer(Pointer::Busy);
    ListDrives1(*this);
    ListDrives2(*this);
    setPointer(Pointer::Default);
}

} // namespace ossaline
