// CTerrainView: the program's view, whose scene is the terrain.
#pragma once

#include "render/GLView.h"

class CTerrain;
class CPatchView;

// The terrain the view draws; defined with the other program-wide objects.
extern CTerrain theTerrain;

// Display-list name of the compiled terrain mesh; 0 until InitScene.
extern unsigned int terrainList;

class CTerrainView : public CGLView {
public:
    CTerrainView() = default;
    ~CTerrainView() override = default;

    void InitScene() override;
    void RenderFrame() override;
    void ApplyCamera() override;  // 45-degree vertical field of view

    // The patches of an endless world, drawn instead of the terrain's list
    // when set before InitScene; null for the bounded terrain.
    CPatchView* m_pPatches = nullptr;
};
