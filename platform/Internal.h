// Internal to the platform layer: what its source files share. Nothing
// outside platform/ and its tests includes this.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "platform/Dpi.h"
#include "platform/Platform.h"

// Window messages the dispatcher records as the current message, so that
// CWnd::Default knows what it is asked to process. Numbered as on the
// desktop the program was designed for.
constexpr unsigned kWmPaint = 0x000F;
constexpr unsigned kWmClose = 0x0010;
constexpr unsigned kWmKeyDown = 0x0100;
constexpr unsigned kWmChar = 0x0102;
constexpr unsigned kWmCommand = 0x0111;
constexpr unsigned kWmSysCommand = 0x0112;
constexpr unsigned kWmMouseWheel = 0x020A;

// Key-down flags (the high half of the key message's parameter).
constexpr unsigned kKeyFlagExtended = 0x0100;
constexpr unsigned kKeyFlagPreviousDown = 0x4000;  // an auto-repeat

// Mouse-wheel key flags and the delta of one notch.
constexpr unsigned kMkLButton = 0x0001;
constexpr unsigned kMkRButton = 0x0002;
constexpr unsigned kMkShift = 0x0004;
constexpr unsigned kMkControl = 0x0008;
constexpr unsigned kMkMButton = 0x0010;
constexpr int kWheelDelta = 120;

// The client size of a dialog from its template, in pixels. Dialog units are
// a quarter of the font's average character width across and an eighth of
// its height down; for 8-point MS Sans Serif those base units are 6 x 13
// pixels, so 279 x 175 units make 419 x 284 pixels (rounded to nearest).
constexpr int kDialogBaseUnitX = 6;
constexpr int kDialogBaseUnitY = 13;
constexpr int DialogUnitsToPixelsX(int units) { return (units * kDialogBaseUnitX * 2 + 4) / 8; }
constexpr int DialogUnitsToPixelsY(int units) { return (units * kDialogBaseUnitY * 2 + 8) / 16; }

// What the platform keeps for each top-level window.
struct PlatformWindow {
    SDL_Window* sdl = nullptr;
    bool hasGL = false;              // created with an OpenGL visual
    bool formatSet = false;          // SetPixelFormat has run on it
    bool needsPaint = true;          // the update region is not empty
    bool covered = false;            // wholly covered by other windows, as X reports it
    bool painting = false;           // a paint handler runs
    std::uint32_t paintTick = 0;     // the tick at which the current or last paint began
    bool paintDeferred = false;      // DeferPaint holds the next paint back
    std::uint32_t paintDueTick = 0;  // until the tick counter reads this
    IconHandle bigIcon = nullptr;
    IconHandle smallIcon = nullptr;
    std::vector<PlatformSurface*> surfaces;  // device contexts handed out
};

// A device context: the window it draws on.
struct PlatformSurface {
    PlatformWindow* window = nullptr;  // null once the window is destroyed
};

struct PlatformGLContext {
    SDL_GLContext gl = nullptr;
};

// Start SDL's video subsystem once; false (with SDL's error) when there is
// no display to open.
bool PlatformStartVideo();
// SDL's video subsystem runs and the window system is there.
bool PlatformVideoRunning();
// Device contexts and rendering contexts still held count as users of SDL's
// video: the program-wide view gives them back only after the application
// run has ended, so the run's shut-down waits for them.
void PlatformAcquire();
void PlatformRelease();
// Shut SDL's video down as soon as nothing holds it any more.
void PlatformShutdownWhenIdle();

// The frame the window manager puts around a window, asked of the manager
// itself; false where it cannot tell (no manager, not X11).
bool PlatformFrameExtents(SDL_Window* window, int* top, int* left, int* bottom, int* right);

// Motif window-manager hints: which items of the property are set, and the
// functions and decorations of a modal dialog frame (move and close; border,
// title and window menu: no minimise, maximise or resize).
constexpr long kMwmHintsFunctions = 1L << 0;
constexpr long kMwmHintsDecorations = 1L << 1;
constexpr long kMwmFuncMove = 1L << 2;
constexpr long kMwmFuncClose = 1L << 5;
constexpr long kMwmDecorBorder = 1L << 1;
constexpr long kMwmDecorTitle = 1L << 3;
constexpr long kMwmDecorMenu = 1L << 4;
constexpr long kMwmModalFrameFunctions = kMwmFuncMove | kMwmFuncClose;
constexpr long kMwmModalFrameDecorations = kMwmDecorBorder | kMwmDecorTitle | kMwmDecorMenu;

