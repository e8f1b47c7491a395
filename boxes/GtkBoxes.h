// GTK's side of the message boxes, in the boxes' helper (orvenna-boxes). All
// of it runs on the helper's one thread.
#pragma once

#include "boxes/BoxChannel.h"

// Start GTK on the X display and prepare what the first box needs (theme,
// icons at the desktop's size, fonts); false when it cannot open the display.
// `displayGone` runs, and must not return, once the connection to the display
// breaks (the server has gone).
bool GtkBoxesStart(void (*displayGone)());
// GTK's main loop, until GtkBoxesQuit.
void GtkBoxesRun();
void GtkBoxesQuit();
// Close the box being shown, if any, as an interrupt closes it.
void GtkBoxesInterrupt();
// Show a modal box with one OK button until it is answered or interrupted;
// `interrupted` tells whether it must not come up or count as answered.
// True when answered.
bool GtkBoxesShow(const BoxRequest& box, bool (*interrupted)());
