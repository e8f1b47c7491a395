// Message boxes: GTK's message dialog, or SDL's box where GTK cannot open
// the display, or one line on stderr where neither can show anything.
//
// Implemented: a modal box with one OK button and an error, warning or
// information icon, owned by the window, UTF-8 texts; SIGINT and SIGTERM
// close it.
// Not implemented: other buttons (OK/Cancel, Yes/No, ...), default-button
// and modality styles.
//
// On X11 SDL draws its box with X core fonts, choosing them by the locale
// the environment names (its box code calls setlocale with ""). With LANG
// unset or "C" the fonts it loads cannot show UTF-8 and the text comes out
// blank, so for such an environment the box is shown with LC_ALL=C.UTF-8.
// The Cyrillic glyphs come from the X server's fonts (Debian xfonts-base).
//
// SDL shows its box from a child process and waits for it; a signal ends
// that child, and the box's parent wait then returns.
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "boxes/OldBoxes.h"

bool EnvironmentCtypeIsUtf8() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return false;
    const char* codeset = nl_langinfo_l(CODESET, loc);
    const bool utf8 =
        codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    freelocale(loc);
    return utf8;
}

namespace {

// Sets LC_ALL=C.UTF-8 for its lifetime when the environment's character type
// is not UTF-8, and puts the old value back afterwards.
class Utf8Environment {
public:
    Utf8Environment() {
        if (EnvironmentCtypeIsUtf8()) return;
        const char* old = getenv("LC_ALL");
        m_hadOld = old != nullptr;
        if (m_hadOld) m_old = old;
        setenv("LC_ALL", "C.UTF-8", 1);
        m_changed = true;
    }
    ~Utf8Environment() {
        if (!m_changed) return;
        if (m_hadOld) {
            setenv("LC_ALL", m_old.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }
    Utf8Environment(const Utf8Environment&) = delete;
    Utf8Environment& operator=(const Utf8Environment&) = delete;

private:
    bool m_changed = false;
    bool m_hadOld = false;
    std::string m_old;
};

// On the signal watcher's thread while SDL's box is up: end the children of
// the user-interface thread, which is where SDL forks the box. Killed, not
// asked: they inherit the platform's handler, which only takes note.
void EndSdlBoxChild() {
    const std::string self = std::to_string(getpid());
    std::ifstream children("/proc/" + self + "/task/" + self + "/children");
    long pid = 0;
    while (children >> pid) {
        if (pid > 0) kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

// SDL's box (its X11 box or whatever its video driver offers); false when
// it could not be shown.
bool ShowSdlBox(SDL_Window* owner, const char* text, const char* caption, unsigned type) {
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    const unsigned icon = type & 0xF0u;
    if (icon == kMbIconError) flags = SDL_MESSAGEBOX_ERROR;
    if (icon == kMbIconWarning) flags = SDL_MESSAGEBOX_WARNING;

    const SDL_MessageBoxButtonData ok = {
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdOk,
        "OK"};
    SDL_MessageBoxData box{};
    box.flags = flags;
    box.window = owner;
    box.title = caption;
    box.message = text;
    box.numbuttons = 1;
    box.buttons = &ok;

    int pressed = 0;
    PlatformAddSignalHook(EndSdlBoxChild);
    int status = -1;
    if (!PlatformInterrupted()) {
        Utf8Environment utf8;
        status = SDL_ShowMessageBox(&box, &pressed);
    }
    PlatformRemoveSignalHook(EndSdlBoxChild);
    return status == 0;
}

}  // namespace

int ShowOldMessageBox(SDL_Window* owner, const char* text, const char* caption, unsigned type) {
    if (!text) text = "";
    if (!caption) caption = "";
    // After a signal no box comes up: the program is on its way out.
    if (PlatformInterrupted()) return 0;
    switch (PlatformGtkMessageBox(text, caption, type, PlatformXWindow(owner))) {
        case BoxOutcome::kAnswered: return kIdOk;
        case BoxOutcome::kInterrupted: return 0;
        case BoxOutcome::kUnavailable: break;
    }
    const bool shown = ShowSdlBox(owner, text, caption, type);
    if (PlatformInterrupted()) return 0;
    if (!shown) {
        // No box could be shown at all: the text must still reach the user.
        std::fprintf(stderr, "%s: %s\n", caption, text);
    }
    return kIdOk;
}
