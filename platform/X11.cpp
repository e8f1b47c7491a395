// The X11 extras SDL leaves out: the fixed frame's Motif hints, the frame
// extents asked ahead of showing, the reports of a wholly covered window, and
// what happens on X errors.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "platform/Internal.h"

void SetFixedFrame(const DesktopWindow* window) {
    // X window managers learn which controls to draw from the Motif hints; the
    // size hints SDL sets for a fixed size do not stop every one of them from
    // offering to maximise the window.
    const Atom hints = XInternAtom(window->display, "_MOTIF_WM_HINTS", False);
    // flags, functions, decorations, input mode, status: the property's five
    // 32-bit items, handed to Xlib as longs.
    const long value[5] = {kMotifHintsGiven, kMotifMoveAndClose, kMotifBorderTitleMenu, 0, 0};
    XChangeProperty(window->display, window->xid, hints, hints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 5);
    XFlush(window->display);
}

namespace {

// Read `count` 32-bit CARDINAL values of a window property into `out`; false
// unless all `count` of them are there.
bool ReadCardinals(Display* display, Window window, Atom property, long count, unsigned long* out) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, count, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) != Success) {
        return false;
    }
    const bool ok =
        data && type == XA_CARDINAL && format == 32 && items == static_cast<unsigned long>(count);
    if (ok) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        for (long i = 0; i < count; ++i) out[i] = values[i];
    }
    if (data) XFree(data);
    return ok;
}

// Whether a running window manager says it answers the request.
bool ManagerSupports(Display* display, Atom request) {
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    if (supported == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
                           &type, &format, &items, &after, &data) != Success) {
        return false;
    }
    bool found = false;
    if (data && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < items && !found; ++i) found = atoms[i] == request;
    }
    if (data) XFree(data);
    return found;
}

}  // namespace

bool FrameExtents(const DesktopWindow* window, int* left, int* right, int* top, int* bottom) {
    Display* display = window->display;
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    unsigned long v[4] = {};  // left, right, top, bottom
    if (!ReadCardinals(display, window->xid, extents, 4, v)) {
        // EWMH managers (openbox, xfwm4, mutter, kwin) answer the request by
        // setting _NET_FRAME_EXTENTS on the window that is not mapped yet.
        const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
        if (!ManagerSupports(display, request)) return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window->xid;
        event.xclient.message_type = request;
        event.xclient.format = 32;
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display);
        // The answer sets a property of the window, which SDL has asked X to
        // report: wake on whatever the server sends next (at most 1 ms apart)
        // rather than sleep a fixed time, and give up after 0.25 s.
        const std::uint32_t giveUp = TickCount() + 250;
        bool got = ReadCardinals(display, window->xid, extents, 4, v);
        while (!got && static_cast<std::int32_t>(TickCount() - giveUp) < 0) {
            pollfd server{ConnectionNumber(display), POLLIN, 0};
            poll(&server, 1, 1);
            got = ReadCardinals(display, window->xid, extents, 4, v);
        }
        if (!got) return false;
    }
    *left = static_cast<int>(v[0]);
    *right = static_cast<int>(v[1]);
    *top = static_cast<int>(v[2]);
    *bottom = static_cast<int>(v[3]);
    return true;
}

void WatchVisibility(const DesktopWindow* window) {
    // Besides what SDL asks for; SDL passes the reports on as window-manager
    // events. A compositing manager draws every window off the screen, so
    // there the window is never reported covered and paints go on as before.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(window->display, window->xid, &attributes)) return;
    XSelectInput(window->display, window->xid, attributes.your_event_mask | VisibilityChangeMask);
}

void TakeXEvent(DesktopWindow* window, const void* xevent) {
    const auto* event = static_cast<const XEvent*>(xevent);
    if (event->type != VisibilityNotify || event->xvisibility.window != window->xid) return;
    window->covered = event->xvisibility.state == VisibilityFullyObscured;
    // No frame was drawn while it was covered: its picture is owed.
    if (!window->covered) RequestPaint(window, TickCount());
}

namespace {

// SDL catches the errors of the requests it expects to fail, but not all of
// them: with no usable GL driver, GLX falls back to an indirect context that
// the X server refuses, and the refusal arrives after SDL has put its own
// handler back. The call that depended on the request reports its own failure.
int LetErrorPass(Display*, XErrorEvent*) { return 0; }

// Xlib ends the process once this returns; nothing here may wait on X.
int LoseDisplay(Display*) { EndForLostDisplay(); }

}  // namespace

void HandleXErrors() {
    XSetErrorHandler(LetErrorPass);
    XSetIOErrorHandler(LoseDisplay);
}

void EndForLostDisplay() {
    static const char kLine[] = "orvenna: the display went away\n";
    // From whichever thread found the connection broken: no stdio lock, no
    // exit handlers that might talk to the X server once more.
    const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    static_cast<void>(written);
    _exit(1);
}
