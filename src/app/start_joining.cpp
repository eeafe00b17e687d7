#include "app/start_joining.h"

#include "platform/step_runner.h"

namespace ossaline {

JoinOutcome StartJoining(Platform& platform, const JoinPlan& plan, const JoinContext& context) {
    StepRunner run(platform.ui, "Form1.PushButton17_Click");
    JoinOutcome outcome;
    if (!run.step(100, [&] { outcome = SaveAllFolder(platform, plan, context); })) {
        outcome.stoppedByError = true;
    }
    run.step(102,
             [&] { platform.ui.showMessage(context.applicationTitle, JoinEndMessage(outcome), JoinEndIcon(outcome)); });
    return outcome;
}

} // namespace ossaline
