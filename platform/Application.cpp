// Application run and the lifetime of SDL's video subsystem.
//
// Implemented: the one application object, its InitInstance run once by
// RunApplication, Enable3dControls (nothing to do here), and the start and
// shut-down of SDL's video and of the boxes' helper around the run.
// Not implemented: a message loop of the application's own (InitInstance
// returning true ends the program all the same), idle processing, help.
#include <X11/Xlib.h>

#include <cstdio>

#include "boxes/Boxes.h"
#include "platform/Internal.h"

namespace {

CWinApp* g_app = nullptr;
bool g_videoRunning = false;
bool g_shutdownPending = false;
int g_holders = 0;
bool g_windowFailed = false;

// Xlib's default handler ends the process on any X protocol error. SDL catches
// the errors of the requests it expects to fail, but not all of them: with no
// usable GL driver, GLX falls back to an indirect context that the X server
// refuses, and the refusal arrives after SDL has put its own handler back. A
// missing GL context must leave the program running without a scene, so
// protocol errors are let pass; the call that depended on the request reports
// its own failure (creating the context says why on stderr).
int LetXErrorPass(Display*, XErrorEvent*) { return 0; }

// An event of no meaning that ends the dialog loop's wait after a signal;
// the loop then takes the signal's close request (see Signals.cpp).
Uint32 g_wakeEvent = 0;
void PostWake() {
    SDL_Event wake{};
    wake.type = g_wakeEvent;
    SDL_PushEvent(&wake);
}

}  // namespace

CWinApp::CWinApp(const char* /*name*/) { g_app = this; }

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

bool CWinApp::InitInstance() { return false; }

// The three-dimensional dialog look is what every X window manager draws anyway.
bool CWinApp::Enable3dControls() { return true; }

CWinApp* AfxGetApp() { return g_app; }

bool PlatformStartVideo() {
    if (g_videoRunning) return true;
    // Close requests come per window, and signals through the platform's
    // own handler (see Signals.cpp), not SDL's.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    PlatformInstallSignalHandlers();
    // With no display SDL goes on to the console (KMS) and then to drivers
    // that show nothing at all; a window nobody can see is no window. Only an
    // explicit SDL_VIDEODRIVER choice is taken as it stands.
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool chosen = asked && *asked;
    const char* x11 = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    if (!chosen && !(x11 && *x11) && !(wayland && *wayland)) {
        SDL_SetError("DISPLAY is not set");
        return false;
    }
    XSetErrorHandler(LetXErrorPass);
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && !chosen &&
        (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        SDL_SetError("no display to show windows on (DISPLAY is not set?)");
        return false;
    }
    g_videoRunning = true;
    g_shutdownPending = false;
    if (g_wakeEvent == 0) g_wakeEvent = SDL_RegisterEvents(1);
    if (g_wakeEvent != static_cast<Uint32>(-1)) PlatformAddSignalHook(PostWake);
    return true;
}

bool PlatformVideoRunning() { return g_videoRunning; }

void PlatformAcquire() { ++g_holders; }

void PlatformRelease() {
    if (g_holders > 0) --g_holders;
    if (g_shutdownPending && g_holders == 0) PlatformShutdownWhenIdle();
}

void PlatformShutdownWhenIdle() {
    if (!g_videoRunning) return;
    if (g_holders > 0) {
        g_shutdownPending = true;
        return;
    }
    PlatformRemoveSignalHook(PostWake);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    g_videoRunning = false;
    g_shutdownPending = false;
}

void PlatformNoteWindowFailure() { g_windowFailed = true; }

int RunApplication() {
    SDL_SetMainReady();
    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fprintf(stderr, "orvenna: no application object to run\n");
        return 1;
    }
    PlatformInstallSignalHandlers();
    // The boxes' helper starts first, so that GTK's start runs beside SDL's
    // start and the main window's creation rather than at the first box,
    // which would otherwise wait for it. Only where GTK has an X display to
    // open: elsewhere SDL's boxes stand in.
    //
    // GTK opens its display in the helper at once, while SDL opens its own
    // here. In one process the two must not overlap: XOpenDisplay holds
    // Xlib's process-wide lock while it waits for the server, and GDK opens
    // its display with the server grabbed and then needs that lock, which
    // hangs the program and the whole X server. The helper is another
    // process with an Xlib of its own, so its grab and its lock are not ours.
    const char* x11 = SDL_getenv("DISPLAY");
    if (x11 && *x11) {
        StartBoxes();
        PlatformReadScreenDpiAhead();
    }
    if (!PlatformStartVideo()) {
        std::fprintf(stderr, "orvenna: cannot open a window (no display?): %s\n", SDL_GetError());
        EndBoxes();
        return 1;
    }
    app->InitInstance();
    EndBoxes();
    PlatformShutdownWhenIdle();
    return g_windowFailed ? 1 : 0;
}
