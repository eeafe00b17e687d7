/*
 * Runs the main window's start-up, pointer, destination choice, browse, verify and Start Joining
 * handlers. Each handler updates the model's fields and calls changed so the observer can redraw.
 * Settings are read and written inside StepRunner steps named by handler and numbered, so one
 * failing step is handled under that name and number. The option and text setters raise their
 * click or change handler only on a real change, and those handlers store the choice and recompute
 * the summary.
 */
#include "app/form1.h"

#include "app/add_folder.h"
#include "app/sample_snapshot.h"
#include "app/settings.h"
#include "app/start_joining.h"
#include "base/paths.h"
#include "base/step_runner.h"
#include "base/text.h"
#include "join/history_log.h"
#include "platform/file_found.h"

namespace ossaline {

Form1::Form1(Platform& platform)
    : platform_(platform) {}

void Form1::changed() {
    if (observer_) {
        observer_->formChanged();
    }
}

// The state is shown before events are pumped, so handlers that run inside pumpEvents, such as a
// refresh of the summary, start from what the user sees.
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

    // ButtonFaceBackground is set and announced before applySkin runs, so the view already has the
    // button face background when the skin is applied.
    run.step(100, [&] {
        const std::string skin = programFolder + separator + "x" + separator + "o.cjs";
        if (files.isExistingFile(skin)) {
            ButtonFaceBackground = true;
            changed();
            platform_.ui.applySkin(skin);
        }
    });
    Caption = kProductName;                          // 104
    ApplicationTitle = ShortenedTitle(kProductName); // 104
    // The sample is taken a second time, at step 128, only if the first attempt left the Snapshot
    // setting empty.
    if (run.test(108, [&] { return ReadSetting(settings, SettingKey::Snapshot, "").empty(); })) {
        run.step(108, [&] { SampleSnapshot(platform_); });
    }
    if (run.test(128, [&] { return ReadSetting(settings, SettingKey::Snapshot, "").empty(); })) {
        run.step(128, [&] { SampleSnapshot(platform_); });
    }
    const std::string handCursor = programFolder + separator + "HAND-M.CUR";
    if (FileFound(files, handCursor)) { // 130
        run.step(132, [&] {
            platform_.ui.loadPointerPicture(handCursor);
            HasPointerPicture = true;
        });
    }
    // Steps 134-156 (list columns, captions and widths) are fixed in the view's form description.
    // Both stored choices are taken as they were at start: selecting Option3 rewrites "Option4".
    std::optional<std::string> storedOption4;
    // If step 158 fails, storedOption4 stays empty and step 160 reads Option4 from the settings
    // again.
    run.step(158, [&] {
        storedOption4 = ReadSetting(settings, SettingKey::Option4, "1");
        setOption3(ParseSettingBool(ReadSetting(settings, SettingKey::Option3, "0")));
    });
    run.step(160, [&] {
        setOption4(ParseSettingBool(storedOption4 ? *storedOption4 : ReadSetting(settings, SettingKey::Option4, "1")));
    });
    // Set directly because neither setter raises a click when its stored value is false, so Frame5
    // must follow Option3 even when no click handler ran.
    Frame5Enabled = Option3; // 162-166
    run.step(168, [&] { setText1(ReadSetting(settings, SettingKey::OutputFolder, "")); });
    run.step(169, [&] { VerifyCopies = ReadSettingSwitch(settings, SettingKey::VerifyCopies); });
    // The lists are filled after the options and Text1, so the summary they compute already uses
    // the stored destination.
    ListDrives1(); // 170
    ListDrives2(); // 172
    run.step(174, [&] { HistoryLogPath = MakeHistoryLogPath(platform_.environment, platform_.flavour, kProductName); });
    changed();
}

// A busy pointer is never replaced by movement, and the pointer is set only when it differs, so
// plain moves raise no change notification.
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
    // The click runs only on a change from false to true, so choosing the option that is already
    // chosen rewrites no setting; deselecting leaves the other option as it is, so both can be
    // false.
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
    // Both settings are written because selecting one option also clears the other.
    run.step(100, [&] { WriteSetting(platform_.settings, SettingKey::Option3, BoolSettingText(Option3)); });
    run.step(102, [&] { WriteSetting(platform_.settings, SettingKey::Option4, BoolSettingText(Option4)); });
    Frame5Enabled = Option3;
    refreshSummary();
}

void Form1::setText1(const std::string& text) {
    // Equal text writes nothing and leaves the summary alone; at start-up an empty stored folder
    // on an empty box writes nothing back.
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
    refreshSummary(); // the summary follows each key
}

void Form1::PushButton9_Click() {
    StepRunner run(platform_.ui, "Form1.PushButton9_Click");
    std::string chosen;
    run.step(100, [&] {
        const std::string lastBrowsed = ReadSetting(platform_.settings, SettingKey::LastFolderDot, "");
        chosen = BrowseForFolder(platform_.ui, "Please select folder:", lastBrowsed);
    });
    if (chosen.empty()) { // 102
        return;
    }
    const char separator = separatorOf(platform_.flavour);
    chosen = LastPathPart(chosen, platform_.flavour); // 104
    run.step(106, [&] { WriteSetting(platform_.settings, SettingKey::LastFolderDot, chosen); });
    // A folder without a trailing separator gets one: "/media/stick" becomes "/media/stick/", and
    // an empty name becomes the separator alone.
    if (chosen.empty() || chosen.back() != separator) { // 108
        setText1(chosen + separator);                   // 110
    } else {
        setText1(chosen); // 112
    }
}

void Form1::setVerifyCopies(bool verify) {
    // Returning on no change keeps a repeated tick from writing the setting again.
    if (verify == VerifyCopies) {
        return;
    }
    VerifyCopies = verify;
    StepRunner run(platform_.ui, "Form1.VerifyCopies_Click");
    run.step(100, [&] { WriteSetting(platform_.settings, SettingKey::VerifyCopies, BoolSettingText(VerifyCopies)); });
    changed();
}

std::optional<std::string> Form1::subfolder() const {
    // An empty optional stands for the target's root folder.
    return Option3 ? std::optional<std::string>(Text1) : std::nullopt;
}

// --- join -----------------------------------------------------------------------------------------

JoinPlan Form1::joinPlan() const {
    // Sources are taken by their ticks, targets by their selection.
    JoinPlan plan{ListView1.tickedRoots(), ListView2.selectedRoots(), subfolder()};
    plan.verify = VerifyCopies;
    return plan;
}

// The yield callback lets the window redraw and handle events while the run goes on.
JoinContext Form1::joinContext() {
    // Sizes in the boxes are worded as everywhere else in the window.
    return {ApplicationTitle,
            HistoryLogPath,
            [this] { yield(); },
            {},
            [this](std::uint64_t bytes, int decimals) { return platform_.ui.sizeText(bytes, decimals); }};
}

void Form1::PushButton17_Click() {
    // One run at a time: a second press while a run is going does nothing.
    if (joinRunning_) {
        return;
    }
    joinRunning_ = true;
    // The run works on the choice made now: refreshes and clicks during its yields do not change it.
    const JoinPlan plan = joinPlan();
    StartJoining(platform_, plan, joinContext());
    // The flag is cleared only after StartJoining returns, so presses handled during the run's
    // yields are ignored.
    joinRunning_ = false;
    changed();
}

} // namespace ossaline
