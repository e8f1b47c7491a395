// CGLView: window binding, rendering context and projection.
#include "render/GLView.h"

#include <GL/gl.h>
#include <GL/glu.h>

// Only the camera and the window are set here: the other fields start as
// the zero-initialised members the class declares, so an unbound view reads
// null handles whatever storage it lives in.
CGLView::CGLView() : m_hWnd(nullptr), m_camera() {}

// The window is gone by now (the view is program-wide): only the context is
// given back.
CGLView::~CGLView() { DeleteGLContext(m_hRC); }

void CGLView::CreateContext(DesktopWindow* window) {
    m_hWnd = window;
    // The window was made with the surface the view needs (the platform's
    // one OpenGL visual). No result is examined: without a context every
    // later GL call has no effect and the program carries on without a picture.
    m_hRC = CreateGLContext(window);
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
