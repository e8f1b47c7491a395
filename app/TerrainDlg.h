// CTerrainDlg: the main window, a dialog without controls on which the scene is drawn.
#pragma once

#include <cstdint>

#include "platform/Platform.h"
#include "res/Resource.h"

class CTerrainDlg : public CDialog {
public:
    explicit CTerrainDlg(CWnd* parent = nullptr);

    // The start-up sequence: true after a complete start-up, false when the
    // noise library could not be bound (the window then opens without a scene)
    // or a signal closed a box (the dialog has then ended: it never shows).
    bool OnInitDialog() override;
    // Enter and Escape must not close the window.
    void OnOK() override {}
    void OnCancel() override {}

    // Minimised: the icon, centred. Otherwise one turn of the frame loop.
    void OnPaint() override;
    // The icon shown while the minimised window is dragged.
    IconHandle OnQueryDragIcon() override;
    // Typed characters do nothing: walking reads key codes in OnKeyDown.
    void OnChar(unsigned ch, unsigned repeat, unsigned flags) override;
    // A walking key moves or turns the camera and applies it; other keys do nothing.
    void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
    void OnClose() override;
    bool OnMouseWheel(unsigned flags, short delta, Point point) override;
    void OnSysCommand(unsigned id, std::intptr_t param) override;

    int m_nWindowWidth = 0;  // outer size, frame and caption included
    int m_nWindowHeight = 0;
    IconHandle m_hAppIcon;
};
