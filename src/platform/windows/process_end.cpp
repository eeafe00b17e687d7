/*
 * Windows keeps one process; ending calls _Exit, skipping atexit handlers.
 */
#include "platform/process_end.h"

#include <cstdlib>

namespace ossaline {

void ContinueInAChildProcess() {}

void EndProcessLeavingOpenFiles(int code) {
    std::_Exit(code);
}

} // namespace ossaline
