// Windows on SDL: what a CWnd can be asked about itself.
//
// Implemented: default processing, paint sessions, window and client
// rectangles, the minimised state, window icons, the icon metrics.
// Not implemented: controls, menus, child windows, drawing an icon into a
// minimised window (an X window manager shows the window's icon itself;
// DrawIcon only checks its arguments).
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
        const_cast<std::uint32_t*>(icon->pixels), icon->width, icon->height, 32, icon->width * 4,
        SDL_PIXELFORMAT_ARGB8888);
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
        default: return 0;
    }
}

std::intptr_t CWnd::Default() {
    switch (m_currentMessage) {
        case kWmSysCommand:
            // The system menu's Close, the title-bar button and Alt+F4 turn
            // into a close request.
            if ((m_currentWParam & kScCommandMask) == kScClose) {
                const unsigned saved = m_currentMessage;
                m_currentMessage = kWmClose;
                OnClose();
                m_currentMessage = saved;
            }
            return 0;
        case kWmPaint:
            if (m_hWnd) m_hWnd->needsPaint = false;
            return 0;
        default: return 0;
    }
}

void CWnd::DeferPaint(std::uint32_t milliseconds) {
    if (!m_hWnd) return;
    // Counted from the paint's start, not from a fresh reading: a handler
    // that read the clock just before a tick turned over must not have its
    // next frame put off by that tick.
    const std::uint32_t from = m_hWnd->painting ? m_hWnd->paintTick : GetTickCount();
    m_hWnd->paintDeferred = milliseconds > 0;
    m_hWnd->paintDueTick = from + milliseconds;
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
