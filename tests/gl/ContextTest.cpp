// The shared GL test context: it must really draw, read back and give feedback.
#include <GL/gl.h>

#include <cstring>

#include "tests/support/GLContext.h"

using ContextTest = GLTest;

TEST_F(ContextTest, IsACompatibilityContextThatDrawsAndReadsBack) {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // glGetString gives null when no context is current, so the test stops here before asking
    // more.
    ASSERT_NE(version, nullptr);
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_GE(depthBits, 16);

    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(m_gl.PixelAt(5, 7), 0xFF0000FFu);  // RGBA bytes, little-endian
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ContextTest, FeedbackReturnsTheTrianglesOfAList) {
    const GLuint list = glGenLists(1);
    // GL_COMPILE records without drawing, so the triangle appears only when the list is replayed.
    glNewList(list, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glEnd();
    glEndList();

    const auto triangles = FeedbackTriangles(list);
    // Fatal, because the checks below index triangles[0].
    ASSERT_EQ(triangles.size(), 1u);
    // Feedback gives window coordinates. With identity matrices and a viewport over the whole
    // surface, window x is (x + 1) * width / 2: -1 lands on 0 and 1 on the width.
    EXPECT_FLOAT_EQ(triangles[0].v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(triangles[0].v[1].x, static_cast<float>(m_gl.width()));
    EXPECT_FLOAT_EQ(triangles[0].v[2].y, static_cast<float>(m_gl.height()));
    EXPECT_FLOAT_EQ(triangles[0].v[0].g, 1.0f);
    glDeleteLists(list, 1);
}
