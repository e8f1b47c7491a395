// Modal dialogs on SDL: the window made from a dialog template and its
// lifetime around the modal run (the run itself is in MessageLoop.cpp).
//
// Implemented: a dialog window made from its template (fixed size, at the
// template's position, hidden until OnInitDialog has run), the default
// handlers of CDialog, EndDialog.
// Dialog units are scaled from the template's nominal font to the desktop's
// font resolution (Xft.dpi); the frame offers move and close only.
// Not implemented: controls, modeless dialogs, dialog fonts other than the
// template's nominal size.
#include <cstdio>

#include "platform/Internal.h"

// ---- CDialog ---------------------------------------------------------------

CDialog::CDialog(int templateId, CWnd* parent) : m_nTemplateId(templateId), m_pParent(parent) {}

CDialog::~CDialog() = default;

bool CDialog::OnInitDialog() { return true; }
void CDialog::OnOK() { EndDialog(kIdOk); }
void CDialog::OnCancel() { EndDialog(kIdCancel); }
void CDialog::OnPaint() { CPaintDC dc(this); }
IconHandle CDialog::OnQueryDragIcon() { return nullptr; }
void CDialog::OnChar(unsigned, unsigned, unsigned) { Default(); }
void CDialog::OnKeyDown(unsigned, unsigned, unsigned) { Default(); }
void CDialog::OnClose() { EndDialog(kIdCancel); }
bool CDialog::OnMouseWheel(unsigned, short, Point) { return Default() != 0; }
void CDialog::OnSysCommand(unsigned, std::intptr_t) { Default(); }

void CDialog::EndDialog(int result) {
    m_bEnded = true;
    m_nResult = result;
}

namespace {

// What a GL view on any dialog may ask of its surface. SDL takes these when
// the window is created; SetPixelFormat later only confirms them.
void RequestGLAttributes() {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    // Nothing the pixel format does not ask for, whatever was asked before:
    // with a software rasterizer every buffer, sample or masked channel more
    // makes each frame's clears and swap dearer. A stencil beside the depth
    // buffer, for one, turns the depth clear into a read-modify-write.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    // Display lists and immediate mode need the compatibility profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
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
    // Dialog units follow the desktop's font resolution, as the boxes' text does.
    const int dpi = PlatformScreenDpi();
    const int x = ScaleForDpi(DialogUnitsToPixelsX(t->x), dpi);
    const int y = ScaleForDpi(DialogUnitsToPixelsY(t->y), dpi);
    const int w = ScaleForDpi(DialogUnitsToPixelsX(t->cx), dpi);
    const int h = ScaleForDpi(DialogUnitsToPixelsY(t->cy), dpi);
    RequestGLAttributes();
    // Hidden until OnInitDialog has run; fixed size, as a modal frame is.
    SDL_Window* sdl =
        SDL_CreateWindow(t->caption, x, y, w, h, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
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
    PlatformSetModalFrameStyle(sdl);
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

int CDialog::DoModal() { return DialogRunner::Run(*this); }
