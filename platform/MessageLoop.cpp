// The modal message loop: SDL events turned into the dialog's messages, and
// the paint that keeps the frame loop going while nothing else waits.
#include "platform/Internal.h"

namespace {

// Whether an SDL event is for the dialog's window. Input that SDL could not
// tie to a window (0) goes to the modal dialog, which has the focus.
bool IsFor(const CDialog& dialog, Uint32 windowId) {
    return dialog.m_hWnd && (windowId == 0 || SDL_GetWindowID(dialog.m_hWnd->sdl) == windowId);
}

}  // namespace

void DialogRunner::Paint(CDialog& dialog) {
    Deliver(dialog, kWmPaint, 0, 0);
    dialog.OnPaint();
    // X shows nothing of a minimised window: its one paint (the icon branch)
    // is all it gets until it is restored, so the loop then waits, not spins.
    if (dialog.m_hWnd && dialog.IsIconic()) dialog.m_hWnd->needsPaint = false;
}

void DialogRunner::Dispatch(CDialog& dialog, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            // A quit request of SDL's own (signals come through the platform's
            // handler): close the window as its close button would.
            RequestClose(dialog);
            break;
        case SDL_WINDOWEVENT:
            if (!IsFor(dialog, e.window.windowID)) break;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    RequestClose(dialog);
                    break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    dialog.m_hWnd->needsPaint = true;
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN: {
            if (!IsFor(dialog, e.key.windowID)) break;
            const unsigned vk = VirtualKeyFromSdl(e.key.keysym);
            const unsigned flags = KeyFlagsFromSdl(e.key);
            if (e.key.keysym.mod & KMOD_ALT) {
                // A system key: only Alt+F4 means something, a close request
                // (a window manager usually takes it before it gets here).
                if (vk == kVkF4 && !e.key.repeat) {
                    RequestClose(dialog);
                }
                break;
            }
            // The dialog manager takes Enter and Escape for OK and Cancel.
            if (vk == kVkReturn) {
                Deliver(dialog, kWmCommand, kIdOk, 0);
                dialog.OnOK();
                break;
            }
            if (vk == kVkEscape) {
                Deliver(dialog, kWmCommand, 2, 0);
                dialog.OnCancel();
                break;
            }
            if (vk == 0) break;
            Deliver(dialog, kWmKeyDown, vk, static_cast<std::intptr_t>((flags << 16) | 1u));
            dialog.OnKeyDown(vk, 1, flags);
            break;
        }
        case SDL_TEXTINPUT: {
            if (!IsFor(dialog, e.text.windowID)) break;
            // One character message per code point of the UTF-8 text.
            for (const char* p = e.text.text; *p != '\0';) {
                const unsigned ch = NextCodePoint(p);
                Deliver(dialog, kWmChar, ch, 1);
                dialog.OnChar(ch, 1, 0);
            }
            break;
        }
        case SDL_MOUSEWHEEL: {
            if (!IsFor(dialog, e.wheel.windowID)) break;
            int steps = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
            if (steps == 0) break;
            int mx = 0, my = 0;
            const Uint32 buttons = SDL_GetGlobalMouseState(&mx, &my);
            const SDL_Keymod mod = SDL_GetModState();
            unsigned keys = 0;
            if (buttons & SDL_BUTTON_LMASK) keys |= kMkLButton;
            if (buttons & SDL_BUTTON_RMASK) keys |= kMkRButton;
            if (buttons & SDL_BUTTON_MMASK) keys |= kMkMButton;
            if (mod & KMOD_SHIFT) keys |= kMkShift;
            if (mod & KMOD_CTRL) keys |= kMkControl;
            const short delta = static_cast<short>(steps * kWheelDelta);
            Deliver(dialog, kWmMouseWheel,
                    (static_cast<unsigned>(static_cast<unsigned short>(delta)) << 16) | keys,
                    static_cast<std::intptr_t>((static_cast<unsigned>(my) << 16) |
                                               (static_cast<unsigned>(mx) & 0xFFFFu)));
            dialog.OnMouseWheel(keys, delta, Point{mx, my});
            break;
        }
        default:
            break;
    }
}

int DialogRunner::Run(CDialog& dialog) {
    dialog.m_bEnded = false;
    dialog.m_nResult = 0;
    if (!Create(dialog)) {
        PlatformNoteWindowFailure();
        return -1;
    }
    dialog.OnInitDialog();
    if (!dialog.m_bEnded) {
        SDL_ShowWindow(dialog.m_hWnd->sdl);
        SDL_RaiseWindow(dialog.m_hWnd->sdl);
        dialog.m_hWnd->needsPaint = true;
    }
    // The message loop: every waiting event first; when none waits, a paint
    // if the window needs one (the frame loop, since the frame branch of a
    // paint handler never validates); otherwise sleep until the next event.
    SDL_Event e;
    while (!dialog.m_bEnded) {
        if (PlatformTakeQuitRequest()) {
            RequestClose(dialog);  // SIGINT or SIGTERM
        } else if (SDL_PollEvent(&e)) {
            Dispatch(dialog, e);
        } else if (dialog.m_hWnd->needsPaint) {
            Paint(dialog);
        } else if (SDL_WaitEvent(&e)) {
            Dispatch(dialog, e);
        }
    }
    Destroy(dialog);
    return dialog.m_nResult;
}
