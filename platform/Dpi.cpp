// The desktop's font resolution and what it does to dialog sizes.
//
// GTK and Qt take the font resolution from the Xft.dpi resource in the X
// resource database (the root window's RESOURCE_MANAGER property, as xrdb
// writes it). Dialogs follow the same setting so that the main window and the
// message boxes grow together on a high-resolution screen.
#include "platform/Dpi.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

int DpiFromResourceValue(const char* value) {
    if (!value) return kDefaultDpi;
    errno = 0;
    char* end = nullptr;
    const double dpi = std::strtod(value, &end);
    if (end == value || errno == ERANGE || !std::isfinite(dpi) || dpi <= 0.0) return kDefaultDpi;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return kDefaultDpi;
    if (dpi < kMinDpi) return kMinDpi;
    if (dpi > kMaxDpi) return kMaxDpi;
    return static_cast<int>(std::lround(dpi));
}

int DpiFromResources(const char* resources) {
    if (!resources) return kDefaultDpi;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    if (!db) return kDefaultDpi;
    char* type = nullptr;
    XrmValue value{};
    int dpi = kDefaultDpi;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        dpi = DpiFromResourceValue(value.addr);
    }
    XrmDestroyDatabase(db);
    return dpi;
}

int ScaleForDpi(int pixelsAt96, int dpi) {
    // Half a pixel rounds up, so 419 at 1.5 times comes to 629.
    const long scaled = static_cast<long>(pixelsAt96) * dpi;
    return static_cast<int>((scaled + kDefaultDpi / 2) / kDefaultDpi);
}

namespace {

int g_screenDpi = 0;  // 0 until read

int ReadScreenDpi() {
    // A connection of its own: the resource string is read when it opens.
    int dpi = kDefaultDpi;
    if (Display* display = XOpenDisplay(nullptr)) {
        dpi = DpiFromResources(XResourceManagerString(display));
        XCloseDisplay(display);
    }
    return dpi;
}

}  // namespace

void PlatformTakeScreenDpi(const char* resources) { g_screenDpi = DpiFromResources(resources); }

int PlatformScreenDpi() {
    if (g_screenDpi == 0) g_screenDpi = ReadScreenDpi();
    return g_screenDpi;
}
