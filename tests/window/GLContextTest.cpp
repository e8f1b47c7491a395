// The OpenGL context on the window: what it really is (logged), that it draws
// a display list and presents it, that presenting fails quietly once the
// window is gone, and that SDL's video stays up while the context is held.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "tests/window/WindowHelpers.h"

TEST(GLContextTest, IsCurrentAtOnceWithTheSurfaceAskedForAndDrawsAndPresents) {
    auto window = std::make_unique<TestWindow>();
    if (!window->get()) GTEST_SKIP() << "needs the X display of the test command";
    GLContext* context = CreateGLContext(window->get());
    ASSERT_NE(context, nullptr);
    // One context a window.
    EXPECT_EQ(CreateGLContext(window->get()), nullptr);

    GLint bits[5] = {};
    glGetIntegerv(GL_RED_BITS, &bits[0]);
    glGetIntegerv(GL_GREEN_BITS, &bits[1]);
    glGetIntegerv(GL_BLUE_BITS, &bits[2]);
    glGetIntegerv(GL_ALPHA_BITS, &bits[3]);
    glGetIntegerv(GL_DEPTH_BITS, &bits[4]);
    GLboolean doubleBuffered = GL_FALSE;
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    std::printf(
        "GL vendor: %s\nGL renderer: %s\nGL version: %s\n"
        "bits: red %d green %d blue %d alpha %d depth %d, double-buffered %d\n",
        glGetString(GL_VENDOR), glGetString(GL_RENDERER), glGetString(GL_VERSION), bits[0], bits[1],
        bits[2], bits[3], bits[4], doubleBuffered);
    EXPECT_GE(bits[0], 5);
    EXPECT_GE(bits[1], 6);
    EXPECT_GE(bits[2], 5);
    EXPECT_GE(bits[4], 16);
    EXPECT_TRUE(doubleBuffered);
    // Nothing beyond what was asked for: Mesa has visuals without each of
    // these, so one that shows up was asked for, and would make every
    // frame's clears dearer.
    const struct {
        GLenum query;
        const char* name;
    } extras[] = {{GL_ALPHA_BITS, "alpha"},
                  {GL_STENCIL_BITS, "stencil"},
                  {GL_ACCUM_RED_BITS, "accumulation red"},
                  {GL_ACCUM_GREEN_BITS, "accumulation green"},
                  {GL_ACCUM_BLUE_BITS, "accumulation blue"},
                  {GL_ACCUM_ALPHA_BITS, "accumulation alpha"},
                  {GL_SAMPLE_BUFFERS, "sample buffers"}};
    for (const auto& extra : extras) {
        GLint n = -1;
        glGetIntegerv(extra.query, &n);
        EXPECT_EQ(n, 0) << extra.name;
    }

    // A display list, the way the terrain is drawn: left half red.
    const GLuint list = glGenLists(1);
    ASSERT_NE(list, 0u);
    glNewList(list, GL_COMPILE);
    glBegin(GL_TRIANGLE_STRIP);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glVertex3f(0.0f, -1.0f, 0.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glVertex3f(0.0f, 1.0f, 0.0f);
    glEnd();
    glEndList();
    glViewport(0, 0, 419, 284);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glCallList(list);
    glFinish();
    std::uint32_t left = 0, right = 0;
    glReadPixels(100, 142, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &left);
    glReadPixels(319, 142, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &right);
    EXPECT_EQ(left & 0x00FFFFFFu, 0x0000FFu);
    EXPECT_EQ(right & 0x00FFFFFFu, 0x000000u);
    window->ShowAndTakeFirstPaint();
    EXPECT_TRUE(PresentFrame(context));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The window goes first, as at the program's end; the view's context
    // still holds SDL's video until it is given back.
    window.reset();
    EXPECT_FALSE(PresentFrame(context));
    EXPECT_TRUE(VideoRunning());
    DeleteGLContext(context);
    EXPECT_FALSE(VideoRunning());
}

TEST(GLContextTest, AnAdoptedContextIsLeftToItsMakerAndPresentsNothing) {
    GLContext* adopted = AdoptCurrentGLContext();
    ASSERT_NE(adopted, nullptr);
    EXPECT_FALSE(PresentFrame(adopted));
    DeleteGLContext(adopted);
    DeleteGLContext(nullptr);
    EXPECT_EQ(CreateGLContext(nullptr), nullptr);
}
