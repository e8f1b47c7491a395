// Boxes.h on top of the former box code, until the boxes move here: the
// interrupt descriptor stands in for the signal watcher that code expects.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "boxes/Boxes.h"
#include "boxes/OldBoxes.h"

namespace {

int g_interruptFd = -1;
std::mutex g_hookMutex;
SignalHook g_hooks[4] = {};

// While a box is up: calls the hooks once the interrupt descriptor turns
// readable, as the signal watcher did.
class CInterruptWatch {
public:
    explicit CInterruptWatch(int fd) {
        if (fd < 0 || pipe(m_stop) != 0) return;
        m_thread = std::thread([this, fd] {
            pollfd fds[2] = {{fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            while (poll(fds, 2, -1) < 0 && errno == EINTR) {
            }
            if ((fds[0].revents & POLLIN) == 0) return;
            std::lock_guard<std::mutex> lock(g_hookMutex);
            for (SignalHook hook : g_hooks) {
                if (hook) hook();
            }
        });
    }
    ~CInterruptWatch() {
        if (!m_thread.joinable()) return;
        const char byte = 1;
        const ssize_t written = write(m_stop[1], &byte, 1);
        static_cast<void>(written);
        m_thread.join();
        close(m_stop[0]);
        close(m_stop[1]);
    }
    CInterruptWatch(const CInterruptWatch&) = delete;
    CInterruptWatch& operator=(const CInterruptWatch&) = delete;

private:
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

}  // namespace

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
    std::lock_guard<std::mutex> lock(g_hookMutex);
    for (SignalHook& slot : g_hooks) {
        if (slot == hook) slot = nullptr;
    }
}

bool PlatformInterrupted() {
    if (g_interruptFd < 0) return false;
    pollfd fd{g_interruptFd, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

unsigned long PlatformXWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

void StartBoxes() { PlatformStartGtk(); }

namespace {

// A round trip to the owner's X server. Where the server has gone, Xlib finds
// the connection broken and the platform's handler ends the program there,
// which is what kDisplayGone would lead to: this adapter never returns it.
void EndIfDisplayGone(SDL_Window* owner) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!owner || !SDL_GetWindowWMInfo(owner, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XSync(info.info.x11.display, False);
}

}  // namespace

BoxEnd ShowBox(const char* text, const char* caption, BoxIcon icon, unsigned long,
               SDL_Window* owner, int, int interruptFd) {
    g_interruptFd = interruptFd;
    unsigned type = kMbOk;
    if (icon == BoxIcon::kError) type = kMbIconError;
    if (icon == BoxIcon::kWarning) type = kMbIconWarning;
    CInterruptWatch watch(interruptFd);
    if (PlatformInterrupted()) return BoxEnd::kInterrupted;
    switch (PlatformGtkMessageBox(text, caption, type, PlatformXWindow(owner))) {
        case BoxOutcome::kAnswered: return BoxEnd::kAnswered;
        case BoxOutcome::kInterrupted: return BoxEnd::kInterrupted;
        case BoxOutcome::kUnavailable: break;
    }
    // The helper could not show it: perhaps because the display has gone,
    // which SDL's box and the line on stderr are not for.
    EndIfDisplayGone(owner);
    return ShowOldMessageBox(owner, text, caption, type) == kIdOk ? BoxEnd::kAnswered
                                                                  : BoxEnd::kInterrupted;
}

void EndBoxes() { PlatformStopGtk(); }
