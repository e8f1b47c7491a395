// The desktop's font resolution (Xft.dpi) and the sizes that follow it.
// Shared by the platform and the boxes' helper; needs Xlib alone.
#pragma once

// The font resolution the window's sizes are given for, and the range a
// desktop's setting is held to: below 48 the main window would be smaller than
// its own frame, above 480 larger than any screen sold today.
constexpr int kDefaultDpi = 96;
constexpr int kMinDpi = 48;
constexpr int kMaxDpi = 480;
// The resolution an Xft.dpi value names, rounded to whole dots per inch and
// held to kMinDpi..kMaxDpi; kDefaultDpi for a missing or unreadable value.
int DpiFromResourceValue(const char* value);
// The Xft.dpi setting of an X resource database in its text form (what
// RESOURCE_MANAGER holds); kDefaultDpi when it has none.
int DpiFromResources(const char* resources);
// A size in pixels at kDefaultDpi, scaled to dpi and rounded to nearest.
int ScaleForDpi(int pixelsAt96, int dpi);
// The desktop's font resolution, read from the X server once: from what
// PlatformTakeScreenDpi was given, else through a connection of its own.
int PlatformScreenDpi();
// Take the font resolution from `resources`, the RESOURCE_MANAGER text of a
// connection just opened to the X server, so that PlatformScreenDpi needs no
// connection of its own.
void PlatformTakeScreenDpi(const char* resources);
