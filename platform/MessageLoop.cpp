// The modal message loop: SDL events turned into the dialog's messages, and
// the paint that keeps the frame loop going while nothing else waits.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Internal.h"

namespace {

// Written by the signal watcher while a dialog's loop runs: a loop that waits
// on the X connection itself sees no event SDL is handed from another thread.
int g_wakeFd = -1;
int g_runningLoops = 0;

void WakeLoop() {
    const std::uint64_t one = 1;
    const ssize_t written = write(g_wakeFd, &one, sizeof one);
    static_cast<void>(written);
}

enum class Woken { kEvent, kDue, kSignal };

// Whether a paint would show anything: nothing of a window that is wholly
// covered by others reaches the screen, so the frame loop rests until part of
// it shows again. (SDL takes a window its manager unmaps, one on another
// desktop say, as minimised.) A minimised window still takes its icon paint;
// X may report it covered as it is minimised, and again as it is restored,
// before it reports it shown.
bool CanShowPaint(const CDialog& dialog) { return !dialog.m_hWnd->covered || dialog.IsIconic(); }

// Ask X to report when the window becomes wholly covered or shows again,
// besides what SDL asks for; SDL passes the reports on as window-manager
// events. Compositing managers draw every window off the screen, so there
// the window is never reported covered and the frame loop runs as before.
void WatchVisibility(Display* display, unsigned long xwindow) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xwindow, &attributes)) return;
    XSelectInput(display, xwindow, attributes.your_event_mask | VisibilityChangeMask);
}

// A visibility report for the dialog's X window: paints stop while it is
// wholly covered, and the first that may show again comes at once.
void TakeVisibility(CDialog& dialog, const SDL_SysWMmsg& msg) {
    if (msg.subsystem != SDL_SYSWM_X11 || msg.msg.x11.event.type != VisibilityNotify) return;
    const XVisibilityEvent& visibility = msg.msg.x11.event.xvisibility;
    Display* display = nullptr;
    unsigned long xwindow = 0;
    if (!PlatformXOf(dialog.m_hWnd->sdl, &display, &xwindow) || visibility.window != xwindow) {
        return;
    }
    dialog.m_hWnd->covered = visibility.state == VisibilityFullyObscured;
    if (!dialog.m_hWnd->covered) dialog.m_hWnd->needsPaint = true;
}

// Whether an SDL event is for the dialog's window. Input that SDL could not
// tie to a window (0) goes to the modal dialog, which has the focus.
bool IsFor(const CDialog& dialog, Uint32 windowId) {
    return dialog.m_hWnd && (windowId == 0 || SDL_GetWindowID(dialog.m_hWnd->sdl) == windowId);
}

// Wait for the next event until the tick counter reads `dueTick`: true with
// the event as soon as one arrives (or with one that waits already), false
// once the tick is reached and none waits.
bool WaitEventUntilTick(std::uint32_t dueTick, SDL_Event* e) {
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::int64_t us = MicrosecondsUntilTick(now, dueTick);
        if (us <= 0) return SDL_PollEvent(e) != 0;
        if (us >= 1000) {
            // SDL waits in whole milliseconds; what it leaves over is slept
            // below, so the paint comes on its tick, not up to 1 ms after.
            if (SDL_WaitEventTimeout(e, static_cast<int>(us / 1000))) return true;
            continue;
        }
        const timespec rest{0, static_cast<long>(us) * 1000};
        nanosleep(&rest, nullptr);
    }
}

