// CGLView: binds OpenGL drawing to one window and projects from a Camera.
#pragma once

#include "platform/Platform.h"
#include "render/Camera.h"

class CGLView {
public:
    CGLView();
    virtual ~CGLView();
    CGLView(const CGLView&) = delete;
    CGLView& operator=(const CGLView&) = delete;

    // Bind the view to an existing window and make its rendering context
    // current: a double-buffered RGB surface with at least 16 colour bits
    // and 16 depth bits, cleared to black.
    void CreateContext(DesktopWindow* window);

    // One-time GL state and scene set-up, after CreateContext.
    virtual void InitScene() = 0;
    // Draw one frame and present it.
    virtual void RenderFrame() = 0;
    // Viewport and projection from m_nWidth, m_nHeight and m_camera (90 degrees here).
    virtual void ApplyCamera();

    GLContext* m_hRC = nullptr;       // the rendering context; null while unbound
    DesktopWindow* m_hWnd = nullptr;  // the bound window
    int m_nWidth = 0;
    int m_nHeight = 0;
    Camera m_camera;

protected:
    // Viewport, then perspective x look-at in the projection matrix, with
    // the model-view matrix left current.
    void ApplyPerspective(double fovY);
};
