#pragma once

// Ending the process while copies left waiting on a drive that does not answer still hold files open.

namespace ossaline {

// Called first in main, while the process has one thread. The program goes on in a child process; this one
// only waits for it, passes on the signals it is sent and ends with the child's exit code, or with the code
// the child gives through EndProcessLeavingOpenFiles when the child's own end waits on a frozen drive.
// Returns in the child, or in this process where no child can be made. Does nothing on Windows.
void ContinueInAChildProcess();

// Ends the process at once with the code, as _exit does, without waiting on open files of a drive that
// does not answer: the kernel flushes each file it closes at exit, and on a frozen drive that flush (or a
// write the drive had taken) never returns. Its pipes, sockets and terminals are closed first, so whoever
// reads its output or shows its window sees it end. Standard streams must be flushed before. On Windows the
// exit waits as before.
[[noreturn]] void EndProcessLeavingOpenFiles(int code);

} // namespace ossaline
