// OpenGL contexts on the window, through SDL.
//
// The window's visual was chosen as it was made (Window.cpp); a context takes
// that visual. Contexts are current on the calling thread.
#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>

#include "platform/Internal.h"

struct GLContext {
    SDL_GLContext gl = nullptr;       // null for an adopted context
    DesktopWindow* window = nullptr;  // null once the window is gone
};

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

GLContext* CreateGLContext(DesktopWindow* window) {
    // A window made without a GL visual has said so already.
    if (!window || !window->hasGL || window->context || !VideoRunning()) return nullptr;
    SDL_GLContext gl = SDL_GL_CreateContext(window->sdl);
    if (!gl) {
        std::fprintf(stderr, "orvenna: cannot create an OpenGL context: %s\n", SDL_GetError());
        return nullptr;
    }
    ReportShortfalls();
    // SDL lets go of its GL library, and with it of every way to delete a
    // context, as soon as the last OpenGL window is destroyed; the view gives
    // its context back only after that, at exit. Holding the library once
    // more per context keeps the deletion real instead of a silent no-op that
    // leaks the context with its display list.
    SDL_GL_LoadLibrary(nullptr);
    auto* context = new GLContext;
    context->gl = gl;
    context->window = window;
    window->context = context;
    AcquireVideo();
    return context;
}

GLContext* AdoptCurrentGLContext() { return new GLContext; }

void DetachGLContext(GLContext* context) {
    if (context->window) context->window->context = nullptr;
    context->window = nullptr;
}

void DeleteGLContext(GLContext* context) {
    if (!context) return;
    if (!context->gl) {  // adopted: its maker deletes it
        delete context;
        return;
    }
    DetachGLContext(context);
    if (SDL_GL_GetCurrentContext() == context->gl) SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(context->gl);
    SDL_GL_UnloadLibrary();
    delete context;
    ReleaseVideo();
}

bool PresentFrame(GLContext* context) {
    if (!context || !context->window) return false;
    SDL_GL_SwapWindow(context->window->sdl);
    return true;
}
