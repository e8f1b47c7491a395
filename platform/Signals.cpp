// SIGINT and SIGTERM as a descriptor to poll beside the X connection.
//
// No handler runs: the two signals are blocked from the start of main, so
// every thread started afterwards (SDL's, Mesa's, the synthesis's, Xlib's
// resource reader) inherits the mask and none of them is interrupted; they
// wait, pending, until the event loop or a message box reads the signalfd.
// Children get an empty mask of their own (the boxes' helper sets it).
//
// A signal the process was started with ignored stays ignored, as a
// background job of a shell script expects: Linux keeps a blocked signal
// pending even when it is ignored, so an ignored one is neither blocked nor
// read.
#include "platform/Signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

int BlockEndSignals() {
    sigset_t taken;
    sigemptyset(&taken);
    for (const int sig : {SIGINT, SIGTERM}) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&taken, sig);
    }
    const int fd = signalfd(-1, &taken, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) return -1;
    sigprocmask(SIG_BLOCK, &taken, nullptr);
    return fd;
}

bool EndSignalWaits(int signals) {
    if (signals < 0) return false;
    pollfd fd{signals, POLLIN, 0};
    while (poll(&fd, 1, 0) < 0 && errno == EINTR) {
    }
    return (fd.revents & POLLIN) != 0;
}

int TakeEndSignal(int signals) {
    int last = 0;
    signalfd_siginfo info;
    while (signals >= 0 && read(signals, &info, sizeof info) == sizeof info) {
        last = static_cast<int>(info.ssi_signo);
    }
    return last;
}
