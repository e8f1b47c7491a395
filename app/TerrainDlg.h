// CTerrainDlg: the main window: the start-up that runs before it shows, the
// paint that is the frame loop's turn, the walk's keys, and closing.
#pragma once

#include <cstdint>
#include <memory>

#include "boxes/Boxes.h"
#include "platform/Platform.h"

// The main window's caption and its client area at 96 dpi; the area grows with
// the desktop's font resolution as the boxes' text does.
constexpr char kMainWindowCaption[] = "Orvenna";
// The caption while an endless walk stands at the world's end.
constexpr char kWorldsEndCaption[] = "Orvenna — край мира: дальше земли нет";
constexpr int kClientWidthAt96 = 419;
constexpr int kClientHeightAt96 = 284;

// The client area at `dpi` (Xft.dpi, already held to 48..480): 629 x 426 at
// 144, 838 x 568 at 192.
WindowSize MainWindowClientSize(int dpi);

class CEndlessWalk;

class CTerrainDlg {
public:
    // The main window on `window`, hidden until the start-up is done. The
    // start-up seeds the terrain with `seed`; a signal on `signals` closes a
    // box and ends the run.
    CTerrainDlg(DesktopWindow* window, std::uint32_t seed, int signals);
    ~CTerrainDlg();

    // Before OnInitDialog: walk the endless world from world place (x, z)
    // instead of the bounded terrain.
    void SetEndless(std::int64_t x, std::int64_t z);

    // The start-up sequence: true after a complete start-up; false when the
    // noise library could not be bound (the window then opens without a
    // scene) or a signal closed a box (the run has then ended).
    bool OnInitDialog();
    // One turn of the frame loop: a frame, unless the last one was drawn less
    // than 10 ms ago; then the picture stays owed until the 10 ms are up. In
    // the endless walk, patches are readied first, and a paint the patch set
    // woke (`woken`) asks for a frame only where they changed the picture.
    void OnPaint(bool woken = false);
    // A walking key moves or turns the camera, applies it and asks for the
    // frame that shows it; other keys do nothing.
    void OnKeyDown(SDL_Scancode key);
    // The close button, the window menu, Alt+F4, SIGINT and SIGTERM: the run ends.
    void OnClose();

    // What only the start-up needed goes: the boxes' helper and the
    // synthesis's threads. Once is enough; the first frame, a start-up that
    // stopped short, and the end of the run all call it.
    void EndStartUp();
    // The end of an endless walk that started: the line that says where it
    // ended on stdout, and the patches' threads gone (before the window goes).
    void EndEndless();

    // The window is open until OnClose.
    bool Running() const { return m_bRunning; }
    // 0, or 1 after a start-up that found no noise library.
    int ExitStatus() const { return m_nExitStatus; }

    int m_nWindowWidth = 0;  // outer size, frame and caption included
    int m_nWindowHeight = 0;

private:
    // One box owned by the window; the program ends at once if the display goes.
    BoxEnd Box(const char* text, const char* caption, BoxIcon icon);
    // Ask for the frame that shows a change, as soon as the 10 ms rule lets it.
    void AskForFrame();
    // The caption says whether the endless walk stands at the world's end.
    void ShowWorldsEnd();

    DesktopWindow* m_pWindow;
    std::uint32_t m_nSeed;
    int m_nSignals;
    bool m_bRunning = true;
    bool m_bStartUpEnded = false;
    int m_nExitStatus = 0;
    bool m_bEndless = false;
    std::int64_t m_nAtX = 0, m_nAtZ = 0;
    bool m_bAtWorldsEnd = false;
    std::unique_ptr<CEndlessWalk> m_pEndless;
};
