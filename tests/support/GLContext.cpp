// Off-screen GL context for tests: Mesa's surfaceless EGL platform with a pbuffer.
#include "tests/support/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#ifndef EGL_PLATFORM_SURFACELESS_MESA
// A fallback for EGL headers that do not define the token; a header's own definition wins.
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

// Each handle goes into its member as soon as it exists, so when a later step fails the destructor
// still releases the earlier ones. m_ok turns true only after the last step; until then m_error
// names the step that stopped.
TestGLContext::TestGLContext(int width, int height) : m_width(width), m_height(height) {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        m_error = "eglGetPlatformDisplayEXT is missing";
        return;
    }
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // A display that fails to initialise is not stored, which makes the destructor return at once.
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        m_error = "no surfaceless EGL display";
        return;
    }
    m_display = display;
    // EGL starts a thread on OpenGL ES, so desktop GL has to be bound before eglCreateContext, or
    // the profile attributes below would be applied to the wrong API.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        m_error = "eglBindAPI(EGL_OPENGL_API) failed";
        return;
    }
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_ALPHA_SIZE,
                                    8,
                                    EGL_DEPTH_SIZE,
                                    24,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, with a count of 0, so both results are
    // checked.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
        m_error = "no EGL config with a pbuffer and depth 24";
        return;
    }
    const EGLint surfaceAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
    if (surface == EGL_NO_SURFACE) {
        m_error = "eglCreatePbufferSurface failed";
        return;
    }
    m_surface = surface;
    // A compatibility profile: display lists and immediate mode must work.
    const EGLint contextAttribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        m_error = "eglCreateContext failed";
        return;
    }
    m_context = context;
    if (!eglMakeCurrent(display, surface, surface, context)) {
        m_error = "eglMakeCurrent failed";
        return;
    }
    glViewport(0, 0, width, height);
    m_ok = true;
}

// The context is unbound first because EGL puts off destroying one that is still current.
TestGLContext::~TestGLContext() {
    if (!m_display) return;
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context) eglDestroyContext(m_display, m_context);
    if (m_surface) eglDestroySurface(m_display, m_surface);
    // The display stays initialised: Mesa shares it between fixtures of a
    // process, and terminating it under a later fixture's context breaks that one.
}

// Reads from whatever context is current, not from m_context, so this object's context must still
// be the current one. In little-endian memory the bytes R, G, B, A form 0xAABBGGRR: opaque red
// reads as 0xFF0000FF.
std::vector<std::uint32_t> TestGLContext::ReadPixels() const {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(m_width) * m_height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::uint32_t TestGLContext::PixelAt(int x, int y) const {
    std::uint32_t pixel = 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    return pixel;
}

std::vector<FeedbackTriangle> FeedbackTriangles(unsigned list, bool keepMatrices,
                                                std::size_t bufferFloats) {
    std::vector<GLfloat> buffer(bufferFloats);
    // The identity matrices replace the caller's and are not put back; the matrix mode is left at
    // GL_MODELVIEW.
    if (!keepMatrices) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // The buffer must be set before feedback mode is entered; GL rejects the call inside it.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glCallList(list);
    // Leaving feedback mode returns the number of floats written, or a negative value if the
    // buffer was too small.
    GLint used = glRenderMode(GL_RENDER);
    std::vector<FeedbackTriangle> triangles;
    if (used < 0) {
        ADD_FAILURE() << "feedback buffer of " << bufferFloats << " floats overflowed";
        return triangles;
    }
    // GL_3D_COLOR in RGBA mode: x, y, z, then r, g, b, a per vertex.
    constexpr int kVertexFloats = 7;
    for (GLint i = 0; i < used;) {
        // Tokens and vertex counts are stored as floats among the coordinates, so the walk must
        // consume exactly the length of each record to land on the next token. A triangle takes 2
        // + 3 * 7 = 23 floats.
        const auto token = static_cast<GLint>(buffer[i++]);
        if (token == GL_POLYGON_TOKEN) {
            const auto n = static_cast<GLint>(buffer[i++]);
            // Clipping can turn a triangle into a polygon with more corners; such polygons are
            // stepped over and do not appear in the result.
            if (n == 3) {
                FeedbackTriangle t;
                for (int k = 0; k < 3; ++k) {
                    const GLfloat* f = &buffer[i + k * kVertexFloats];
                    t.v[k] = {f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
                }
                triangles.push_back(t);
            }
            i += n * kVertexFloats;
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN ||
                   token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN) {
            i += kVertexFloats;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            i += 2 * kVertexFloats;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else {
            // The length of an unknown record cannot be told, so the walk stops and returns the
            // triangles found so far.
            ADD_FAILURE() << "unknown feedback token " << token;
            break;
        }
    }
    return triangles;
}
