#pragma once

// The words of a join run, shared by the window's boxes and ossaline-cli's lines.

#include "join/join_outcome.h"
#include "join/join_run.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ossaline {

// A size in bytes as the front end writes it, with the given number of decimals.
using SizeWords = std::function<std::string(std::uint64_t bytes, int decimals)>;

// "No free space at drive " + root, and the figures on a second line, written with enough decimals to tell
// them apart, or with the shortfall where even three do not.
std::string NoRoomText(const std::string& target, const Room& room, const SizeWords& size);

// What an incomplete copy did not copy: how many items, the first few, and that it was not recorded.
std::string IncompleteCopyText(const CopyRecord& copy);

// A copy the user cancelled while a drive did not answer: what was left waiting on it.
std::string LeftWaitingText(const CopyRecord& copy);

// The closing words of a run: "Done." when every planned copy completed; else what happened.
std::string JoinEndMessage(const JoinOutcome& outcome);
// The drive as its root's last part names it: "BACKUP" for "/media/ann/BACKUP/", "E:" for "E:\\".
std::string DriveName(const std::string& root);
// "BACKUP can be unplugged now.", "CARD and BACKUP can be ...": the removable targets the run finished writing
// to; empty when there are none.
std::string UnplugText(const JoinOutcome& outcome);

// The lines of a box's text, each shown on its own: the error report joins its lines with bare carriage
// returns, other texts with line feeds. A line holding other control characters (from a name worded into it)
// comes quoted.
std::vector<std::string> BoxLines(const std::string& text);

// The icon of that closing box: a warning unless the run did all it planned or was told to stop.
MessageIcon JoinEndIcon(const JoinOutcome& outcome);

} // namespace ossaline
