// The X11 extras SDL leaves out: a first connection that says why a display
// does not answer, the fixed frame's Motif hints, the frame extents asked
// ahead of showing, the reports of a wholly covered window, and what happens
// on X errors.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Dpi.h"
#include "platform/Internal.h"

namespace {

// What the X server said as it refused a connection: lines of text, with
// blank lines and spaces around them, joined into one line.
std::string OneLine(const std::string& text) {
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::size_t first = text.find_first_not_of(" \t\r", start);
        if (first < end) {
            const std::size_t last = text.find_last_not_of(" \t\r", end - 1);
            if (!line.empty()) line += "; ";
            line += text.substr(first, last - first + 1);
        }
        start = end + 1;
    }
    return line;
}

}  // namespace

bool ProbeDisplay(std::string& reason) {
    reason.clear();
    // The server's reason for refusing a connection reaches the client only
    // as text that libxcb writes to descriptor 2. While the connection opens,
    // descriptor 2 is a pipe that keeps it, and stderr waits aside; a reason
    // longer than the pipe holds is cut short rather than waited on. With no
    // stderr open there is nothing to keep aside, nor anywhere to say it.
    int caught[2] = {-1, -1};
    int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (saved >= 0 && pipe2(caught, O_CLOEXEC | O_NONBLOCK) == 0) {
        if (dup2(caught[1], STDERR_FILENO) < 0) {
            close(caught[0]);
            caught[0] = -1;
        }
        close(caught[1]);
    }
    if (caught[0] < 0 && saved >= 0) {
        close(saved);
        saved = -1;
    }
    errno = 0;
    Display* display = XOpenDisplay(nullptr);
    const int error = errno;
    std::string said;
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    if (caught[0] >= 0) {
        char buffer[512];
        ssize_t n;
        while ((n = read(caught[0], buffer, sizeof buffer)) > 0) {
            said.append(buffer, static_cast<std::size_t>(n));
        }
        close(caught[0]);
    }
    if (display) {
        // Whatever was written while the connection opened is not the
        // probe's to keep.
        if (!said.empty()) {
            const ssize_t written = write(STDERR_FILENO, said.data(), said.size());
            static_cast<void>(written);
        }
        PlatformTakeScreenDpi(XResourceManagerString(display));
        XCloseDisplay(display);
        return true;
    }
    const std::string words = OneLine(said);
    if (!words.empty()) {
        reason = "the X server refused it: " + words;
    } else if (error == ECONNREFUSED || error == ENOENT) {
        reason = "no server is listening";
    } else if (error == EACCES || error == EPERM || error == ETIMEDOUT || error == EHOSTUNREACH ||
               error == ENETUNREACH) {
        // Only what a failed connect says: other values are left over from
        // calls that went well on the way (a read that would have blocked).
        reason = std::strerror(error);
    }
    return false;
}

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

void SetUtf8Caption(const DesktopWindow* window, const char* caption) {
    const Atom utf8 = XInternAtom(window->display, "UTF8_STRING", False);
    const auto* text = reinterpret_cast<const unsigned char*>(caption);
    const int length = static_cast<int>(std::strlen(caption));
    for (const Atom name : {XInternAtom(window->display, "_NET_WM_NAME", False), XA_WM_NAME}) {
        XChangeProperty(window->display, window->xid, name, utf8, 8, PropModeReplace, text, length);
    }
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
