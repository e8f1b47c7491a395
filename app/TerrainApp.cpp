// CTerrainApp: the application's one instance, which runs the main window.
#include "app/TerrainApp.h"

#include "app/TerrainDlg.h"

bool CTerrainApp::InitInstance() {
    Enable3dControls();
    CTerrainDlg dialog(nullptr);
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
