// CTerrainView: the terrain compiled once into a display list, replayed per frame.
#include "render/TerrainView.h"

#include <GL/gl.h>

#include "render/PatchView.h"
#include "terrain/Terrain.h"

unsigned int terrainList = 0;

void CTerrainView::InitScene() {
    if (m_pPatches) {
        m_pPatches->InitScene();
        return;
    }
    glEnable(GL_COLOR_MATERIAL);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);

    terrainList = glGenLists(1);
    glNewList(terrainList, GL_COMPILE);
    if (m_pTerrain != nullptr) m_pTerrain->BuildMesh();
    glEndList();
}

void CTerrainView::RenderFrame() {
    // Unbound (start-up stopped before the view got its window): there is
    // no context to draw with, and nothing is drawn.
    if (!m_hRC) return;

    glClear(GL_DEPTH_BUFFER_BIT);
    glClear(GL_COLOR_BUFFER_BIT);
    if (m_pPatches) {
        m_pPatches->Draw();
    } else {
        glLoadIdentity();
        glCallList(terrainList);
    }
    glFlush();
    PresentFrame(m_hRC);
}

void CTerrainView::ApplyCamera() {
    // The endless world keeps the camera's rotation for each patch's
    // model-view matrix; the projection holds the perspective alone.
    if (m_pPatches) {
        m_pPatches->ApplyCamera(m_camera, m_nWidth, m_nHeight, 45.0);
        return;
    }
    ApplyPerspective(45.0);
}
