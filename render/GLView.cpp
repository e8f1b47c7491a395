// CGLView: window binding, pixel format, rendering context and projection.
#include "render/GLView.h"

#include <GL/gl.h>
#include <GL/glu.h>

// Only the camera and the window are set here: the other fields start as
// the zero-initialised members the class declares, so an unbound view reads
// null handles whatever storage it lives in.
CGLView::CGLView() : m_hWnd(nullptr), m_camera() {}

CGLView::~CGLView() {
    if (m_hRC) {
        MakeCurrent(m_hDC, nullptr);
        DeleteRenderContext(m_hRC);
    }
    if (m_hDC) ReleaseDC(m_hWnd, m_hDC);
}

void CGLView::CreateContext(WindowHandle window) {
    m_hWnd = window;
    m_hDC = GetDC(window);

    m_pfd.nSize = sizeof(PixelFormat);
    m_pfd.nVersion = 1;
    m_pfd.dwFlags = kPfdDrawToWindow | kPfdSupportOpenGL | kPfdDoubleBuffer;
    m_pfd.iPixelType = kPfdTypeRgba;
    m_pfd.cColorBits = 16;
    m_pfd.cAccumBits = 0;
    m_pfd.cDepthBits = 16;
    m_pfd.cStencilBits = 0;
    m_pfd.iLayerType = kPfdMainPlane;
    m_pfd.dwLayerMask = 0;

    // No result is examined: without a format or a context every later GL
    // call has no effect and the program carries on without a picture.
    const int format = ChoosePixelFormat(m_hDC, &m_pfd);
    SetPixelFormat(m_hDC, format, &m_pfd);
    m_hRC = CreateRenderContext(m_hDC);
    MakeCurrent(m_hDC, m_hRC);

    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

void CGLView::ApplyCamera() { ApplyPerspective(90.0); }

void CGLView::ApplyPerspective(double fovY) {
    // A window that has no height yet has no aspect ratio either: keep the
    // projection as it was rather than divide by zero.
    if (m_nHeight <= 0) return;

    glViewport(0, 0, m_nWidth, m_nHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fovY, static_cast<double>(m_nWidth) / static_cast<double>(m_nHeight), 1.0,
                   m_camera.farPlane);
    // The viewing transform goes into the projection matrix, so a frame can
    // reset the model-view matrix without losing the camera.
    gluLookAt(m_camera.eyeX, m_camera.eyeY, m_camera.eyeZ, m_camera.targetX, m_camera.targetY,
              m_camera.targetZ, 0.0, 1.0, 0.0);
    glMatrixMode(GL_MODELVIEW);
}
