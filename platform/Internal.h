// What the platform's own sources share: the window's record, the X side of
// a window, and the tick arithmetic of the event loop's timed wait. Nothing
// outside platform/ and its tests includes this.
#pragma once

#include <ctime>
#include <string>

#include "platform/Platform.h"

struct _XDisplay;  // Xlib's Display

// What the platform keeps for the window.
struct DesktopWindow {
    SDL_Window* sdl = nullptr;
    _XDisplay* display = nullptr;  // SDL's connection, which the window's events come on
    unsigned long xid = 0;
    bool hasGL = false;            // made with an OpenGL visual
    bool covered = false;          // wholly covered by other windows, as X reports it
    bool paintOwed = false;        // a paint is asked for and not yet delivered
    std::uint32_t paintDue = 0;    // from this tick on
    GLContext* context = nullptr;  // the context on it, if any
    int wake = -1;                 // eventfd that WakeWindow writes from any thread
};

// SDL's video runs (OpenDesktop); the window and each GL context hold it, and
// it shuts down as the last of them goes.
bool VideoRunning();
void AcquireVideo();
void ReleaseVideo();
// The window is going: the context on it can no longer present.
void DetachGLContext(GLContext* context);

// Milliseconds of a CLOCK_MONOTONIC reading, wrapped to 32 bits.
std::uint32_t TickCountAt(const timespec& t);
// Microseconds from the CLOCK_MONOTONIC reading `now` until the tick counter
// reads `dueTick`, read modulo 2^32 as TickCount is; 0 once it does or has
// passed it. A due tick more than 2^31 ms ahead counts as passed, so a paint
// asked for across a wrap of the counter cannot freeze the window for weeks.
std::int64_t MicrosecondsUntilTick(const timespec& now, std::uint32_t dueTick);

// ---- X11 extras (X11.cpp) ---------------------------------------------------------

// Open a connection of Xlib's own to the display DISPLAY names, hand the
// desktop's font resolution it read to PlatformTakeScreenDpi, and close it.
// False when the display does not answer, with `reason` saying why where
// anything is known: the X server's own words when it refused the connection,
// "no server is listening" when nothing took it, the system's words when the
// connection was not allowed or not reached; empty otherwise (a name that is
// not a display's, a screen the server does not have).
// Call it while no other thread writes to stderr: the server's words, which
// Xlib's transport writes to stderr itself, are caught there for the while.
bool ProbeDisplay(std::string& reason);

// The frame that offers move and close only: the Motif hints' flags
// (functions and decorations given), functions (move, close) and decorations
// (border, title, window menu: no minimise, maximise or resize).
constexpr long kMotifHintsGiven = (1L << 0) | (1L << 1);
constexpr long kMotifMoveAndClose = (1L << 2) | (1L << 5);
constexpr long kMotifBorderTitleMenu = (1L << 1) | (1L << 3) | (1L << 4);

// Ask the window manager for that frame. SDL writes hints of its own as it
// makes a window, so this goes after SDL_CreateWindow.
void SetFixedFrame(const DesktopWindow* window);
// The window's caption as UTF-8 text, whatever the program's locale: SDL
// converts it through the C library's locale, and in the "C" locale the
// program runs in, a caption beyond ASCII would reach the window manager
// garbled (WM_NAME) or not at all (_NET_WM_NAME).
void SetUtf8Caption(const DesktopWindow* window, const char* caption);
// The frame the window manager puts, or will put, round the window: asked
// with _NET_REQUEST_FRAME_EXTENTS before it is shown. False where no manager
// says.
bool FrameExtents(const DesktopWindow* window, int* left, int* right, int* top, int* bottom);
// Have X report when the window becomes wholly covered or shows again.
void WatchVisibility(const DesktopWindow* window);
// Take an X event SDL passed on (SDL_SYSWMEVENT): whether the window is now
// wholly covered, or seen again, in which case it is owed a paint.
void TakeXEvent(DesktopWindow* window, const void* xevent);
// Let protocol errors pass (a GL driver falling back to a context the server
// refuses must not end the program), and end the program with one line when
// the connection to the X server breaks.
void HandleXErrors();
