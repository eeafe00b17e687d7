#include "app/start_joining.h"

#include "app/settings.h"
#include "base/step_runner.h"

namespace ossaline {

namespace {

// The box's details list this many of the paths more than one source provided; saving gives them all.
constexpr std::size_t kReportPathsShown = 200;

} // namespace

JoinPlan PlanWithSettings(Platform& platform, const JoinPlan& plan) {
    JoinPlan chosen = plan;
    // "Copy All" set to true copies every file again in every join; a value that is neither leaves the quick
    // check on.
    chosen.copyAll = plan.copyAll || ReadSettingSwitch(platform.settings, SettingKey::CopyAll);
    return chosen;
}

JoinOutcome StartJoining(Platform& platform, const JoinPlan& plan, const JoinContext& context) {
    StepRunner run(platform.ui, "Form1.PushButton17_Click");
    const JoinPlan chosen = PlanWithSettings(platform, plan);
    JoinReport report(platform.flavour);
    JoinContext reported = context;
    reported.report = &report;
    JoinOutcome outcome;
    if (!run.step(100, [&] { outcome = SaveAllFolder(platform, chosen, reported); })) {
        outcome.stoppedByError = true;
    }
    report.setOutcome(outcome);
    run.step(102, [&] {
        std::string text = JoinEndMessage(outcome);
        if (const std::string unplug = UnplugText(outcome); !unplug.empty()) {
            text += "\n" + unplug;
        }
        if (report.copies().empty()) {
            platform.ui.showMessage(context.applicationTitle, text, JoinEndIcon(outcome));
            return;
        }
        platform.ui.showMessageWithReport(context.applicationTitle, text, JoinEndIcon(outcome),
                                          JoinReportText(report, kReportPathsShown),
                                          [&] { return JoinReportText(report); });
    });
    return outcome;
}

} // namespace ossaline
