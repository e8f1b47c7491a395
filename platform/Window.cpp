// The X display and the window, through SDL's X11 driver.
//
// SDL's video runs from OpenDesktop until both the window and every GL context
// made on it are gone: the program-wide view gives its context back only at
// exit, after the window has closed.
#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "platform/Internal.h"

namespace {

bool g_videoRunning = false;
int g_holders = 0;  // the window and the GL contexts on it

}  // namespace

bool VideoRunning() { return g_videoRunning; }

void AcquireVideo() { ++g_holders; }

void ReleaseVideo() {
    if (--g_holders > 0 || !g_videoRunning) return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    g_videoRunning = false;
}

bool OpenDesktop() {
    if (g_videoRunning) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "orvenna: cannot open a window: DISPLAY is not set\n");
        return false;
    }
    // SDL's own attempt would give no reason beyond "x11 not available", and
    // would let the X server's words on a refusal through to stderr as they
    // come, without saying whose they are. A connection of the platform's own
    // first: it tells whether and why not, and gives the font resolution.
    std::string reason;
    if (!ProbeDisplay(reason)) {
        if (reason.empty()) {
            std::fprintf(stderr, "orvenna: cannot open the display %s\n", display);
        } else {
            std::fprintf(stderr, "orvenna: cannot open the display %s (%s)\n", display,
                         reason.c_str());
        }
        return false;
    }
    // X11 only: the frame, the frame extents, the visibility reports and the
    // wait on the connection are X's. Wayland desktops run the program under
    // Xwayland, and no other driver of SDL's shows a window to anyone.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    // Close requests come per window, and signals through the signalfd.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetMainReady();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "orvenna: cannot open the display %s (%s)\n", display, SDL_GetError());
        SDL_Quit();  // what SDL started on the way (its D-Bus connection) goes too
        return false;
    }
    // After SDL's start, whose own handlers ours replace.
    HandleXErrors();
    g_videoRunning = true;
    return true;
}

namespace {

// The surface the program's view asks for. SDL takes these as it makes the
// window, whose visual they choose.
void RequestGLSurface() {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    // Nothing else, whatever was asked before: with a software rasterizer
    // every buffer, sample or masked channel more makes each frame's clears
    // and swap dearer. A stencil beside the depth buffer, for one, turns the
    // depth clear into a read-modify-write.
    for (const SDL_GLattr none :
         {SDL_GL_ALPHA_SIZE, SDL_GL_STENCIL_SIZE, SDL_GL_ACCUM_RED_SIZE, SDL_GL_ACCUM_GREEN_SIZE,
          SDL_GL_ACCUM_BLUE_SIZE, SDL_GL_ACCUM_ALPHA_SIZE, SDL_GL_MULTISAMPLEBUFFERS,
          SDL_GL_MULTISAMPLESAMPLES}) {
        SDL_GL_SetAttribute(none, 0);
    }
    // Display lists and immediate mode need the compatibility profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

}  // namespace

DesktopWindow* OpenWindow(const char* caption, int clientWidth, int clientHeight) {
    if (!g_videoRunning) return nullptr;
    RequestGLSurface();
    const Uint32 hidden = SDL_WINDOW_HIDDEN;
    SDL_Window* sdl =
        SDL_CreateWindow(caption, 0, 0, clientWidth, clientHeight, hidden | SDL_WINDOW_OPENGL);
    if (!sdl) {
        // Without a GL visual the window (and its boxes) still work; the view
        // then gets no context and draws nothing.
        std::fprintf(stderr, "orvenna: no OpenGL window (%s); opening a plain one\n",
                     SDL_GetError());
        sdl = SDL_CreateWindow(caption, 0, 0, clientWidth, clientHeight, hidden);
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) {
        std::fprintf(stderr, "orvenna: cannot create the window: %s\n", SDL_GetError());
        if (sdl) SDL_DestroyWindow(sdl);
        return nullptr;
    }
    auto* window = new DesktopWindow;
    window->sdl = sdl;
    window->hasGL = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) != 0;
    window->display = info.info.x11.display;
    window->xid = info.info.x11.window;
    window->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    SetFixedFrame(window);
    // Before the window shows, so that its first report is not missed.
    WatchVisibility(window);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // Typed text means nothing to the program.
    SDL_StopTextInput();
    AcquireVideo();
    return window;
}

void CloseWindow(DesktopWindow* window) {
    if (!window) return;
    if (window->context) DetachGLContext(window->context);
    SDL_DestroyWindow(window->sdl);
    if (window->wake >= 0) close(window->wake);
    delete window;
    ReleaseVideo();
}

void SetWindowCaption(DesktopWindow* window, const char* caption) {
    // Not SDL_SetWindowTitle: it converts through the locale (see
    // SetUtf8Caption), and where that conversion is partial it leaks the
    // converted text.
    SetUtf8Caption(window, caption);
}

void SetWindowIcon(DesktopWindow* window, int width, int height, const std::uint32_t* argb) {
    // X keeps one icon per window and scales it for the task bar.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(argb), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        std::fprintf(stderr, "orvenna: cannot make the window icon: %s\n", SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(window->sdl, surface);
    SDL_FreeSurface(surface);
}

void ShowWindow(DesktopWindow* window) {
    SDL_ShowWindow(window->sdl);
    SDL_RaiseWindow(window->sdl);
}

WindowSize ClientSize(const DesktopWindow* window) {
    WindowSize size;
    SDL_GetWindowSize(window->sdl, &size.width, &size.height);
    return size;
}

WindowSize OuterSize(const DesktopWindow* window) {
    WindowSize size = ClientSize(window);
    // SDL knows the frame once the manager has framed the shown window; before
    // that the manager is asked.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) != 0 ||
        (top | left | bottom | right) == 0) {
        if (!FrameExtents(window, &left, &right, &top, &bottom)) top = left = bottom = right = 0;
    }
    size.width += left + right;
    size.height += top + bottom;
    return size;
}

unsigned long XWindowOf(const DesktopWindow* window) { return window ? window->xid : 0; }
