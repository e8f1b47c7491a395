// Windows and modal dialogs on SDL.
//
// Implemented: a dialog window made from its template (fixed size, at the
// template's position, hidden until OnInitDialog has run), the modal run and
// its message dispatch to the virtual handlers of CDialog, default
// processing, paint sessions, window and client rectangles, the minimised
// state, window icons, the icon metrics.
// Not implemented: controls, menus, child windows, timers, modeless
// dialogs, drawing an icon into a minimised window (an X window manager
// shows the window's icon itself; DrawIcon only checks its arguments).
#include <cstdio>

#include "platform/Internal.h"

// ---- CWnd ------------------------------------------------------------------

bool CWnd::GetWindowRect(Rect* rect) const {
    if (!m_hWnd || !rect) return false;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(m_hWnd->sdl, &x, &y);
    SDL_GetWindowSize(m_hWnd->sdl, &w, &h);
    // The frame the window manager draws; zero where there is none. SDL
    // knows it once the window is shown; before that the manager is asked.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(m_hWnd->sdl, &top, &left, &bottom, &right) != 0 ||
        (top | left | bottom | right) == 0) {
        top = left = bottom = right = 0;
        if (!PlatformFrameExtents(m_hWnd->sdl, &top, &left, &bottom, &right)) {
            top = left = bottom = right = 0;
        }
    }
    if ((SDL_GetWindowFlags(m_hWnd->sdl) & SDL_WINDOW_HIDDEN) != 0) {
        // Not placed yet: the frame will go at the requested position.
        x += left;
        y += top;
    }
    rect->left = x - left;
    rect->top = y - top;
    rect->right = x + w + right;
    rect->bottom = y + h + bottom;
    return true;
}

bool CWnd::GetClientRect(Rect* rect) const {
    if (!m_hWnd || !rect) return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(m_hWnd->sdl, &w, &h);
    *rect = Rect{0, 0, w, h};
    return true;
}

bool CWnd::IsIconic() const {
    return m_hWnd && (SDL_GetWindowFlags(m_hWnd->sdl) & SDL_WINDOW_MINIMIZED) != 0;
}

namespace {

// Give the window manager the icon: the big picture where there is one,
// since X keeps one icon per window and scales it for the task bar.
void ApplyWindowIcon(PlatformWindow* window) {
    IconHandle icon = window->bigIcon ? window->bigIcon : window->smallIcon;
    if (!icon) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(icon->pixels), icon->width, icon->height, 32,
        icon->width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        std::fprintf(stderr, "orvenna: cannot make the window icon: %s\n", SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(window->sdl, surface);
    SDL_FreeSurface(surface);
}

}  // namespace

std::intptr_t CWnd::SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (!m_hWnd) return 0;
    switch (message) {
        case kWmSetIcon: {
            IconHandle& slot = wParam == kIconBig ? m_hWnd->bigIcon : m_hWnd->smallIcon;
            IconHandle previous = slot;
            slot = reinterpret_cast<IconHandle>(lParam);
            ApplyWindowIcon(m_hWnd);
            return reinterpret_cast<std::intptr_t>(previous);
        }
        case kWmIconEraseBkgnd:
            // A minimised X window has no client area to erase.
            return 1;
        default:
            return 0;
    }
}

std::intptr_t CWnd::Default() {
    switch (m_currentMessage) {
        case kWmSysCommand:
            // The system menu's Close, the title-bar button and Alt+F4 turn
            // into a close request.
            if ((m_currentWParam & 0xFFF0u) == kScClose) {
                if (auto* dialog = dynamic_cast<CDialog*>(this)) {
                    const unsigned saved = m_currentMessage;
                    m_currentMessage = kWmClose;
                    dialog->OnClose();
                    m_currentMessage = saved;
                }
            }
            return 0;
        case kWmPaint:
            if (m_hWnd) m_hWnd->needsPaint = false;
            return 0;
        default:
            return 0;
    }
}

// ---- CPaintDC --------------------------------------------------------------

CPaintDC::CPaintDC(CWnd* window) : m_pWindow(window) {
    m_hDC = window ? GetDC(window->m_hWnd) : nullptr;
}

CPaintDC::~CPaintDC() {
    if (!m_pWindow) return;
    if (m_hDC) ReleaseDC(m_pWindow->m_hWnd, m_hDC);
    // Ending the paint validates the window: no paint until it is exposed,
    // restored or minimised again.
    if (m_pWindow->m_hWnd) m_pWindow->m_hWnd->needsPaint = false;
}

// ---- Icons and metrics -----------------------------------------------------

int GetSystemMetrics(int index) {
    switch (index) {
        case kSmCxIcon:
        case kSmCyIcon: return 32;
        default: return 0;
    }
}

bool DrawIcon(DeviceContext dc, int /*x*/, int /*y*/, IconHandle icon) {
    return dc != nullptr && icon != nullptr;
}

