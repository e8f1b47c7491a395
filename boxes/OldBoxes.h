// Until the boxes move into this folder: what the platform's former box code
// (platform/GtkMessageBox.cpp, platform/MessageBox.cpp) was written against,
// provided by BoxesAdapter.cpp on top of the interrupt descriptor.
#pragma once

#include <SDL.h>

#include "platform/Dpi.h"

constexpr unsigned kMbOk = 0x00000000;
constexpr unsigned kMbIconError = 0x00000010;
constexpr unsigned kMbIconWarning = 0x00000030;
constexpr int kIdOk = 1;

enum class BoxOutcome { kAnswered, kInterrupted, kUnavailable };

// Called on the adapter's watcher thread once a signal has come while a box
// is up; removing a hook waits for a call in progress.
using SignalHook = void (*)();
void PlatformAddSignalHook(SignalHook hook);
void PlatformRemoveSignalHook(SignalHook hook);
// A signal has come (the interrupt descriptor is readable).
bool PlatformInterrupted();
unsigned long PlatformXWindow(SDL_Window* window);
bool EnvironmentCtypeIsUtf8();

void PlatformStartGtk();
void PlatformStopGtk();
BoxOutcome PlatformGtkMessageBox(const char* text, const char* caption, unsigned type,
                                 unsigned long owner);
// kIdOk once answered (or written on stderr), 0 when a signal closed it.
int ShowOldMessageBox(SDL_Window* owner, const char* text, const char* caption, unsigned type);
