// CTerrainDlg: the start-up sequence, the frame loop's paint, and the keys.
#include "app/TerrainDlg.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "app/Endless.h"
#include "app/FrameLoop.h"
#include "app/Probe.h"
#include "app/ProgramObjects.h"
#include "app/StartUp.h"
#include "app/Walk.h"
#include "platform/Dpi.h"
#include "res/Resource.h"
#include "synth/NoiseModule.h"
#include "synth/RowBands.h"
#include "terrain/Terrain.h"
#include "world/World.h"

WindowSize MainWindowClientSize(int dpi) {
    return {ScaleForDpi(kClientWidthAt96, dpi), ScaleForDpi(kClientHeightAt96, dpi)};
}

CTerrainDlg::CTerrainDlg(DesktopWindow* window, std::uint32_t seed, int signals)
    : m_pWindow(window), m_nSeed(seed), m_nSignals(signals) {}

CTerrainDlg::~CTerrainDlg() = default;

void CTerrainDlg::SetEndless(std::int64_t x, std::int64_t z) {
    m_bEndless = true;
    m_nAtX = x;
    m_nAtZ = z;
}

bool CTerrainDlg::OnInitDialog() {
    // The window's icon: the group's large picture, which the window manager
    // scales for the task bar.
    if (const IconGroup* icon = FindIconGroup(kIdAppIcon)) {
        const IconImage& large = icon->images[0];
        SetWindowIcon(m_pWindow, large.width, large.height, large.pixels);
    }

    // The outer size, not the client area: it becomes the viewport, which
    // therefore reaches past the client area's top and right edges.
    const WindowSize outer = OuterSize(m_pWindow);
    m_nWindowWidth = outer.width;
    m_nWindowHeight = outer.height;

    // The world of the seed: srand, the noise library, the stages' seeds.
    const std::optional<World> world = OpenWorld(m_nSeed);
    if (!world) {
        // Which file was looked for where, and whether it was there.
        std::fprintf(stderr, "orvenna: %s\n", NoiseModuleFailure().c_str());
        m_nExitStatus = 1;
        const BoxEnd end = Box(kNoLibraryText, kNoLibraryCaption, BoxIcon::kError);
        EndStartUp();
        // A box closed by a signal: the program ends instead of opening empty.
        if (end != BoxEnd::kAnswered) OnClose();
        return false;
    }
    std::printf("seed %u: orvenna --seed %u shows this terrain again\n",
                static_cast<unsigned>(m_nSeed), static_cast<unsigned>(m_nSeed));
    std::fflush(stdout);

    const bool synthesised = SynthesiseTerrain(theTerrain, *world, [this](const char* text) {
        return Box(text, kProgressCaption, BoxIcon::kWarning) == BoxEnd::kAnswered;
    });
    if (!synthesised) {
        // Stopped by a signal at a box: no context, no window, the run ends.
        EndStartUp();
        OnClose();
        return false;
    }

    if (m_bEndless) {
        DesktopWindow* window = m_pWindow;
        m_pEndless = std::make_unique<CEndlessWalk>(*world, [window] { WakeWindow(window); });
        theView.m_pPatches = &m_pEndless->View();
    }
    theView.CreateContext(m_pWindow);
    theView.m_pTerrain = &theTerrain;
    theView.InitScene();
    PlaceStartCamera(theView, heading, theTerrain, m_nWindowWidth, m_nWindowHeight);
    if (m_pEndless) {
        m_pEndless->PlaceEye(theView.m_camera, m_nAtX, m_nAtZ);
        ShowWorldsEnd();
    }
    theView.ApplyCamera();
    if (m_pEndless && CanRender(theView)) m_pEndless->ReadyAll(theView.m_camera);
    ProbeEvent("scene-ready");
    return true;
}

BoxEnd CTerrainDlg::Box(const char* text, const char* caption, BoxIcon icon) {
    ProbeEvent("box-shown");
    const BoxEnd end =
        ShowBox(text, caption, icon, XWindowOf(m_pWindow), PlatformScreenDpi(), m_nSignals);
    // A box the display took with it was not closed: nothing of the start-up follows it.
    if (end == BoxEnd::kDisplayGone) EndForLostDisplay();
    ProbeEvent("box-closed");
    return end;
}

