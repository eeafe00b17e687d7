#include "app/form1.h"

#include "app/main_helpers.h"
#include "app/sample_snapshot.h"
#include "app/settings.h"
#include "app/step_runner.h"
#include "drives/drives.h"
#include "join/add_folder.h"
#include "join/history_log.h"
#include "join/interval_save.h"

namespace ossaline {

Form1::Form1(Platform& platform)
    : platform_(platform) {}

void Form1::changed() {
    if (observer_) {
        observer_->formChanged();
    }
}

void Form1::yield() {
    changed();
    platform_.ui.pumpEvents();
}

void Form1::setPointer(Pointer pointer) {
    MousePointer = pointer;
    changed();
}

void Form1::Form_Load() {
    StepRunner run(platform_.ui, "Form1.Form_Load");
    FileSystem& files = platform_.files;
    SettingsStore& settings = platform_.settings;
    const char separator = separatorOf(platform_.flavour);
    const std::string programFolder = platform_.environment.programFolder();

    run.step(100, [&] {
        const std::string skin = programFolder + separator + "x" + separator + "o.cjs";
        if (files.isExistingFile(skin)) {
            ButtonFaceBackground = true;
            changed();
            platform_.ui.applySkin(skin);
        }
    });
    run.step(104, [&] { Caption = kProductName; });
    run.step(104, [&] { ApplicationTitle = ShortenedTitle(kProductName); });
    if (run.test(108, [&] { return ReadSetting(settings, SettingKey::Snapshot, "").empty(); })) {
        run.step(108, [&] { SampleSnapshot(platform_); });
    }
    if (run.test(128, [&] { return ReadSetting(settings, SettingKey::Snapshot, "").empty(); })) {
        run.step(128, [&] { SampleSnapshot(platform_); });
    }
    const std::string handCursor = programFolder + separator + "HAND-M.CUR";
    if (run.test(130, [&] { return FileFound(files, handCursor); })) {
        run.step(132, [&] {
            platform_.ui.loadPointerPicture(handCursor);
            HasPointerPicture = true;
        });
    }
    // Steps 134-156 (list columns, captions and widths) are fixed in the view's form description.
    // Both stored choices are taken as they were at start: selecting Option3 rewrites "Option4".
    std::optional<std::string> storedOption4;
    run.step(158, [&] {
        storedOption4 = ReadSetting(settings, SettingKey::Option4, "1");
        setOption3(ParseSettingBool(ReadSetting(settings, SettingKey::Option3, "0")));
    });
    run.step(160, [&] {
        setOption4(ParseSettingBool(storedOption4 ? *storedOption4 : ReadSetting(settings, SettingKey::Option4, "1")));
    });
    if (run.test(162, [&] { return Option3; })) {
        run.step(164, [&] { Frame5Enabled = true; });
    } else {
        run.step(166, [&] { Frame5Enabled = false; });
    }
    run.step(168, [&] { setText1(ReadSetting(settings, SettingKey::OutputFolder, "")); });
    run.step(170, [&] { ListDrives1(*this); });
    run.step(172, [&] { ListDrives2(*this); });
    run.step(174, [&] { HistoryLogPath = MakeHistoryLogPath(platform_.environment, platform_.flavour, kProductName); });
    changed();
}

void Form1::MouseMove(PointerZone zone) {
    if (MousePointer == Pointer::Busy) {
        return;
    }
    const Pointer wanted = zone == PointerZone::Button ? Pointer::Hand : Pointer::Default;
    if (MousePointer != wanted) {
        setPointer(wanted);
    }
}

// --- destination choice ---------------------------------------------------------------------------

void Form1::setOption3(bool selected) {
    const bool raise = selected && !Option3;
    Option3 = selected;
    if (selected) {
        Option4 = false;
    }
    if (raise) {
        Option3_Click();
    }
    changed();
}

void Form1::setOption4(bool selected) {
    const bool raise = selected && !Option4;
    Option4 = selected;
    if (selected) {
        Option3 = false;
    }
    if (raise) {
        Option4_Click();
    }
    changed();
}

void Form1::Option3_Click() {
    optionClicked("Form1.Option3_Click");
}

void Form1::Option4_Click() {
    optionClicked("Form1.Option4_Click");
}

void Form1::optionClicked(const char* location) {
    StepRunner run(platform_.ui, location);
    run.step(100, [&] { WriteSetting(platform_.settings, SettingKey::Option3, BoolSettingText(Option3)); });
    run.step(102, [&] { WriteSetting(platform_.settings, SettingKey::Option4, BoolSettingText(Option4)); });
    Frame5Enabled = Option3;
    SummaryAndFolder(*this);
}

void Form1::setText1(const std::string& text) {
    if (text == Text1) {
        return;
    }
    Text1 = text;
    Text1_Change();
    changed();
}

void Form1::Text1_Change() {
    StepRunner run(platform_.ui, "Form1.Text1_Change");
    run.step(100, [&] { WriteSetting(platform_.settings, SettingKey::OutputFolder, Text1); });
}

void Form1::PushButton9_Click() {
    StepRunner run(platform_.ui, "Form1.PushButton9_Click");
    std::string chosen;
    run.step(100, [&] {
        const std::string lastBrowsed = ReadSetting(platform_.settings, SettingKey::LastFolderDot, "");
        chosen = BrowseForFolder(platform_.ui, "Please select folder:", lastBrowsed);
    });
    if (!run.test(102, [&] { return !chosen.empty(); })) {
        return;
    }
    const char separator = separatorOf(platform_.flavour);
    run.step(104, [&] { chosen = LastPathPart(chosen, platform_.flavour); });
    run.step(106, [&] { WriteSetting(platform_.settings, SettingKey::LastFolderDot, chosen); });
    if (run.test(108, [&] { return chosen.empty() || chosen.back() != separator; })) {
        run.step(110, [&] { setText1(chosen + separator); });
    } else {
        run.step(112, [&] { setText1(chosen); });
    }
}

// --- join -----------------------------------------------------------------------------------------

void Form1::PushButton17_Click() {
    // One run at a time: a second press while a run is going does nothing.
    if (joinRunning_) {
        return;
    }
    StepRunner run(platform_.ui, "Form1.PushButton17_Click");
    joinRunning_ = true;
    run.step(100, [&] { SaveAllFolder(*this); });
    joinRunning_ = false;
    changed();
    run.step(102, [&] { platform_.ui.showMessage(ApplicationTitle, "Done.", MessageIcon::None); });
}

} // namespace ossaline
