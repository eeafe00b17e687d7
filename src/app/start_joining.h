#pragma once

// What "Start Joining" does, shared by the window and ossaline-cli.

#include "app/save_all_folder.h"
#include "join/join_plan.h"
#include "platform/platform.h"

namespace ossaline {

// The plan as the join takes it: the setting "Copy All" may ask to copy everything again.
JoinPlan PlanWithSettings(Platform& platform, const JoinPlan& plan);

// The join, then one box saying how it ended ("Done." only when every planned copy completed), with the join
// report under it when a copy was made or refused. A failure escaping the run is reported as a step of
// Form1.PushButton17_Click.
JoinOutcome StartJoining(Platform& platform, const JoinPlan& plan, const JoinContext& context);

} // namespace ossaline
