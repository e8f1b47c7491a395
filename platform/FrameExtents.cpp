// The frame a window manager will put around a window that is not shown yet.
//
// SDL learns a window's frame only once the window manager has framed the
// mapped window; a dialog reads its window rectangle in OnInitDialog, before
// it shows. The manager is asked ahead with _NET_REQUEST_FRAME_EXTENTS, which
// EWMH managers (openbox, xfwm4, mutter, kwin) answer by setting
// _NET_FRAME_EXTENTS on the unmapped window.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include "platform/Internal.h"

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

bool PlatformFrameExtents(SDL_Window* window, int* top, int* left, int* bottom, int* right) {
    Display* display = nullptr;
    unsigned long xwindow = 0;
    if (!PlatformXOf(window, &display, &xwindow)) return false;
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    unsigned long v[4] = {};  // left, right, top, bottom
    if (!ReadCardinals(display, xwindow, extents, 4, v)) {
        const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
        if (!ManagerSupports(display, request)) return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = xwindow;
        event.xclient.message_type = request;
        event.xclient.format = 32;
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display);
        // The manager answers within a round trip or two, and its answer sets
        // a property of the window, which SDL has asked X to report: wake on
        // whatever the server sends next (at most 1 ms apart) rather than
        // sleep a fixed time, and give up after 0.25 s.
        const Uint64 deadline = SDL_GetTicks64() + 250;
        bool got = ReadCardinals(display, xwindow, extents, 4, v);
        while (!got && SDL_GetTicks64() < deadline) {
            pollfd server{ConnectionNumber(display), POLLIN, 0};
            poll(&server, 1, 1);
            got = ReadCardinals(display, xwindow, extents, 4, v);
        }
        if (!got) return false;
    }
    *left = static_cast<int>(v[0]);
    *right = static_cast<int>(v[1]);
    *top = static_cast<int>(v[2]);
    *bottom = static_cast<int>(v[3]);
    return true;
}