// Tell the window manager that the window has a modal dialog's frame. SDL
// writes hints of its own when it creates a window, so this goes after
// SDL_CreateWindow. False where the window is not an X window.
bool PlatformSetModalFrameStyle(SDL_Window* window);

// SIGINT and SIGTERM end the program: install the platform's handler for
// both (once; a signal the process started with ignored stays ignored).
void PlatformInstallSignalHandlers();
// One of them has arrived since the start (or since PlatformClearInterrupted).
bool PlatformInterrupted();
void PlatformClearInterrupted();
// Whether a signal has come since the dialog's loop last asked; asking
// takes the request. For the user-interface thread only.
bool PlatformTakeQuitRequest();
// Called on the signal watcher's thread after each signal, never in the
// handler itself: what waits in the user-interface thread is told to stop.
// A hook must not block; removing it waits for a call in progress.
using SignalHook = void (*)();
void PlatformAddSignalHook(SignalHook hook);
void PlatformRemoveSignalHook(SignalHook hook);
// A descriptor that becomes readable once a signal has come and stays so
// (until PlatformClearInterrupted), for a wait to poll; never read it. -1
// before the handlers are installed.
int PlatformInterruptFd();

// The X window id of an SDL window; 0 where it is not an X window.
unsigned long PlatformXWindow(SDL_Window* window);
// The X display and window id of an SDL window (Xlib's Display is struct
// _XDisplay); false where it is not an X window.
bool PlatformXOf(SDL_Window* window, struct _XDisplay** display, unsigned long* xwindow);

// A dialog's window could not be created: the run ends with a failure status.
void PlatformNoteWindowFailure();

// Forget a destroyed window's surfaces so that later calls on them are safe.
void PlatformDetachSurfaces(PlatformWindow* window);

// The virtual-key code of an SDL key (0 when it has none). Letters and digits
// come from the scancode, the key's position, so Shift, Caps Lock and the
// keyboard layout do not change them.
unsigned VirtualKeyFromSdl(const SDL_Keysym& key);
// The key-down flags of an SDL key event: the extended-key bit for keys that
// sit in the extended block, the previous-state bit for auto-repeats.
unsigned KeyFlagsFromSdl(const SDL_KeyboardEvent& event);

// What an ill-formed UTF-8 sequence decodes to.
constexpr char32_t kReplacementCharacter = 0xFFFD;
// The code point that starts at `text` (which must not be at its terminating
// NUL), moving `text` past it. An ill-formed sequence (a stray continuation
// byte, an overlong form, a surrogate, a value past U+10FFFF, a sequence cut
// short) gives kReplacementCharacter and moves past its longest well-formed
// start, at least one byte, so the text after it still reads as it stands.
char32_t NextCodePoint(const char*& text);

// Milliseconds of a CLOCK_MONOTONIC reading, wrapped to 32 bits.
std::uint32_t TickCountAt(const timespec& t);
// Microseconds from the CLOCK_MONOTONIC reading `now` until the tick counter
// reads `dueTick`, the tick being read modulo 2^32 as GetTickCount is; 0 once
// it does or has passed it. A due tick more than 2^31 ms ahead counts as
// passed, so a deferral that outlived a wrap of the counter cannot freeze the
// window for weeks.
std::int64_t MicrosecondsUntilTick(const timespec& now, std::uint32_t dueTick);

// The dialog machinery's access to CDialog's private state: creating and
// destroying its window, the modal run and the delivery of its messages.
struct DialogRunner {
    static int Run(CDialog& dialog);
    static bool Create(CDialog& dialog);
    static void Destroy(CDialog& dialog);
    // Turn one SDL event into the dialog's message and call its handler.
    static void Dispatch(CDialog& dialog, const SDL_Event& event);
    // Deliver one paint, noting the tick it began at.
    static void Paint(CDialog& dialog);
    // The message and wParam that CWnd::Default reads; no default
    // processing here looks at lParam, so it is not kept.
    static void Deliver(CDialog& dialog, unsigned message, std::uintptr_t wParam) {
        dialog.m_currentMessage = message;
        dialog.m_currentWParam = wParam;
    }
    // Every way of closing (title bar, window menu, Alt+F4, SIGINT, SIGTERM)
    // arrives as the close system command, whose default processing closes.
    static void RequestClose(CDialog& dialog) {
        Deliver(dialog, kWmSysCommand, kScClose);
        dialog.OnSysCommand(kScClose, 0);
    }
};
