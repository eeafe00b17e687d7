#pragma once

// What a join copies where, fixed when it starts: refreshes and clicks during the run do not change it.

#include <optional>
#include <string>
#include <vector>

namespace ossaline {

struct JoinPlan {
    std::vector<std::string> sources;     // roots of the ticked sources, in list order
    std::vector<std::string> targets;     // roots of the selected targets, in list order
    std::optional<std::string> subfolder; // the folder text below each target root; nullopt: the root
    bool copyAll = false;                 // copy every file again, even one already in place (no quick check)
    // A ticked source that is not ready may be an empty card slot: it plans no copy and is no problem. False
    // where every source was named on purpose (the command line): then it is a copy that cannot be made.
    bool emptySourceSlots = true;
    bool verify = false; // read back every file copied, once it is on the device, and compare
};

} // namespace ossaline
