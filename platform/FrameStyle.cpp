// The frame of a modal dialog: a caption with the window menu and a close
// button, and a border that does not resize. X window managers learn which
// controls to draw from the Motif hints; the size hints SDL sets for a window
// of fixed size do not stop every manager from offering to maximise it.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/Internal.h"

bool PlatformXOf(SDL_Window* window, Display** display, unsigned long* xwindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return true;
}

bool PlatformSetModalFrameStyle(SDL_Window* window) {
    Display* display = nullptr;
    unsigned long xwindow = 0;
    if (!PlatformXOf(window, &display, &xwindow)) return false;
    const Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    // flags, functions, decorations, input mode, status: the property's five
    // 32-bit items, handed to Xlib as longs.
    const long value[5] = {kMwmHintsFunctions | kMwmHintsDecorations, kMwmModalFrameFunctions,
                           kMwmModalFrameDecorations, 0, 0};
    XChangeProperty(display, xwindow, hints, hints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 5);
    XFlush(display);
    return true;
}

unsigned long PlatformXWindow(SDL_Window* window) {
    Display* display = nullptr;
    unsigned long xwindow = 0;
    return PlatformXOf(window, &display, &xwindow) ? xwindow : 0;
}
