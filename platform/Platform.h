// Platform layer: the window-system services the program is written against,
// shaped like the desktop services it was designed for and built on SDL2 and
// Mesa. Application code includes only this header (and Loader.h); nothing
// else of ours calls SDL.
//
// Implemented:
//   - the application run (CWinApp::InitInstance called once; the program ends
//     when it returns) and Enable3dControls (nothing to do here);
//   - modal dialogs from a template (CDialog::DoModal / EndDialog), with a
//     message table of virtual handlers: paint (delivered whenever no other
//     event waits and the window is not minimised, or, when the handler
//     deferred it, once its time has come), key-down with Windows
//     virtual-key codes, typed characters, close, mouse wheel, system command,
//     Enter -> OnOK and Escape -> OnCancel;
//   - message boxes with one OK button and an error or warning icon (GTK,
//     SDL's box where GTK cannot start, a line on stderr where neither can),
//     closed by SIGINT and SIGTERM;
//   - SIGINT and SIGTERM close the dialog as its close button does;
//   - dialog sizes that follow the desktop's font resolution (Xft.dpi), and a
//     modal dialog's frame (Motif hints: move and close only);
//   - window rectangle, client rectangle, minimised state, window icons;
//   - the millisecond tick counter since system start;
//   - device context, pixel format, GL rendering context and buffer swap.
// Not implemented: menus, controls, child windows, timers, anything a
// dialog without controls does not use.
#pragma once

#include <cstdint>

// The program's dialog templates and icons, and their lookups.
#include "res/Resource.h"

// ---- Handles -------------------------------------------------------------

struct PlatformWindow;     // a top-level window
struct PlatformSurface;    // the drawing surface of a window (device context)
struct PlatformGLContext;  // an OpenGL rendering context

using WindowHandle = PlatformWindow*;
using DeviceContext = PlatformSurface*;
using RenderContext = PlatformGLContext*;
using IconHandle = const IconImage*;

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

// ---- Messages and codes --------------------------------------------------

constexpr unsigned kWmSetIcon = 0x0080;
constexpr unsigned kWmIconEraseBkgnd = 0x0027;
constexpr std::uintptr_t kIconSmall = 0;
constexpr std::uintptr_t kIconBig = 1;

constexpr unsigned kScClose = 0xF060;  // system command: close the window
// The low four bits of a system command's wParam are the system's own.
constexpr std::uintptr_t kScCommandMask = 0xFFF0;

constexpr int kSmCxIcon = 11;  // system metric: icon width
constexpr int kSmCyIcon = 12;  // system metric: icon height

// Message box styles.
constexpr unsigned kMbOk = 0x00000000;
constexpr unsigned kMbIconError = 0x00000010;
constexpr unsigned kMbIconWarning = 0x00000030;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// Virtual-key codes: letters are their upper-case ASCII codes whatever the
// state of Shift and Caps Lock; digits their ASCII codes.
constexpr unsigned kVkBack = 0x08;
constexpr unsigned kVkTab = 0x09;
constexpr unsigned kVkReturn = 0x0D;
constexpr unsigned kVkShift = 0x10;
constexpr unsigned kVkControl = 0x11;
constexpr unsigned kVkMenu = 0x12;  // Alt
constexpr unsigned kVkCapital = 0x14;
constexpr unsigned kVkEscape = 0x1B;
constexpr unsigned kVkSpace = 0x20;
constexpr unsigned kVkLeft = 0x25;
constexpr unsigned kVkUp = 0x26;
constexpr unsigned kVkRight = 0x27;
constexpr unsigned kVkDown = 0x28;
constexpr unsigned kVkF4 = 0x73;

// ---- Tick counter ----------------------------------------------------------

// Milliseconds since the system started, unsigned 32-bit, wrapping at 2^32.
std::uint32_t GetTickCount();

// ---- System metrics and drawing ---------------------------------------------

// The size of a system element: the icon's width and height (32); 0 for any other.
int GetSystemMetrics(int index);
// Draw an icon at (x, y) in a device context; on X only the arguments are
// checked, as the window manager draws a minimised window's icon itself.
bool DrawIcon(DeviceContext dc, int x, int y, IconHandle icon);

// The picture of icon group `id` at the standard large size (kSmCxIcon), or
// the group's first picture when it has none of that size; null for no group.
IconHandle LoadAppIcon(int id);

// ---- Windows -------------------------------------------------------------------

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Modal message box owned by this window; returns kIdOk once dismissed,
    // 0 when SIGINT or SIGTERM closed it or had come before it (no box then).
    int MessageBox(const char* text, const char* caption, unsigned type);

    // The whole window's rectangle in screen coordinates, frame and caption included.
    bool GetWindowRect(Rect* rect) const;
    // The client area: left and top are 0.
    bool GetClientRect(Rect* rect) const;
    // Whether the window is minimised.
    bool IsIconic() const;

    // Handles kWmSetIcon (lParam an IconHandle) and kWmIconEraseBkgnd.
    std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    // Default processing of the message being handled.
    std::intptr_t Default();

    // The next paint is wanted only `milliseconds` after the paint being
    // handled began (after now, outside a paint). Until then the message
    // loop waits for other messages, dispatching each as it arrives, instead
    // of delivering paints that a handler drawing on a clock would turn away.
    // 0 asks for the next paint as soon as nothing else waits.
    void DeferPaint(std::uint32_t milliseconds);

    // The close message, which the default processing of the close system
    // command sends. A plain window belongs to no modal run here, so there
    // is nothing for it to end.
    virtual void OnClose() {}

    WindowHandle m_hWnd = nullptr;

