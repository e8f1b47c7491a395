// Keys: SDL scancodes to virtual-key codes.
#include "platform/Internal.h"

// Translates an SDL key event into the two numbers that DialogRunner::Dispatch hands to OnKeyDown,
// a key code and its flags. Both functions read just the event and keep no state, so they can be
// called in either order. Contiguous scancode runs are mapped by offset, the rest by a switch.
unsigned VirtualKeyFromSdl(const SDL_Keysym& key) {
    const SDL_Scancode s = key.scancode;
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return 0x41u + (s - SDL_SCANCODE_A);
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return 0x31u + (s - SDL_SCANCODE_1);
    // SDL numbers 0 after 9, while the codes returned here put it before 1, so it cannot join the
    // range above.
    if (s == SDL_SCANCODE_0) return 0x30u;
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return 0x70u + (s - SDL_SCANCODE_F1);
    // Num Lock is not consulted: keypad 5 gives 0x61 + 4 = 0x65 either way.
    if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return 0x61u + (s - SDL_SCANCODE_KP_1);
    switch (s) {
        case SDL_SCANCODE_BACKSPACE: return kVkBack;
        case SDL_SCANCODE_TAB: return kVkTab;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return kVkReturn;
        // Left and right modifiers share one code; for Ctrl and Alt, KeyFlagsFromSdl still marks
        // the right-hand key.
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT: return kVkShift;
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL: return kVkControl;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT: return kVkMenu;
        case SDL_SCANCODE_PAUSE: return 0x13u;
        case SDL_SCANCODE_CAPSLOCK: return kVkCapital;
        case SDL_SCANCODE_ESCAPE: return kVkEscape;
        case SDL_SCANCODE_SPACE: return kVkSpace;
        case SDL_SCANCODE_PAGEUP: return 0x21u;
        case SDL_SCANCODE_PAGEDOWN: return 0x22u;
        case SDL_SCANCODE_END: return 0x23u;
        case SDL_SCANCODE_HOME: return 0x24u;
        case SDL_SCANCODE_LEFT: return kVkLeft;
        case SDL_SCANCODE_UP: return kVkUp;
        case SDL_SCANCODE_RIGHT: return kVkRight;
        case SDL_SCANCODE_DOWN: return kVkDown;
        case SDL_SCANCODE_INSERT: return 0x2Du;
        case SDL_SCANCODE_DELETE: return 0x2Eu;
        case SDL_SCANCODE_KP_0: return 0x60u;
        // Dispatch sends no key-down message for 0.
        default: return 0;
    }
}

unsigned KeyFlagsFromSdl(const SDL_KeyboardEvent& event) {
    unsigned flags = 0;
    switch (event.keysym.scancode) {
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_RALT:
        case SDL_SCANCODE_KP_ENTER:
        case SDL_SCANCODE_INSERT:
        case SDL_SCANCODE_DELETE:
        case SDL_SCANCODE_HOME:
        case SDL_SCANCODE_END:
        case SDL_SCANCODE_PAGEUP:
        case SDL_SCANCODE_PAGEDOWN:
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_DOWN: flags |= kKeyFlagExtended; break;
        default: break;
    }
    // Added to the extended bit, not replacing it: a held Left arrow repeats with 0x4100.
    if (event.repeat) flags |= kKeyFlagPreviousDown;
    return flags;
}
