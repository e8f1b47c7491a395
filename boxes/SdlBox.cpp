// orvenna-sdl-box: one message box drawn by SDL, where GTK cannot show it.
//
// Started as the GTK helper is (BoxHelper.cpp: the program's id as its one
// argument, the channel as descriptor 3, /dev/null for the standard three);
// reads one kBoxShow, shows it with SDL_ShowMessageBox and answers. The
// program interrupts it by killing it.
//
// The box is a fresh process rather than SDL's box inside the program: SDL's
// X11 box forks the calling process and opens a display in the child, which
// in a program with threads may find a lock another thread held at the fork
// (Xlib's, the allocator's) and wait on it for ever, and which kept the
// program's signal handlers, its descriptors and, under `kill -9`, its box
// on the screen. Here SDL forks a process with one thread, and that child is
// tied to this process as this one is tied to the program.
//
// On X11 SDL draws its box with X core fonts, choosing them by the locale
// the environment names; the program gives this process a UTF-8 one (see
// Boxes.cpp). The Cyrillic glyphs come from the X server's fonts (Debian
// xfonts-base).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "boxes/BoxChannel.h"
#include "boxes/BoxProcess.h"

namespace {

pid_t g_self = 0;

void TieForkedChild() { TieToParent(g_self); }

void Answer(char byte) { SendBoxFrame(kBoxChannelFd, kBoxAnswer, std::string(1, byte), 0); }

// This process's own connection to the display has broken: the server is
// gone, and SDL's box with it.
int OnXIOError(Display*) {
    SendBoxFrame(kBoxChannelFd, kBoxDisplayGone, std::string(), 0);
    _exit(0);
}

// The program's window as an SDL window of this process, for SDL to make the
// box transient for it and centre it over it; null when it cannot.
SDL_Window* WrapOwner(std::uint64_t owner) {
    if (owner == 0) return nullptr;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    return SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(owner)));
}

}  // namespace

int main(int argc, char** argv) {
    if (!EnterBoxProcess(argc, argv)) return 2;
    g_self = getpid();
    pthread_atfork(nullptr, nullptr, TieForkedChild);

    std::uint32_t kind = 0;
    std::string payload;
    BoxRequest box;
    if (ReceiveBoxFrame(kBoxChannelFd, 0, &kind, &payload) != BoxReceive::kFrame ||
        kind != kBoxShow || !DecodeBoxRequest(payload, &box)) {
        return 2;
    }

    // A connection of this process's own, which tells whether the display has
    // gone: SDL's box fails the same way when it cannot open the display as
    // when the display goes while the box is up.
    Display* display = nullptr;
    const char* named = std::getenv("DISPLAY");
    if (named && *named) {
        display = XOpenDisplay(nullptr);
        if (!display) {
            SendBoxFrame(kBoxChannelFd, kBoxDisplayGone, std::string(), 0);
            return 0;
        }
        XSetIOErrorHandler(OnXIOError);
    }

    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if (box.icon == kBoxIconError) flags = SDL_MESSAGEBOX_ERROR;
    if (box.icon == kBoxIconWarning) flags = SDL_MESSAGEBOX_WARNING;
    const SDL_MessageBoxButtonData ok = {
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "OK"};
    SDL_MessageBoxData data{};
    data.flags = flags;
    data.window = display ? WrapOwner(box.owner) : nullptr;
    data.title = box.caption.c_str();
    data.message = box.text.c_str();
    data.numbuttons = 1;
    data.buttons = &ok;
    int pressed = 0;
    if (SDL_ShowMessageBox(&data, &pressed) == 0) {
        Answer(kBoxAnswered);
    } else {
        // A display that went away while the box was up ends here, in the
        // handler above.
        if (display) XSync(display, False);
        Answer(kBoxNotAnswered);
    }
    // The owner was only wrapped: SDL leaves a foreign window as it is.
    SDL_Quit();
    if (display) XCloseDisplay(display);
    return 0;
}