IconHandle LoadAppIcon(int id) {
    const IconGroup* group = FindIconGroup(id);
    if (!group || group->count < 1) return nullptr;
    const int size = GetSystemMetrics(kSmCxIcon);
    for (int i = 0; i < group->count; ++i) {
        if (group->images[i].width == size && group->images[i].height == size) {
            return &group->images[i];
        }
    }
    return &group->images[0];
}

// ---- CDialog ---------------------------------------------------------------

CDialog::CDialog(int templateId, CWnd* parent) : m_nTemplateId(templateId), m_pParent(parent) {}

CDialog::~CDialog() = default;

bool CDialog::OnInitDialog() { return true; }
void CDialog::OnOK() { EndDialog(kIdOk); }
void CDialog::OnCancel() { EndDialog(2); }
void CDialog::OnPaint() { CPaintDC dc(this); }
IconHandle CDialog::OnQueryDragIcon() { return nullptr; }
void CDialog::OnChar(unsigned, unsigned, unsigned) { Default(); }
void CDialog::OnKeyDown(unsigned, unsigned, unsigned) { Default(); }
void CDialog::OnClose() { EndDialog(2); }
bool CDialog::OnMouseWheel(unsigned, short, Point) { return Default() != 0; }
void CDialog::OnSysCommand(unsigned, std::intptr_t) { Default(); }

void CDialog::EndDialog(int result) {
    m_bEnded = true;
    m_nResult = result;
}

struct DialogRunner {
    static int Run(CDialog& dialog);
    static bool Create(CDialog& dialog);
    static void Destroy(CDialog& dialog);
    static void Dispatch(CDialog& dialog, const SDL_Event& event);
    static void Paint(CDialog& dialog);
    static void Deliver(CDialog& dialog, unsigned message, std::uintptr_t wParam,
                        std::intptr_t lParam) {
        dialog.m_currentMessage = message;
        dialog.m_currentWParam = wParam;
        dialog.m_currentLParam = lParam;
    }
    // Every way of closing (title bar, window menu, Alt+F4, SIGINT, SIGTERM)
    // arrives as the close system command, whose default processing closes.
    static void RequestClose(CDialog& dialog) {
        Deliver(dialog, kWmSysCommand, kScClose, 0);
        dialog.OnSysCommand(kScClose, 0);
    }
};

