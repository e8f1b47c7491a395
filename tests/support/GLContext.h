// A current OpenGL compatibility context on an off-screen pbuffer, for tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// An off-screen GL context of width x height pixels (RGBA 8/8/8/8, depth 24),
// made current on construction, released on destruction.
class TestGLContext {
public:
    TestGLContext(int width, int height);
    ~TestGLContext();
    TestGLContext(const TestGLContext&) = delete;
    TestGLContext& operator=(const TestGLContext&) = delete;

    bool ok() const { return m_ok; }
    const char* error() const { return m_error; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Read the colour buffer back, bottom row first, 0xAABBGGRR per pixel.
    std::vector<std::uint32_t> ReadPixels() const;
    // Read back one pixel (x from the left, y from the bottom).
    std::uint32_t PixelAt(int x, int y) const;

private:
    bool m_ok = false;
    const char* m_error = "";
    int m_width;
    int m_height;
    void* m_display = nullptr;
    void* m_surface = nullptr;
    void* m_context = nullptr;
};

// Fixture: every test gets a fresh 64 x 64 context (override kWidth/kHeight
// through the constructor arguments of a derived fixture if needed).
class GLTest : public ::testing::Test {
protected:
    explicit GLTest(int width = 64, int height = 64) : m_gl(width, height) {}
    void SetUp() override { ASSERT_TRUE(m_gl.ok()) << m_gl.error(); }
    TestGLContext m_gl;
};

// One vertex read back from feedback mode (GL_3D_COLOR).
struct FeedbackVertex {
    float x, y, z;     // window coordinates
    float r, g, b, a;  // colour
};

// One triangle read back from feedback mode.
struct FeedbackTriangle {
    FeedbackVertex v[3];
};

// Replay `list` in feedback mode with an identity projection and model-view
// matrix and a viewport equal to the context size, returning every triangle
// Mesa produced. Window x = (objx + 1) * width / 2, so tests that want object
// coordinates back set up their own matrices first and pass keepMatrices.
std::vector<FeedbackTriangle> FeedbackTriangles(unsigned list, bool keepMatrices = false,
                                                std::size_t bufferFloats = 1u << 22);
