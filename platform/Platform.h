// Platform: the Linux desktop the program runs on, in its own terms: the X
// display (through SDL2's X11 driver), one window on it, the window's events,
// an OpenGL context on the window, SIGINT and SIGTERM, and the tick counter.
// The program's logic calls these and nothing of SDL's or Xlib's but the
// types named here; only this folder and the message boxes talk to X.
//
// Implemented:
//   [X] SIGINT and SIGTERM read from a descriptor (signalfd), blocked from
//       the start of main on, so that every thread leaves them to it; a
//       signal the process was started with ignored stays ignored
//   [X] the X display named by DISPLAY, with one line on stderr naming it
//       when it cannot be opened, and why where that is known; one line and
//       status 1 at once when the X server goes away
//   [X] one window: fixed client size, caption, icon, a frame that offers
//       move and close only (Motif hints), hidden until shown, its outer size
//       with the frame asked of the window manager before it shows
//   [X] its events: keys as SDL scancodes, the close request (title bar,
//       window menu, Alt+F4, SIGINT, SIGTERM), and paints: asked for by the
//       program, or due after the window was exposed, restored, uncovered or
//       rescaled; none while it is minimised or wholly covered, and with
//       nothing due the wait has no timeout
//   [X] an OpenGL compatibility context on the window (double-buffered RGB,
//       at least 5/6/5 colour bits and 16 depth bits, nothing else) and its
//       buffer swap
//   [X] the millisecond tick counter since boot
// Not implemented: more windows, resizing, the mouse, typed text, a display
// other than X11 (Wayland desktops run X programs through Xwayland).
#pragma once

#include <SDL_scancode.h>

#include <cstdint>

#include "platform/Signals.h"

struct SDL_Window;

// ---- Tick counter -----------------------------------------------------------

// Milliseconds since the system started, unsigned 32-bit, wrapping at 2^32
// (about 49.7 days). Not SDL's ticks, which start with SDL: a seed taken from
// them would repeat from run to run.
std::uint32_t TickCount();

// ---- SIGINT and SIGTERM: platform/Signals.h ---------------------------------

// ---- The desktop --------------------------------------------------------------

// Open the X display named by DISPLAY. False, with one line on stderr, when it
// cannot: DISPLAY unset, or which display did not answer and, where that is
// known, why (no server listening, or the X server's reason for refusing).
bool OpenDesktop();
// The line the program ends with when its X server goes away; then status 1.
[[noreturn]] void EndForLostDisplay();

// ---- The window ---------------------------------------------------------------

struct DesktopWindow;  // one window on the X display

// A window of clientWidth x clientHeight pixels that cannot be resized, with
// `caption` (UTF-8) and a visual for OpenGL, hidden until ShowWindow. Null,
// with one line on stderr, when it cannot be made.
DesktopWindow* OpenWindow(const char* caption, int clientWidth, int clientHeight);
// Change the window's caption (UTF-8).
void SetWindowCaption(DesktopWindow* window, const char* caption);
// Destroy the window; its GL context, if any, can no longer present.
void CloseWindow(DesktopWindow* window);
// The picture the desktop shows for the window: width x height pixels,
// 0xAARRGGBB, rows top down.
void SetWindowIcon(DesktopWindow* window, int width, int height, const std::uint32_t* argb);
// Map the window and raise it.
void ShowWindow(DesktopWindow* window);

struct WindowSize {
    int width = 0;
    int height = 0;
};
// The client area.
WindowSize ClientSize(const DesktopWindow* window);
// The whole window, the frame the window manager puts round it included, also
// before it is shown (the frame asked ahead); the client size where no manager
// frames it.
WindowSize OuterSize(const DesktopWindow* window);

// What a message box needs to name its owner.
unsigned long XWindowOf(const DesktopWindow* window);

// ---- Events -------------------------------------------------------------------

enum class EventType {
    kPaint,    // the window wants its picture drawn
    kKeyDown,  // a key went down (each auto-repeat too)
    kClose,    // close button, window menu, Alt+F4, SIGINT or SIGTERM
};

struct Event {
    EventType type = EventType::kPaint;
    // kKeyDown: the key's place on the keyboard, whatever Shift, Caps Lock
    // and the layout make of it.
    SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
    bool signalled = false;  // kClose: SIGINT or SIGTERM
    // kPaint: not a paint the window owes but WakeWindow's call, which asks
    // for nothing to be drawn by itself.
    bool woken = false;
};

// The window's next event. A signal on `signals` comes first (read as it is
// reported); then a paint, once one is owed and due and some of the window can
// be seen; then input in the order it came. With nothing to report the call
// waits on the X connection and the signal descriptor: until the owed paint's
// tick where one is owed, else without a timeout.
Event WaitForEvent(DesktopWindow* window, int signals);
// A paint is owed from the tick `dueTick` on (the tick counter, wrapping; a
// due tick more than 2^31 ms ahead counts as passed). An earlier owed paint
// keeps its tick.
void RequestPaint(DesktopWindow* window, std::uint32_t dueTick);
// From any thread: the window's next wait returns a kPaint with `woken` set
// (several wakes before it, one event). Safe until CloseWindow.
void WakeWindow(DesktopWindow* window);

// ---- OpenGL -----------------------------------------------------------------------

struct GLContext;  // an OpenGL rendering context

// A context on the window, made current on the calling thread; null, with one
// line on stderr, when there is none to be had. What the context falls short
// of (colour or depth bits, double buffering) is said on stderr.
GLContext* CreateGLContext(DesktopWindow* window);
// A handle for a context its caller made and made current, on no window (an
// off-screen context, as tests use): deleting it leaves the context alone, and
// presenting through it does nothing.
GLContext* AdoptCurrentGLContext();
// Make no context current and delete it; null is fine.
void DeleteGLContext(GLContext* context);
// Swap the buffers of the context's window; false when it has none any more.
bool PresentFrame(GLContext* context);
