// SIGINT and SIGTERM: one handler of the platform's own for the whole run.
//
// The handler only notes the signal, writes a byte to a pipe and makes the
// interrupt descriptor (an eventfd nobody reads) readable for good. The dialog's
// loop takes the note before each event, so a signal raised while a message
// is handled closes the window before anything else happens; a watcher
// thread reads the pipe and wakes whatever is waiting in the user-interface
// thread (the dialog's event wait, a GTK box, SDL's box) through the hooks
// registered for the time they wait. SDL is told to install no handlers of
// its own and GLib gets none (no g_unix_signal_add), so no library puts a
// handler back or resets one to the default behind the platform's back.
//
// A signal that the process was started with ignored stays ignored, as a
// background job of a shell script expects.
#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/Internal.h"

namespace {

// Atomics, not volatile sig_atomic_t: they are read on other threads than
// the one the handler interrupts (GTK's among them), and lock-free atomics
// are as safe in a handler.
std::atomic<int> g_signalled{0};
std::atomic<int> g_quitPending{0};  // not yet taken by the dialog's loop
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may store to it");
int g_pipe[2] = {-1, -1};
// Level-triggered, unlike the pipe the watcher drains: readable from the
// signal on, for whatever polls it (the message boxes).
int g_interruptFd = -1;

std::mutex g_hookMutex;
constexpr int kMaxHooks = 4;
SignalHook g_hooks[kMaxHooks] = {};

void OnSignal(int) {
    const int saved = errno;
    g_signalled = 1;
    g_quitPending = 1;
    const char byte = 1;
    // A full pipe already holds a wake-up the watcher has not read.
    const ssize_t written = write(g_pipe[1], &byte, 1);
    static_cast<void>(written);
    const std::uint64_t one = 1;
    const ssize_t counted = write(g_interruptFd, &one, sizeof one);
    static_cast<void>(counted);
    errno = saved;
}

void CallHooks() {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    for (SignalHook hook : g_hooks) {
        if (hook) hook();
    }
}

void Watch() {
    char buffer[64];
    for (;;) {
        const ssize_t n = read(g_pipe[0], buffer, sizeof buffer);
        if (n > 0) {
            CallHooks();
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

}  // namespace

void PlatformInstallSignalHandlers() {
    static bool s_installed = false;
    if (s_installed) return;
    s_installed = true;
    if (pipe2(g_pipe, O_CLOEXEC) != 0) return;
    g_interruptFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    fcntl(g_pipe[1], F_SETFL, fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    // The watcher lives as long as the process; it blocks in read and holds
    // nothing that the exit path would need.
    std::thread(Watch).detach();
    for (const int sig : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(sig, &action, nullptr);
    }
}

bool PlatformInterrupted() { return g_signalled != 0; }

void PlatformClearInterrupted() {
    g_signalled = 0;
    g_quitPending = 0;
    std::uint64_t count = 0;
    if (g_interruptFd >= 0) {
        const ssize_t taken = read(g_interruptFd, &count, sizeof count);
        static_cast<void>(taken);
    }
}

int PlatformInterruptFd() { return g_interruptFd; }

bool PlatformTakeQuitRequest() { return g_quitPending.exchange(0) != 0; }

void PlatformAddSignalHook(SignalHook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    for (SignalHook& slot : g_hooks) {
        if (slot == hook) return;
    }
    for (SignalHook& slot : g_hooks) {
        if (!slot) {
            slot = hook;
            return;
        }
    }
}

void PlatformRemoveSignalHook(SignalHook hook) {
    // Once this returns the hook is not running and will not run again.
    std::lock_guard<std::mutex> lock(g_hookMutex);
    for (SignalHook& slot : g_hooks) {
        if (slot == hook) slot = nullptr;
    }
}