// WaitEventUntilTick on the X connection: one poll of the connection (and of
// the signal watcher's wake-up) until the tick, and one event pump when it
// wakes. SDL's own timed wait pumps twice before it sleeps, and each pump
// reads the connection; once a frame that was most of the loop's own cost.
Woken WaitOnConnection(Display* display, std::uint32_t dueTick, SDL_Event* e) {
    for (;;) {
        // What SDL holds already (queued by a handler, or read by the last
        // pump) is handed over without a pump.
        if (SDL_PeepEvents(e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            return Woken::kEvent;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::int64_t us = MicrosecondsUntilTick(now, dueTick);
        // Events that Xlib read along with a reply (the swap waits for
        // several) sit in its queue and leave nothing on the socket to poll.
        if (us > 0 && XEventsQueued(display, QueuedAlready) == 0) {
            pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {g_wakeFd, POLLIN, 0}};
            const timespec timeout{static_cast<time_t>(us / 1000000),
                                   static_cast<long>(us % 1000000) * 1000};
            const int ready = ppoll(fds, 2, &timeout, nullptr);
            if (ready < 0 && errno == EINTR) return Woken::kSignal;
            if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                const ssize_t got = read(g_wakeFd, &count, sizeof count);
                static_cast<void>(got);
                return Woken::kSignal;
            }
            // Timed out: the tick is read again, and once it has come the
            // one pump below looks for what arrived meanwhile.
            if (ready == 0) continue;
        }
        SDL_PumpEvents();
        if (SDL_PeepEvents(e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            return Woken::kEvent;
        }
        if (us <= 0) return Woken::kDue;
        // What woke the poll was nothing SDL passes on (a property change,
        // say): wait on.
    }
}

}  // namespace

void DialogRunner::Paint(CDialog& dialog) {
    PlatformWindow* window = dialog.m_hWnd;
    // Each paint answers the deferral that held it back; its handler may
    // ask for the next one.
    window->paintDeferred = false;
    window->paintTick = GetTickCount();
    window->painting = true;
    Deliver(dialog, kWmPaint, 0);
    dialog.OnPaint();
    // The window lives until the modal run ends, whatever the handler did.
    window->painting = false;
    // X shows nothing of a minimised window: its one paint (the icon branch)
    // is all it gets until it is restored, so the loop then waits, not spins.
    if (dialog.IsIconic()) window->needsPaint = false;
}

void DialogRunner::Dispatch(CDialog& dialog, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            // A quit request of SDL's own (signals come through the platform's
            // handler): close the window as its close button would.
            RequestClose(dialog);
            break;
        case SDL_WINDOWEVENT:
            if (!IsFor(dialog, e.window.windowID)) break;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: RequestClose(dialog); break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SIZE_CHANGED: dialog.m_hWnd->needsPaint = true; break;
                default: break;
            }
            break;
        case SDL_SYSWMEVENT:
            if (e.syswm.msg) TakeVisibility(dialog, *e.syswm.msg);
            break;
        case SDL_KEYDOWN: {
            if (!IsFor(dialog, e.key.windowID)) break;
            const unsigned vk = VirtualKeyFromSdl(e.key.keysym);
            const unsigned flags = KeyFlagsFromSdl(e.key);
            if (e.key.keysym.mod & KMOD_ALT) {
                // A system key: only Alt+F4 means something, a close request
                // (a window manager usually takes it before it gets here).
                if (vk == kVkF4 && !e.key.repeat) {
                    RequestClose(dialog);
                }
                break;
            }
            // The dialog manager takes Enter and Escape for OK and Cancel.
            if (vk == kVkReturn) {
                Deliver(dialog, kWmCommand, kIdOk);
                dialog.OnOK();
                break;
            }
            if (vk == kVkEscape) {
                Deliver(dialog, kWmCommand, kIdCancel);
                dialog.OnCancel();
                break;
            }
            if (vk == 0) break;
            Deliver(dialog, kWmKeyDown, vk);
            dialog.OnKeyDown(vk, 1, flags);
            break;
        }
        case SDL_TEXTINPUT: {
            if (!IsFor(dialog, e.text.windowID)) break;
            // One character message per code point of the UTF-8 text.
            for (const char* p = e.text.text; *p != '\0';) {
                const unsigned ch = NextCodePoint(p);
                Deliver(dialog, kWmChar, ch);
                dialog.OnChar(ch, 1, 0);
            }
            break;
        }
        case SDL_MOUSEWHEEL: {
            if (!IsFor(dialog, e.wheel.windowID)) break;
            int steps = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
            if (steps == 0) break;
            int mx = 0, my = 0;
            const Uint32 buttons = SDL_GetGlobalMouseState(&mx, &my);
            const SDL_Keymod mod = SDL_GetModState();
            unsigned keys = 0;
            if (buttons & SDL_BUTTON_LMASK) keys |= kMkLButton;
            if (buttons & SDL_BUTTON_RMASK) keys |= kMkRButton;
            if (buttons & SDL_BUTTON_MMASK) keys |= kMkMButton;
            if (mod & KMOD_SHIFT) keys |= kMkShift;
            if (mod & KMOD_CTRL) keys |= kMkControl;
            const short delta = static_cast<short>(steps * kWheelDelta);
            Deliver(dialog, kWmMouseWheel,
                    (static_cast<unsigned>(static_cast<unsigned short>(delta)) << 16) | keys);
            dialog.OnMouseWheel(keys, delta, Point{mx, my});
            break;
        }
        default: break;
    }
}

