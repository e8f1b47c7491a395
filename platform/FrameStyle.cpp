// The frame of a modal dialog: a caption with the window menu and a close
// button, and a border that does not resize. X window managers learn which
// controls to draw from the Motif hints; the size hints SDL sets for a window
// of fixed size do not stop every manager from offering to maximise it.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/Internal.h"

bool PlatformSetModalFrameStyle(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    const Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    // flags, functions, decorations, input mode, status: the property's five
    // 32-bit items, handed to Xlib as longs.
    const long value[5] = {kMwmHintsFunctions | kMwmHintsDecorations, kMwmModalFrameFunctions,
                           kMwmModalFrameDecorations, 0, 0};
    XChangeProperty(display, info.info.x11.window, hints, hints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 5);
    XFlush(display);
    return true;
}

unsigned long PlatformXWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return info.info.x11.window;
}
