#include "platform/process_end.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ossaline {

namespace {

pid_t child = 0;
int toWaitingParent = -1; // in the child: where its exit code goes when its own end would wait

void PassOn(int number) {
    ::kill(child, number);
}

// The open descriptors that are no file of a drive: pipes, sockets (the display's connection), event
// descriptors, terminals and other devices. Told apart by the link's text alone, which asks no drive.
std::vector<int> DescriptorsOfNoDrive() {
    std::vector<int> found;
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) {
        return found;
    }
    const int own = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own) {
            continue;
        }
        char target[256];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::string text(target, length > 0 ? static_cast<std::size_t>(length) : 0);
        if (text.empty() || text[0] != '/' || text.rfind("/dev/", 0) == 0) {
            found.push_back(static_cast<int>(fd));
        }
    }
    ::closedir(listing);
    return found;
}

} // namespace

void ContinueInAChildProcess() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    const pid_t parent = ::getpid();
    child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    if (child == 0) {
        ::close(ends[0]);
        toWaitingParent = ends[1];
        // Killed with its parent (kill -9), as the one process was before.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(1);
        }
        return;
    }
    ::close(ends[1]);
    // Ctrl+C reaches both processes; a signal sent to this one alone (kill, a closed terminal) is passed on.
    struct sigaction action {};
    action.sa_handler = PassOn;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        ::sigaction(number, &action, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);
    unsigned char code = 0;
    ssize_t got;
    do {
        got = ::read(ends[0], &code, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1) {
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        // Ended by a signal: this process ends the same way, as the program did before.
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
        ::_exit(128 + WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

void EndProcessLeavingOpenFiles(int code) {
    // Whoever waits on this process's output or its window sees it end now.
    for (const int fd : DescriptorsOfNoDrive()) {
        if (fd != toWaitingParent) {
            ::close(fd);
        }
    }
    // A keeper process shares the table of open files, so this process's end does not close them; it ends
    // with this process and closes them then, waiting alone, unseen, until the drive answers or is gone.
    const pid_t parent = ::getpid();
    const long keeper = ::syscall(SYS_clone, CLONE_FILES | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (keeper == 0) {
        ::prctl(PR_SET_NAME, "ossaline-wait");
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() == parent) {
            for (;;) {
                ::pause();
            }
        }
        ::_exit(0);
    }
    if (toWaitingParent >= 0) {
        const auto byte = static_cast<unsigned char>(code);
        [[maybe_unused]] const ssize_t written = ::write(toWaitingParent, &byte, 1);
    }
    ::_exit(code);
}

} // namespace ossaline
