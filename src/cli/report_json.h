#pragma once

// The join report as JSON, for `ossaline-cli join --report FILE`.

#include "join/join_report.h"

#include <ostream>

namespace ossaline::cli {

// {"outcome": ..., "copies": [{"source", "target", "destination", "state", "copied", "unchanged", "failed",
// "failures": [{"path", "reason"}]}], "replaced": [{"path", "destination", "kept", "replaced": [sources]}]}
void WriteJoinReportJson(const JoinReport& report, std::ostream& out);

} // namespace ossaline::cli
