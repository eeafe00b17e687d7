#pragma once

#include "app/product.h"
#include "app/save_all_folder.h"
#include "app/summary_and_folder.h"
#include "drives/drive_list.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ossaline {

enum class Pointer { Default, Busy, Hand };

// Where the mouse pointer moved: the pointer convention only tells these apart.
enum class PointerZone {
    Surface, // the window itself, a frame or a list
    Button,  // any push button
};

enum class ListId { Sources, Targets };

// Where a control sits, for whether it takes input.
enum class ControlPlace {
    Window, // any control outside Frame5
    Frame5, // Text1 and PushButton9, under "This Subfolder"
};

inline constexpr int kDeleteKeyCode = 46;

// Told whenever the model's state may have changed, so the view can show it.
class Form1Observer {
public:
    virtual ~Form1Observer() = default;
    virtual void formChanged() = 0;
};

// The main window model: every control's state that the behaviour reads or writes, and the
// window's event handlers. The Qt view only binds widgets to it.
class Form1 {
public:
    explicit Form1(Platform& platform);

    void setObserver(Form1Observer* observer) { observer_ = observer; }
    Platform& platform() { return platform_; }

    // --- the controls ----------------------------------------------------------------------------
    // Each control once, with its caption and role. The push buttons and SysInfo1 (the system's drive
    // arrival and removal notifications) have no state: they appear with their handlers below.
    // Frame1 "Summary" holds Label1; Frame2 holds the two options and Frame5; Frame5, the row under
    // "This Subfolder", holds Text1 and PushButton9.
    DriveList ListView1;       // sources: "Drives To Join Together", removable drives; ticked ones are joined
    DriveList ListView2;       // targets: "USB or Hard Drives To Save To..."; selected ones receive the join
    bool Option3 = false;      // "This Subfolder": save into Text1 below each target root
    bool Option4 = false;      // "Root Folder": save into each target's root folder
    bool Frame5Enabled = true; // Text1 and PushButton9 take input only while Option3 is chosen
    std::string Text1;         // the subfolder text box under "This Subfolder"
    bool VerifyCopies = false; // "Verify Copies": each file copied is read back from the target and compared
    std::string Label1;        // the summary line in Frame1 "Summary"
    // The drive roots Label1 names, in its order: what a view that must shorten the line keeps readable.
    std::vector<std::string> Label1Drives;
    std::string Frame2Caption = kFrame2Caption; // Frame2's title: "Save To This Folder On " + last target
    std::string Caption;                        // the window title
    Pointer MousePointer = Pointer::Default;
    bool HasPointerPicture = false;    // the hand picture was loaded (step 132)
    bool ButtonFaceBackground = false; // the skin step turned the backgrounds to the button face colour

    // --- what the window derives at start-up ------------------------------------------------------
    std::string ApplicationTitle; // the title of message boxes
    std::string HistoryLogPath;

    // --- start-up and closing -----------------------------------------------------------------
    void Form_Load();
    void Form_MouseMove() { MouseMove(PointerZone::Surface); }
    void MouseMove(PointerZone zone);

    // --- drive lists --------------------------------------------------------------------------
    // Refill a list from the drives now present, with default ticks, then the summary.
    void ListDrives1();
    void ListDrives2();
    // Shows the summary of the current choice in Label1 and Frame2's caption.
    void refreshSummary();

    DriveList& list(ListId id) { return id == ListId::Sources ? ListView1 : ListView2; }
    // The user changed a tick (raises ListView1_ItemCheck for the sources).
    void userTicks(ListId id, std::size_t position, bool ticked);
    // The user changed the selection; current is the row selected last, if any.
    void userSelects(ListId id, const std::vector<bool>& selected, std::optional<std::size_t> current);

    void ListView1_DblClick();
    void ListView2_DblClick();
    void ListView1_KeyDown(int keyCode);
    void ListView2_KeyDown(int keyCode);
    void ListView1_ItemCheck();
    void ListView2_ItemClick();

    void PushButton1_Click();  // "Refresh List" of the sources
    void PushButton2_Click();  // "Clear List" of the sources
    void PushButton15_Click(); // "Check All" of the sources
    void PushButton16_Click(); // "Uncheck All" of the sources
    void PushButton4_Click();  // "Refresh List" of the targets
    void PushButton5_Click();  // "Clear List" of the targets
    void PushButton6_Click();  // "Check All" of the targets
    void PushButton7_Click();  // "Uncheck All" of the targets

    // A volume arrived or left; only type 2 refreshes the lists, keeping the user's choices.
    void SysInfo1_DeviceChange(int deviceType);

    // --- destination choice -------------------------------------------------------------------
    // Selecting an option runs its selection behaviour (and deselects the other); deselecting raises
    // nothing. A setting these handlers cannot save is reported and the handler goes on.
    void setOption3(bool selected);
    void setOption4(bool selected);
    void Option3_Click();
    void Option4_Click();
    // Changing the text runs Text1_Change.
    void setText1(const std::string& text);
    void Text1_Change();
    void PushButton9_Click(); // "..." browse
    // Ticking or unticking "Verify Copies" stores the choice at once.
    void setVerifyCopies(bool verify);
    // The chosen destination: Text1 while Option3 is chosen, else the root folder.
    std::optional<std::string> subfolder() const;

    // Whether a control takes input: none while a copy runs (paused), those in Frame5 only while it is enabled.
    bool takesInput(ControlPlace place, bool paused) const {
        return !paused && (place != ControlPlace::Frame5 || Frame5Enabled);
    }

    // --- join ---------------------------------------------------------------------------------
    void PushButton17_Click(); // "Start Joining"
    bool joinRunning() const { return joinRunning_; }
    // What Start Joining would run now.
    JoinPlan joinPlan() const;

    // Shows the state, then processes the waiting user interface events.
    void yield();
    void changed();
    void setPointer(Pointer pointer);

private:
    void tickAll(ListId id, bool ticked);
    bool namesListedTarget(const std::string& caption) const;
    void clearList(ListId id);
    void optionClicked(const char* location);
    JoinContext joinContext();

    Platform& platform_;
    Form1Observer* observer_ = nullptr;
    bool joinRunning_ = false;
    std::uint64_t summaryGeneration_ = 0; // counts the summary computations started
    std::set<std::string> notResponding_; // drives whose failure the automatic refresh already reported
};

} // namespace ossaline