namespace {

// What a GL view on any dialog may ask of its surface. SDL takes these when
// the window is created; SetPixelFormat later only confirms them.
void RequestGLAttributes() {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    // Display lists and immediate mode need the compatibility profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

// Whether an SDL event is for the dialog's window. Input that SDL could not
// tie to a window (0) goes to the modal dialog, which has the focus.
bool IsFor(const CDialog& dialog, Uint32 windowId) {
    return dialog.m_hWnd && (windowId == 0 || SDL_GetWindowID(dialog.m_hWnd->sdl) == windowId);
}

}  // namespace

bool DialogRunner::Create(CDialog& dialog) {
    const DialogTemplate* t = FindDialogTemplate(dialog.m_nTemplateId);
    if (!t) {
        std::fprintf(stderr, "orvenna: no dialog template %d\n", dialog.m_nTemplateId);
        return false;
    }
    if (!PlatformStartVideo()) {
        std::fprintf(stderr, "orvenna: cannot open a window (no display?): %s\n", SDL_GetError());
        return false;
    }
    const int x = DialogUnitsToPixelsX(t->x), y = DialogUnitsToPixelsY(t->y);
    const int w = DialogUnitsToPixelsX(t->cx), h = DialogUnitsToPixelsY(t->cy);
    RequestGLAttributes();
    // Hidden until OnInitDialog has run; fixed size, as a modal frame is.
    SDL_Window* sdl = SDL_CreateWindow(t->caption, x, y, w, h,
                                       SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    bool hasGL = sdl != nullptr;
    if (!sdl) {
        // Without a GL visual the window (and its message boxes) still work;
        // a view on it then gets no rendering context.
        std::fprintf(stderr, "orvenna: no OpenGL window (%s); opening a plain one\n",
                     SDL_GetError());
        sdl = SDL_CreateWindow(t->caption, x, y, w, h, SDL_WINDOW_HIDDEN);
    }
    if (!sdl) {
        std::fprintf(stderr, "orvenna: cannot create the window: %s\n", SDL_GetError());
        return false;
    }
    auto* window = new PlatformWindow;
    window->sdl = sdl;
    window->hasGL = hasGL;
    dialog.m_hWnd = window;
    return true;
}

void DialogRunner::Destroy(CDialog& dialog) {
    PlatformWindow* window = dialog.m_hWnd;
    if (!window) return;
    PlatformDetachSurfaces(window);
    SDL_DestroyWindow(window->sdl);
    delete window;
    dialog.m_hWnd = nullptr;
}

void DialogRunner::Paint(CDialog& dialog) {
    Deliver(dialog, kWmPaint, 0, 0);
    dialog.OnPaint();
    // X shows nothing of a minimised window: its one paint (the icon branch)
    // is all it gets until it is restored, so the loop then waits, not spins.
    if (dialog.m_hWnd && dialog.IsIconic()) dialog.m_hWnd->needsPaint = false;
}

void DialogRunner::Dispatch(CDialog& dialog, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            // SIGINT or SIGTERM: close the window as its close button would.
            RequestClose(dialog);
            break;
        case SDL_WINDOWEVENT:
            if (!IsFor(dialog, e.window.windowID)) break;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    RequestClose(dialog);
                    break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    dialog.m_hWnd->needsPaint = true;
                    break;
                default: break;
            }
            break;
        case SDL_KEYDOWN: {
            if (!IsFor(dialog, e.key.windowID)) break;
            const unsigned vk = VirtualKeyFromSdl(e.key.keysym);
            const unsigned flags = KeyFlagsFromSdl(e.key);
            if (e.key.keysym.mod & KMOD_ALT) {
                // A system key: only Alt+F4 means something, a close request
                // (a window manager usually takes it before it gets here).
                if (vk == kVkF4 && !e.key.repeat) {
                    RequestClose(dialog);
                }
                break;
            }
            // The dialog manager takes Enter and Escape for OK and Cancel.
            if (vk == kVkReturn) {
                Deliver(dialog, kWmCommand, kIdOk, 0);
                dialog.OnOK();
                break;
            }
            if (vk == kVkEscape) {
                Deliver(dialog, kWmCommand, 2, 0);
                dialog.OnCancel();
                break;
            }
            if (vk == 0) break;
            Deliver(dialog, kWmKeyDown, vk, static_cast<std::intptr_t>((flags << 16) | 1u));
            dialog.OnKeyDown(vk, 1, flags);
            break;
        }
        case SDL_TEXTINPUT: {
            if (!IsFor(dialog, e.text.windowID)) break;
            // One character message per code point of the UTF-8 text.
            const auto* p = reinterpret_cast<const unsigned char*>(e.text.text);
            while (*p) {
                unsigned ch = *p;
                int extra = ch >= 0xF0 ? 3 : ch >= 0xE0 ? 2 : ch >= 0xC0 ? 1 : 0;
                ch &= extra == 3 ? 0x07u : extra == 2 ? 0x0Fu : extra == 1 ? 0x1Fu : 0x7Fu;
                ++p;
                for (; extra > 0 && (*p & 0xC0u) == 0x80u; --extra, ++p) ch = (ch << 6) | (*p & 0x3Fu);
                Deliver(dialog, kWmChar, ch, 1);
                dialog.OnChar(ch, 1, 0);
            }
            break;
        }
        case SDL_MOUSEWHEEL: {
            if (!IsFor(dialog, e.wheel.windowID)) break;
            int steps = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
            if (steps == 0) break;
            int mx = 0, my = 0;
            const Uint32 buttons = SDL_GetGlobalMouseState(&mx, &my);
            const SDL_Keymod mod = SDL_GetModState();
            unsigned keys = 0;
            if (buttons & SDL_BUTTON_LMASK) keys |= kMkLButton;
            if (buttons & SDL_BUTTON_RMASK) keys |= kMkRButton;
            if (buttons & SDL_BUTTON_MMASK) keys |= kMkMButton;
            if (mod & KMOD_SHIFT) keys |= kMkShift;
            if (mod & KMOD_CTRL) keys |= kMkControl;
            const short delta = static_cast<short>(steps * kWheelDelta);
            Deliver(dialog, kWmMouseWheel, (static_cast<unsigned>(static_cast<unsigned short>(delta)) << 16) | keys,
                    static_cast<std::intptr_t>((static_cast<unsigned>(my) << 16) | (static_cast<unsigned>(mx) & 0xFFFFu)));
            dialog.OnMouseWheel(keys, delta, Point{mx, my});
            break;
        }
        default: break;
    }
}

int DialogRunner::Run(CDialog& dialog) {
    dialog.m_bEnded = false;
    dialog.m_nResult = 0;
    if (!Create(dialog)) {
        PlatformNoteWindowFailure();
        return -1;
    }
    dialog.OnInitDialog();
    if (!dialog.m_bEnded) {
        SDL_ShowWindow(dialog.m_hWnd->sdl);
        SDL_RaiseWindow(dialog.m_hWnd->sdl);
        dialog.m_hWnd->needsPaint = true;
    }
    // The message loop: every waiting event first; when none waits, a paint
    // if the window needs one (the frame loop, since the frame branch of a
    // paint handler never validates); otherwise sleep until the next event.
    SDL_Event e;
    while (!dialog.m_bEnded) {
        if (SDL_PollEvent(&e)) {
            Dispatch(dialog, e);
        } else if (dialog.m_hWnd->needsPaint) {
            Paint(dialog);
        } else if (SDL_WaitEvent(&e)) {
            Dispatch(dialog, e);
        }
    }
    Destroy(dialog);
    return dialog.m_nResult;
}

int CDialog::DoModal() { return DialogRunner::Run(*this); }
