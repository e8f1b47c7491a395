// CTerrainView: the program's view, whose scene is the terrain.
#pragma once

#include "render/GLView.h"

class CTerrain;
class CPatchView;

// Display-list name of the compiled terrain mesh; 0 until InitScene.
extern unsigned int terrainList;

class CTerrainView : public CGLView {
public:
    CTerrainView() = default;
    ~CTerrainView() override = default;

    // Compiles the mesh of m_pTerrain (none without one) into the display list.
    void InitScene() override;
    void RenderFrame() override;
    void ApplyCamera() override;  // 45-degree vertical field of view

    // The terrain the view draws, given by its owner before InitScene.
    const CTerrain* m_pTerrain = nullptr;
    // The patches of an endless world, drawn instead of the terrain's list
    // when set before InitScene; null for the bounded terrain.
    CPatchView* m_pPatches = nullptr;
};
