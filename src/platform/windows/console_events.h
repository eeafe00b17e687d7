#pragma once

// ossaline-cli in a Windows console: the events that would end the process mid-copy, and the console's code page.

#include <atomic>

namespace ossaline::windows {

// While it lives, Ctrl+C, Ctrl+Break, closing the console, logoff and shutdown set stop, so the running copy
// ends cleanly (no temporary left behind, the exit code says it was cancelled). The system ends the process as
// soon as the handler of the last three returns: the handler waits until this is destroyed (the run has
// stopped), within the few seconds the system allows. Output is written in UTF-8; the console's code page is
// put back as it was.
class ConsoleSession {
public:
    explicit ConsoleSession(std::atomic<bool>& stop);
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // From then on the events above set stop instead of ending the process.
    void catchStops();
    // What the handler does with one console event (a CTRL_..._EVENT); true: handled.
    static bool stopFor(unsigned long event);

private:
    unsigned int outputCodePage_;
};

} // namespace ossaline::windows
