// The start of a box's process.
#include "boxes/BoxProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

void TieToParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the request above was made has left this
    // process to whoever reaps orphans, and no death signal will come.
    if (getppid() != parent) _exit(1);
}

bool EnterBoxProcess(int argc, char** argv) {
    if (argc <= kBoxParentArgument) return false;
    errno = 0;
    char* end = nullptr;
    const long parent = std::strtol(argv[kBoxParentArgument], &end, 10);
    if (errno != 0 || end == argv[kBoxParentArgument] || *end != '\0' || parent <= 1) return false;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(parent)) return false;
    // The program may have started with these ignored (a background job) or
    // keep them blocked for a signal thread of its own; a box is ended by
    // them like any other program.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    // A write to a display that has gone fails instead of killing the
    // process, so that the process can still say why it ends.
    signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    return true;
}
