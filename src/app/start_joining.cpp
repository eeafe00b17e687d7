#include "app/start_joining.h"

#include "platform/step_runner.h"

namespace ossaline {

void StartJoining(Platform& platform, const JoinPlan& plan, const JoinContext& context) {
    StepRunner run(platform.ui, "Form1.PushButton17_Click");
    run.step(100, [&] { SaveAllFolder(platform, plan, context); });
    run.step(102, [&] { platform.ui.showMessage(context.applicationTitle, "Done.", MessageIcon::None); });
}

} // namespace ossaline
