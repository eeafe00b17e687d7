#include "app/start_joining.h"

#include "app/settings.h"
#include "platform/step_runner.h"

namespace ossaline {

namespace {

// "Copy All" set to true copies every file again in every join; a value that is neither leaves the quick
// check on.
bool copyAllSet(SettingsStore& settings) {
    try {
        return ParseSettingBool(ReadSetting(settings, SettingKey::CopyAll, BoolSettingText(false)));
    } catch (const PlatformError&) {
        return false;
    }
}

} // namespace

JoinPlan PlanWithSettings(Platform& platform, const JoinPlan& plan) {
    JoinPlan chosen = plan;
    chosen.copyAll = plan.copyAll || copyAllSet(platform.settings);
    return chosen;
}

JoinOutcome StartJoining(Platform& platform, const JoinPlan& plan, const JoinContext& context) {
    StepRunner run(platform.ui, "Form1.PushButton17_Click");
    const JoinPlan chosen = PlanWithSettings(platform, plan);
    JoinOutcome outcome;
    if (!run.step(100, [&] { outcome = SaveAllFolder(platform, chosen, context); })) {
        outcome.stoppedByError = true;
    }
    run.step(102,
             [&] { platform.ui.showMessage(context.applicationTitle, JoinEndMessage(outcome), JoinEndIcon(outcome)); });
    return outcome;
}

} // namespace ossaline
