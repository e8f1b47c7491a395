// Message boxes: the program's side. One OK button, an icon, owned by the
// program's window; GTK in the boxes' helper process, SDL's box where GTK
// cannot start, a line on stderr where neither can show anything.
#pragma once

struct SDL_Window;

enum class BoxIcon { kInformation, kWarning, kError };
enum class BoxEnd { kAnswered, kInterrupted, kDisplayGone };

// Start the helper at once, so the first box finds GTK ready.
void StartBoxes();
// Show a box until it is answered, a signal comes (interruptFd readable:
// level-triggered, readable once a signal came; polled, never read) or the
// display goes.
BoxEnd ShowBox(const char* text, const char* caption, BoxIcon icon, unsigned long ownerXWindow,
               SDL_Window* owner, int dpi, int interruptFd);
// The start-up's last box is answered: the helper exits, waited for.
void EndBoxes();
