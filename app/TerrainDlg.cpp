// CTerrainDlg: the start-up sequence, the frame loop in the paint handler, and the keys.
#include "app/TerrainDlg.h"

#include <cstdlib>

#include "app/FrameLoop.h"
#include "app/Probe.h"
#include "app/StartSeed.h"
#include "app/StartUp.h"
#include "app/TerrainApp.h"
#include "app/Walk.h"
#include "boxes/Boxes.h"
#include "render/TerrainView.h"
#include "synth/NoiseModule.h"
#include "terrain/Terrain.h"

CTerrainDlg::CTerrainDlg(CWnd* parent)
    : CDialog(kIdMainDialog, parent), m_hAppIcon(LoadAppIcon(kIdAppIcon)) {}

bool CTerrainDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    SendMessage(kWmSetIcon, kIconBig, reinterpret_cast<std::intptr_t>(m_hAppIcon));
    SendMessage(kWmSetIcon, kIconSmall, reinterpret_cast<std::intptr_t>(m_hAppIcon));

    // The outer rectangle, not the client area: it becomes the viewport, which
    // therefore reaches past the client area's top and right edges.
    Rect rect;
    GetWindowRect(&rect);
    m_nWindowWidth = rect.right - rect.left;
    m_nWindowHeight = rect.bottom - rect.top;

    // The generators draw their seeds from rand: a new terrain at every start,
    // unless the command line chose the seed.
    std::srand(StartSeed());

    if (!LoadNoiseModule()) {
        ProbeEvent("box-shown");
        const int answer = MessageBox(kNoLibraryText, kNoLibraryCaption, kMbOk | kMbIconError);
        ProbeEvent("box-closed");
        // The start-up's last box: its helper goes.
        EndBoxes();
        // A box closed by a signal: the program ends instead of opening empty.
        if (answer != kIdOk) EndDialog(0);
        return false;
    }

    const bool synthesised = SynthesiseTerrain(theTerrain, [this](const char* text) {
        ProbeEvent("box-shown");
        const int answer = MessageBox(text, kProgressCaption, kMbOk | kMbIconWarning);
        ProbeEvent("box-closed");
        return answer == kIdOk;
    });
    EndBoxes();
    if (!synthesised) {
        // Stopped by a signal at a box: no context, no window, the run ends.
        EndDialog(0);
        return false;
    }

    theView.CreateContext(m_hWnd);
    theView.InitScene();
    PlaceStartCamera(theView, heading, theTerrain, m_nWindowWidth, m_nWindowHeight);
    theView.ApplyCamera();
    ProbeEvent("scene-ready");
    return true;
}

void CTerrainDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(kWmIconEraseBkgnd, reinterpret_cast<std::uintptr_t>(dc.m_hDC), 0);
        const int iconWidth = GetSystemMetrics(kSmCxIcon);
        const int iconHeight = GetSystemMetrics(kSmCyIcon);
        Rect client;
        GetClientRect(&client);
        const int x = (client.right - client.left - iconWidth + 1) / 2;
        const int y = (client.bottom - client.top - iconHeight + 1) / 2;
        DrawIcon(dc.m_hDC, x, y, m_hAppIcon);
        return;
    }

    // No painting begins here, so the window is never validated and the
    // platform keeps sending paint events: this is the frame loop. Each
    // paint says when the next frame falls due, so that the platform waits
    // for input until then rather than asking again at once.
    const std::uint32_t now = GetTickCount();
    if (FrameDue(now, lastFrameTick) && CanRender(theView)) {
        ProbeEvent("frame");
        theView.RenderFrame();
    }
    DeferPaint(FrameWait(now, lastFrameTick));
}

IconHandle CTerrainDlg::OnQueryDragIcon() { return m_hAppIcon; }

void CTerrainDlg::OnChar(unsigned, unsigned, unsigned) {}

void CTerrainDlg::OnKeyDown(unsigned key, unsigned, unsigned) {
    if (!WalkKey(key, theView.m_camera, heading, theTerrain)) return;
    ProbeEvent("walk");
    if (CanApplyCamera(theView)) theView.ApplyCamera();
}

void CTerrainDlg::OnClose() { EndDialog(0); }

bool CTerrainDlg::OnMouseWheel(unsigned, short, Point) { return Default() != 0; }

void CTerrainDlg::OnSysCommand(unsigned, std::intptr_t) { Default(); }
