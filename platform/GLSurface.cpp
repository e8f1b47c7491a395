// Device contexts, pixel formats, GL rendering contexts and buffer swaps on
// SDL's OpenGL windows.
//
// Implemented: one pixel format per window, the OpenGL visual SDL chose when
// the window was created (double-buffered RGBA, at least 5/6/5 colour bits
// and 16 depth bits, compatibility profile); ChoosePixelFormat returns it
// for any RGBA OpenGL request, SetPixelFormat confirms it, and a rendering
// context can be created only after that, as on the desktop this is shaped
// after. Contexts are current on the calling thread.
// Not implemented: colour-index formats, layers, overlays, drawing to
// bitmaps, sharing display lists between contexts.
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>

#include "platform/Internal.h"

DeviceContext GetDC(WindowHandle window) {
    if (!window) return nullptr;
    auto* surface = new PlatformSurface;
    surface->window = window;
    window->surfaces.push_back(surface);
    PlatformAcquire();
    return surface;
}

// The window handle is not looked at: the window may be gone already, as at
// program exit, when the view gives its device context back.
int ReleaseDC(WindowHandle /*window*/, DeviceContext dc) {
    if (!dc) return 0;
    if (PlatformWindow* w = dc->window) {
        w->surfaces.erase(std::remove(w->surfaces.begin(), w->surfaces.end(), dc),
                          w->surfaces.end());
    }
    delete dc;
    PlatformRelease();
    return 1;
}

void PlatformDetachSurfaces(PlatformWindow* window) {
    for (PlatformSurface* s : window->surfaces) s->window = nullptr;
    window->surfaces.clear();
}

int ChoosePixelFormat(DeviceContext dc, const PixelFormat* wanted) {
    if (!dc || !dc->window || !wanted || !dc->window->hasGL) return 0;
    if (!(wanted->dwFlags & kPfdSupportOpenGL) || wanted->iPixelType != kPfdTypeRgba) return 0;
    return 1;
}

bool SetPixelFormat(DeviceContext dc, int format, const PixelFormat* /*wanted*/) {
    if (!dc || !dc->window || format != 1 || !dc->window->hasGL) return false;
    dc->window->formatSet = true;
    return true;
}

namespace {

// Say on stderr what the context falls short of; silent when it is enough.
void ReportShortfalls() {
    struct Need {
        SDL_GLattr attr;
        const char* name;
        int wanted;
    };
    const Need needs[] = {{SDL_GL_RED_SIZE, "red bits", 5},
                          {SDL_GL_GREEN_SIZE, "green bits", 6},
                          {SDL_GL_BLUE_SIZE, "blue bits", 5},
                          {SDL_GL_DEPTH_SIZE, "depth bits", 16},
                          {SDL_GL_DOUBLEBUFFER, "double buffering", 1}};
    for (const Need& n : needs) {
        int got = 0;
        if (SDL_GL_GetAttribute(n.attr, &got) == 0 && got < n.wanted) {
            std::fprintf(stderr, "orvenna: OpenGL %s: asked for %d, got %d\n", n.name, n.wanted,
                         got);
        }
    }
    int profile = 0;
    if (SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile) == 0 &&
        profile == SDL_GL_CONTEXT_PROFILE_CORE) {
        std::fprintf(stderr, "orvenna: OpenGL: asked for a compatibility context, got core (%s)\n",
                     reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    }
}

}  // namespace

RenderContext CreateRenderContext(DeviceContext dc) {
    if (!dc || !dc->window || !dc->window->formatSet || !PlatformVideoRunning()) return nullptr;
    // SDL makes a new context current; creating one should not, so the
    // caller's current context is put back afterwards.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    SDL_GLContext gl = SDL_GL_CreateContext(dc->window->sdl);
    if (!gl) {
        std::fprintf(stderr, "orvenna: cannot create an OpenGL context: %s\n", SDL_GetError());
        return nullptr;
    }
    ReportShortfalls();
    SDL_GL_MakeCurrent(previousWindow, previous);
    // SDL lets go of its GL library, and with it of every way to delete a
    // context, as soon as the last OpenGL window is destroyed; a view gives its
    // context back only after that, at program exit. Holding the library once
    // more per context keeps the deletion real instead of a silent no-op that
    // leaks the context with its display lists.
    SDL_GL_LoadLibrary(nullptr);
    auto* rc = new PlatformGLContext;
    rc->gl = gl;
    PlatformAcquire();
    return rc;
}

bool MakeCurrent(DeviceContext dc, RenderContext rc) {
    if (!PlatformVideoRunning()) return false;
    if (!rc) {
        return SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr) == 0;
    }
    if (!dc || !dc->window) return false;
    return SDL_GL_MakeCurrent(dc->window->sdl, rc->gl) == 0;
}

RenderContext AdoptCurrentContext() { return new PlatformGLContext; }

bool DeleteRenderContext(RenderContext rc) {
    if (!rc) return false;
    if (!rc->gl) {  // adopted: SDL neither made it nor holds video for it
        delete rc;
        return true;
    }
    if (PlatformVideoRunning()) {
        if (SDL_GL_GetCurrentContext() == rc->gl) SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(rc->gl);
        SDL_GL_UnloadLibrary();
    }
    delete rc;
    PlatformRelease();
    return true;
}

bool SwapBuffers(DeviceContext dc) {
    if (!dc || !dc->window || !dc->window->hasGL) return false;
    SDL_GL_SwapWindow(dc->window->sdl);
    return true;
}
