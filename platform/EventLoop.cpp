// The window's events: one wait on the X connection and the signal
// descriptor, SDL's events turned into the program's, and the paint that
// comes once it is owed, due and can be seen.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "platform/Internal.h"

void WakeWindow(DesktopWindow* window) {
    if (window->wake < 0) return;
    const eventfd_t one = 1;
    // The counter only adds up: a full one still wakes the wait.
    const ssize_t written = write(window->wake, &one, sizeof one);
    (void)written;
}

void RequestPaint(DesktopWindow* window, std::uint32_t dueTick) {
    // An owed paint keeps the earlier of the two ticks, read as the counter
    // wraps: a paint is never put off by a later request.
    if (!window->paintOwed || static_cast<std::int32_t>(dueTick - window->paintDue) < 0) {
        window->paintDue = dueTick;
    }
    window->paintOwed = true;
}

namespace {

// Whether a paint would show anything. Nothing of a minimised or hidden
// window reaches the screen, nor of one wholly covered by others (SDL takes a
// window its manager unmaps, one on another desktop say, as minimised); the
// paint stays owed, and showing again asks for one besides.
bool CanBeSeen(const DesktopWindow* window) {
    const Uint32 flags = SDL_GetWindowFlags(window->sdl);
    return (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0 && !window->covered;
}

// Whether an SDL event is for the window. Input SDL could not tie to a window
// (0) goes to it, the program's only one.
bool IsFor(const DesktopWindow* window, Uint32 windowId) {
    return windowId == 0 || SDL_GetWindowID(window->sdl) == windowId;
}

// The program's event for an SDL event, if it makes one; what only changes
// the window's state (a paint owed, covered or not) is taken here.
bool Translate(DesktopWindow* window, const SDL_Event& e, Event* event) {
    switch (e.type) {
        case SDL_QUIT:
            // SDL's own quit request: as the close button.
            event->type = EventType::kClose;
            return true;
        case SDL_WINDOWEVENT:
            if (!IsFor(window, e.window.windowID)) return false;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: event->type = EventType::kClose; return true;
                // What was on the screen is gone or was never there.
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                    RequestPaint(window, TickCount());
                    return false;
                default: return false;
            }
        case SDL_SYSWMEVENT:
            if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11) {
                TakeXEvent(window, &e.syswm.msg->msg.x11.event);
            }
            return false;
        case SDL_KEYDOWN:
            if (!IsFor(window, e.key.windowID)) return false;
            if ((e.key.keysym.mod & KMOD_ALT) != 0) {
                // A system key: only Alt+F4 means something, the close request
                // (a window manager usually takes it before it gets here).
                if (e.key.keysym.scancode != SDL_SCANCODE_F4 || e.key.repeat) return false;
                event->type = EventType::kClose;
                return true;
            }
            event->type = EventType::kKeyDown;
            event->key = e.key.keysym.scancode;
            return true;
        default: return false;
    }
}

}  // namespace

Event WaitForEvent(DesktopWindow* window, int signals) {
    Display* display = window->display;
    for (;;) {
        Event event;
        if (EndSignalWaits(signals)) {
            TakeEndSignal(signals);
            event.type = EventType::kClose;
            event.signalled = true;
            return event;
        }
        // Wakes since the last look, however many, are one event.
        eventfd_t wakes = 0;
        if (window->wake >= 0 && read(window->wake, &wakes, sizeof wakes) == sizeof wakes) {
            event.type = EventType::kPaint;
            event.woken = true;
            return event;
        }
        // A paint that is due goes before input that waits: a key handled
        // after it gets a frame of its own instead of sharing one.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const bool paintWaits = window->paintOwed && CanBeSeen(window);
        const std::int64_t untilPaint =
            paintWaits ? MicrosecondsUntilTick(now, window->paintDue) : -1;
        if (untilPaint == 0) {
            window->paintOwed = false;
            event.type = EventType::kPaint;
            return event;
        }
        SDL_Event e;
        if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            if (Translate(window, e, &event)) return event;
            continue;
        }
        // Events Xlib read along with a reply (a swap waits for several) sit
        // in its queue and leave nothing on the socket to poll; so do those a
        // flush reads. What the program asked of the server goes first, then
        // what arrived meanwhile is read, and only then does the wait begin.
        if (XEventsQueued(display, QueuedAfterFlush) == 0) {
            pollfd fds[3] = {{ConnectionNumber(display), POLLIN, 0},
                             {signals, POLLIN, 0},
                             {window->wake, POLLIN, 0}};
            const timespec timeout{static_cast<time_t>(untilPaint / 1000000),
                                   static_cast<long>(untilPaint % 1000000) * 1000};
            const int ready = ppoll(fds, 3, untilPaint < 0 ? nullptr : &timeout, nullptr);
            // Timed out, interrupted or signalled: look again from the top. A
            // connection that broke is read too: Xlib then ends the program.
            if (ready <= 0 || fds[0].revents == 0) continue;
        }
        SDL_PumpEvents();
    }
}
