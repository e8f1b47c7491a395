// CTerrainApp: the application object, and the program-wide state the main window works on.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

class CTerrainView;

class CTerrainApp : public CWinApp {
public:
    CTerrainApp() : CWinApp(nullptr) {}

    // Runs the main window modally; always false, so that the application ends
    // when the window closes instead of entering a message loop of its own.
    bool InitInstance() override;
};

// The program-wide objects, constructed in this order before the application
// runs and destroyed in reverse order at exit (theTerrain is declared with the view).
extern CTerrainApp theApp;
extern CTerrainView theView;

// Direction of view in degrees, from +x toward +z: 0 until start-up, then 90,
// then changed only by walking. Never brought back into 0..360.
extern double heading;

// Tick count of the last rendered frame; 0 until the first frame.
extern std::uint32_t lastFrameTick;