protected:
    friend class CDialog;
    friend struct DialogRunner;
    unsigned m_currentMessage = 0;
    std::uintptr_t m_currentWParam = 0;
};

// Paint session on a window: begins painting when constructed and ends it,
// validating the window, when destroyed.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    DeviceContext m_hDC = nullptr;

private:
    CWnd* m_pWindow;
};

// A modal dialog made from a template. The message table is the set of
// virtual handlers below; a handler not overridden gets default processing.
class CDialog : public CWnd {
public:
    explicit CDialog(int templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Create the window from the template, call OnInitDialog before it
    // shows, dispatch its messages until EndDialog, destroy it and return
    // the end result (-1 when the window cannot be created).
    int DoModal();
    // End the modal run with `result`; the loop stops once the current
    // handler has returned.
    void EndDialog(int result);

    virtual bool OnInitDialog();
    virtual void OnOK();      // default: EndDialog(kIdOk)
    virtual void OnCancel();  // default: EndDialog(kIdCancel)

    // Message handlers.
    virtual void OnPaint();
    virtual IconHandle OnQueryDragIcon();
    virtual void OnChar(unsigned ch, unsigned repeat, unsigned flags);
    virtual void OnKeyDown(unsigned key, unsigned repeat, unsigned flags);
    void OnClose() override;  // default: EndDialog(kIdCancel)
    virtual bool OnMouseWheel(unsigned flags, short delta, Point point);
    virtual void OnSysCommand(unsigned id, std::intptr_t param);  // default: kScClose -> OnClose

protected:
    int m_nTemplateId;
    CWnd* m_pParent;

private:
    friend struct DialogRunner;
    bool m_bEnded = false;
    int m_nResult = 0;
};

// The application object. The platform's entry point calls InitInstance once
// on the one registered application and ends the program when it returns.
class CWinApp {
public:
    explicit CWinApp(const char* name = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual bool InitInstance();
    // Nothing to do on this platform; returns true.
    bool Enable3dControls();

    CWnd* m_pMainWnd = nullptr;
};

// The one application object, set by CWinApp's constructor.
CWinApp* AfxGetApp();

// Entry point helper: runs the registered application's InitInstance and
// returns the process exit status (0, or non-zero when the window system
// could not start).
int RunApplication();

// ---- OpenGL surfaces and contexts --------------------------------------------

// What a view asks of a window's drawing surface: the classic 40-byte pixel
// format record. Fields not set are zero.
struct PixelFormat {
    std::uint16_t nSize;
    std::uint16_t nVersion;
    std::uint32_t dwFlags;
    std::uint8_t iPixelType;
    std::uint8_t cColorBits;
    std::uint8_t cRedBits;
    std::uint8_t cRedShift;
    std::uint8_t cGreenBits;
    std::uint8_t cGreenShift;
    std::uint8_t cBlueBits;
    std::uint8_t cBlueShift;
    std::uint8_t cAlphaBits;
    std::uint8_t cAlphaShift;
    std::uint8_t cAccumBits;
    std::uint8_t cAccumRedBits;
    std::uint8_t cAccumGreenBits;
    std::uint8_t cAccumBlueBits;
    std::uint8_t cAccumAlphaBits;
    std::uint8_t cDepthBits;
    std::uint8_t cStencilBits;
    std::uint8_t cAuxBuffers;
    std::uint8_t iLayerType;
    std::uint8_t bReserved;
    std::uint32_t dwLayerMask;
    std::uint32_t dwVisibleMask;
    std::uint32_t dwDamageMask;
};
static_assert(sizeof(PixelFormat) == 40, "the pixel format record is 40 bytes");

constexpr std::uint32_t kPfdDoubleBuffer = 0x00000001;
constexpr std::uint32_t kPfdDrawToWindow = 0x00000004;
constexpr std::uint32_t kPfdSupportOpenGL = 0x00000020;
constexpr std::uint8_t kPfdTypeRgba = 0;
constexpr std::uint8_t kPfdMainPlane = 0;

// A device context for drawing on `window`, held until ReleaseDC gives it back.
DeviceContext GetDC(WindowHandle window);
int ReleaseDC(WindowHandle window, DeviceContext dc);
// Returns a format number (1 or more), or 0 when none fits.
int ChoosePixelFormat(DeviceContext dc, const PixelFormat* wanted);
bool SetPixelFormat(DeviceContext dc, int format, const PixelFormat* wanted);
RenderContext CreateRenderContext(DeviceContext dc);
// A handle for an OpenGL context made and made current by the caller, not on
// a window (an off-screen context): a view holding it draws into that context.
// Deleting the handle leaves the context to its maker; MakeCurrent cannot
// switch to it.
RenderContext AdoptCurrentContext();
// Make rc current on dc; a null rc makes no context current.
bool MakeCurrent(DeviceContext dc, RenderContext rc);
bool DeleteRenderContext(RenderContext rc);
bool SwapBuffers(DeviceContext dc);