int DialogRunner::Run(CDialog& dialog) {
    dialog.m_bEnded = false;
    dialog.m_nResult = 0;
    if (!Create(dialog)) {
        PlatformNoteWindowFailure();
        return -1;
    }
    dialog.OnInitDialog();
    // The X display SDL reads the window's events from; null where it is not
    // an X window.
    Display* display = nullptr;
    unsigned long xwindow = 0;
    if (!PlatformXOf(dialog.m_hWnd->sdl, &display, &xwindow)) display = nullptr;
    const Uint8 windowManagerEvents = SDL_EventState(SDL_SYSWMEVENT, SDL_QUERY);
    if (display && !dialog.m_bEnded) {
        // Before the window shows, so that its first report is not missed.
        WatchVisibility(display, xwindow);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    if (!dialog.m_bEnded) {
        SDL_ShowWindow(dialog.m_hWnd->sdl);
        SDL_RaiseWindow(dialog.m_hWnd->sdl);
        dialog.m_hWnd->needsPaint = true;
    }
    // The message loop: every waiting event first; when none waits, a paint
    // if the window needs one (the frame loop, since the frame branch of a
    // paint handler never validates), its handler has not put it off and
    // something of it would show; otherwise sleep until the next event, or
    // until the deferred paint.
    if (display && g_wakeFd < 0) g_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (display && g_wakeFd >= 0 && g_runningLoops++ == 0) PlatformAddSignalHook(WakeLoop);
    SDL_Event e;
    while (!dialog.m_bEnded) {
        PlatformWindow* window = dialog.m_hWnd;
        const bool paintWaits = window->needsPaint && CanShowPaint(dialog);
        if (PlatformTakeQuitRequest()) {
            RequestClose(dialog);  // SIGINT or SIGTERM
        } else if (paintWaits && window->paintDeferred) {
            // The wait hands over an event that waits already, so it needs
            // no poll of its own first: each poll reads the X connection,
            // and this branch runs once a frame.
            if (display && g_wakeFd >= 0) {
                switch (WaitOnConnection(display, window->paintDueTick, &e)) {
                    case Woken::kEvent: Dispatch(dialog, e); break;
                    case Woken::kDue: Paint(dialog); break;
                    case Woken::kSignal: break;  // the loop's next turn takes it
                }
            } else if (WaitEventUntilTick(window->paintDueTick, &e)) {
                Dispatch(dialog, e);
            } else {
                Paint(dialog);
            }
        } else if (SDL_PollEvent(&e)) {
            Dispatch(dialog, e);
        } else if (!paintWaits) {
            if (SDL_WaitEvent(&e)) Dispatch(dialog, e);
        } else {
            Paint(dialog);
        }
    }
    if (display && g_wakeFd >= 0 && --g_runningLoops == 0) PlatformRemoveSignalHook(WakeLoop);
    SDL_EventState(SDL_SYSWMEVENT, windowManagerEvents);
    Destroy(dialog);
    return dialog.m_nResult;
}
