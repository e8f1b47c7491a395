// CWnd::MessageBox: a box of boxes/ (Boxes.h), owned by the window, closed by
// SIGINT and SIGTERM.
//
// Implemented: one OK button and an error, warning or information icon,
// UTF-8 texts.
// Not implemented: other buttons (OK/Cancel, Yes/No, ...), default-button
// and modality styles.
#include <cstdio>
#include <cstdlib>

#include "boxes/Boxes.h"
#include "platform/Internal.h"

int CWnd::MessageBox(const char* text, const char* caption, unsigned type) {
    BoxIcon icon = BoxIcon::kInformation;
    if ((type & 0xF0u) == kMbIconError) icon = BoxIcon::kError;
    if ((type & 0xF0u) == kMbIconWarning) icon = BoxIcon::kWarning;
    SDL_Window* owner = m_hWnd ? m_hWnd->sdl : nullptr;
    switch (ShowBox(text, caption, icon, PlatformXWindow(owner), owner, PlatformScreenDpi(),
                    PlatformInterruptFd())) {
        case BoxEnd::kAnswered: return kIdOk;
        case BoxEnd::kInterrupted: return 0;
        case BoxEnd::kDisplayGone: break;
    }
    // Nothing of the run can go on without its display: the run ends here,
    // with what it has written flushed.
    std::fprintf(stderr, "orvenna: the display went away\n");
    std::exit(1);
}
