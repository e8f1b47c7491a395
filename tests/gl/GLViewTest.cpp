// CGLView in a real context: the projection it builds, what it leaves alone,
// and the unbound view.
#include <EGL/egl.h>
#include <GL/gl.h>

#include <cstring>

#include "render/GLView.h"
#include "tests/gl/ViewMatrices.h"
#include "tests/support/GLContext.h"

namespace {

// The base class's own camera (90 degrees); the scene is not its business.
class ProbeView : public CGLView {
public:
    void InitScene() override {}
    void RenderFrame() override {}
};

// The GL matrix `which` (GL_PROJECTION_MATRIX, ...) as GL holds it now.
Matrix Read(GLenum which) {
    Matrix m{};
    glGetDoublev(which, m.data());
    return m;
}

// Mesa keeps its matrices in single precision.
void ExpectNear(const Matrix& got, const Matrix& want, const char* what) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(got[i], want[i], 1e-6 * (1.0 + std::fabs(want[i]))) << what << " element " << i;
    }
}

const Matrix kSomeModelView = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};

}  // namespace

using GLViewTest = GLTest;

TEST_F(GLViewTest, ProjectionIsPerspectiveTimesLookAtAndModelViewIsLeftAlone) {
    struct Case {
        int width, height;
        Camera camera;
    };
    Camera walker;  // as the start-up places it: eye height, looking along +z
    walker.eyeX = 0.0;
    walker.eyeY = 180.0;
    walker.eyeZ = 0.0;
    walker.targetX = 300.0 * std::cos(1.5707963);
    walker.targetY = 180.0;
    walker.targetZ = 300.0 * std::sin(1.5707963);
    walker.farPlane = 2500.0;
    const Case cases[] = {
        {640, 480, Camera{}}, {300, 400, Camera{}}, {640, 480, walker}, {300, 400, walker}};
    for (const Case& c : cases) {
        ProbeView view;
        view.m_nWidth = c.width;
        view.m_nHeight = c.height;
        view.m_camera = c.camera;
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(kSomeModelView.data());
        glMatrixMode(GL_TEXTURE);  // whatever was current before

        view.ApplyCamera();
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.height);
        const Matrix projection = Read(GL_PROJECTION_MATRIX);
        ExpectNear(projection, ExpectedProjection(c.camera, 90.0, c.width, c.height), "projection");
        ExpectNear(Read(GL_MODELVIEW_MATRIX), kSomeModelView, "model-view");

        // Each call starts from the identity: the same inputs, the same matrix.
        view.ApplyCamera();
        EXPECT_EQ(Read(GL_PROJECTION_MATRIX), projection);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(GLViewTest, AspectIsTheRealQuotientOfWidthAndHeight) {
    // Eye at the origin looking down -z: the look-at is the identity and the
    // projection is the bare perspective, whose [5] / [0] is the aspect.
    struct Case {
        int width, height;
        double aspect;
    };
    const Case cases[] = {{640, 480, 4.0 / 3.0}, {300, 400, 0.75}, {419, 284, 419.0 / 284.0}};
    for (const Case& c : cases) {
        ProbeView view;
        view.m_nWidth = c.width;
        view.m_nHeight = c.height;
        view.m_camera.eyeX = view.m_camera.eyeY = view.m_camera.eyeZ = 0.0;
        view.m_camera.targetZ = -1.0;
        view.ApplyCamera();
        const Matrix p = Read(GL_PROJECTION_MATRIX);
        EXPECT_NEAR(p[5] / p[0], c.aspect, 1e-6) << c.width << " x " << c.height;
        EXPECT_NEAR(p[5], 1.0, 1e-6);  // cot(90 / 2)
    }
}

TEST_F(GLViewTest, NoHeightKeepsThePreviousViewportAndProjection) {
    ProbeView view;
    view.m_nWidth = 640;
    view.m_nHeight = 480;
    view.ApplyCamera();
    const Matrix before = Read(GL_PROJECTION_MATRIX);
    GLint viewportBefore[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewportBefore);

    // After a failed start-up: a 0 x 0 viewport, then a camera change.
    const int heights[] = {0, -1};
    for (int h : heights) {
        view.m_nWidth = 0;
        view.m_nHeight = h;
        view.m_camera.eyeX = 123.0;
        view.ApplyCamera();
        const Matrix after = Read(GL_PROJECTION_MATRIX);
        for (int i = 0; i < 16; ++i) {
            EXPECT_TRUE(std::isfinite(after[i]));
            EXPECT_EQ(after[i], before[i]) << "height " << h << " element " << i;
        }
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(std::memcmp(viewport, viewportBefore, sizeof viewport), 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(GLViewTest, AnUnboundViewHasDefaultsAndItsDestructorTouchesNothing) {
    EGLContext current = eglGetCurrentContext();
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glMatrixMode(GL_TEXTURE);
    {
        ProbeView view;
        EXPECT_EQ(view.m_camera.eyeX, 10.0);
        EXPECT_EQ(view.m_camera.eyeY, 10.0);
        EXPECT_EQ(view.m_camera.eyeZ, 10.0);
        EXPECT_EQ(view.m_camera.targetX, 0.0);
        EXPECT_EQ(view.m_camera.targetY, 0.0);
        EXPECT_EQ(view.m_camera.targetZ, 0.0);
        EXPECT_EQ(view.m_camera.farPlane, 500.0);
        EXPECT_EQ(view.m_hWnd, nullptr);
        EXPECT_EQ(view.m_hRC, nullptr);
    }
    // The context the view never had stays current and keeps its state.
    EXPECT_EQ(eglGetCurrentContext(), current);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.25f);
    EXPECT_EQ(clear[2], 0.75f);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_TEXTURE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GLViewNoContextTest, UnboundViewLivesAndDiesWithNoContextAtAll) {
    ASSERT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    { ProbeView view; }
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}