void CTerrainDlg::OnPaint(bool woken) {
    if (woken) {
        // Made patches change the picture only once the view has them ready.
        if (m_pEndless && CanRender(theView) &&
            (m_pEndless->View().Update(2) || m_pEndless->View().Waiting() > 0)) {
            // While keys come, the next key's frame shows the new land: a frame
            // of its own now would take the 10 ms that key's frame waits for.
            // The later paint asked for here is then the key's, earlier; it
            // comes by itself only once the keys have stopped.
            const std::uint32_t now = TickCount();
            RequestPaint(m_pWindow, now + FrameWait(now, lastFrameTick, kNewLandWait));
        }
        return;
    }
    const std::uint32_t now = TickCount();
    if (!FrameDue(now, lastFrameTick)) {
        // The window was exposed less than 10 ms after a frame: the picture
        // is drawn once the 10 ms are up.
        RequestPaint(m_pWindow, now + FrameWait(now, lastFrameTick));
        return;
    }
    if (!CanRender(theView)) return;
    if (m_pEndless) m_pEndless->View().Update(2);
    ProbeEvent("frame");
    theView.RenderFrame();
    // On the screen: the frame's cost is the time between the two.
    ProbeEvent("drawn");
    // What is still to be readied comes in the frames that follow.
    if (m_pEndless && m_pEndless->View().Waiting() > 0) AskForFrame();
    // The start-up's last box is answered and its synthesis done: the
    // helper and the threads go once the first frame is on its way, rather
    // than hold it up by the 5 ms their ending takes.
    EndStartUp();
}

void CTerrainDlg::EndStartUp() {
    if (m_bStartUpEnded) return;
    m_bStartUpEnded = true;
    EndBoxes();
    StopRowBandThreads();
}

void CTerrainDlg::EndEndless() {
    if (!m_pEndless) return;
    if (CanRender(theView)) {
        const Camera& camera = theView.m_camera;
        std::printf("%s\n", EndlessExitLine(m_nSeed, camera.eyeX, camera.eyeZ).c_str());
        std::fflush(stdout);
#ifdef ORVENNA_PROBE
        // For the tests: the ground the offered export's centre must show.
        char ground[48];
        std::snprintf(ground, sizeof ground, "ground-%.3f",
                      static_cast<double>(m_pEndless->GroundOfNearestSample(
                          std::round(camera.eyeX), std::round(camera.eyeZ))));
        ProbeEvent(ground);
        // For the benchmarks: how often the walk had to make its ground itself.
        char atOnce[48];
        std::snprintf(atOnce, sizeof atOnce, "made-at-once-%d", m_pEndless->MadeAtOnce());
        ProbeEvent(atOnce);
#endif
    }
    theView.m_pPatches = nullptr;
    m_pEndless.reset();
}

void CTerrainDlg::OnKeyDown(SDL_Scancode key) {
    const bool walked = m_pEndless ? m_pEndless->Step(KeyAt(key), theView.m_camera, heading)
                                   : WalkKey(KeyAt(key), theView.m_camera, heading, theTerrain);
    if (!walked) return;
    ShowWorldsEnd();
    ProbeEvent("walk");
    if (CanApplyCamera(theView)) theView.ApplyCamera();
    AskForFrame();
}

void CTerrainDlg::AskForFrame() {
    // After a failed start-up nothing can be drawn, so nothing is asked for.
    if (!CanRender(theView)) return;
    const std::uint32_t now = TickCount();
    RequestPaint(m_pWindow, now + FrameWait(now, lastFrameTick));
}

void CTerrainDlg::ShowWorldsEnd() {
    if (!m_pEndless || m_pEndless->AtWorldsEnd() == m_bAtWorldsEnd) return;
    m_bAtWorldsEnd = !m_bAtWorldsEnd;
    SetWindowCaption(m_pWindow, m_bAtWorldsEnd ? kWorldsEndCaption : kMainWindowCaption);
}

void CTerrainDlg::OnClose() { m_bRunning = false; }
