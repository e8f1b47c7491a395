// Message boxes with one OK button: GTK's message dialog in the desktop's
// theme and font, drawn by the boxes' helper (orvenna-boxes, beside the
// program); SDL's box (orvenna-sdl-box) where GTK cannot open the display;
// the box's caption and text on stderr where neither can show anything.
//
// For one thread of the program (the user-interface thread), which must live
// as long as the boxes: each box is shown by a process of its own, which the
// kernel ends when the thread that started it ends, and with the program at
// the latest.
#pragma once

enum class BoxIcon { kWarning, kError };
enum class BoxEnd { kAnswered, kInterrupted, kDisplayGone };

// Start the helper at once (no-op if running), so the first box finds GTK ready.
void StartBoxes();
// Show one modal box with one OK button and wait for it. ownerXWindow: the X window it is
// transient for (0: none), also for SDL's fallback box, whose process names it itself; dpi: the
// desktop's font resolution as the platform reads it (sizes scale by it); interruptFd: a descriptor
// that becomes readable (level-triggered) once the program must stop (a signal came); ShowBox polls
// it and never reads from it; readable on entry → no box, kInterrupted at once. kDisplayGone: the X
// display went away while the box was up (or before).
BoxEnd ShowBox(const char* text, const char* caption, BoxIcon icon, unsigned long ownerXWindow,
               int dpi, int interruptFd);
// The start-up's last box is answered: the helper exits and is waited for; a later ShowBox
// starts it again.
void EndBoxes();
