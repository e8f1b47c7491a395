// The face of libOrvennaBoxes.so, the program's private module that holds the
// GTK message boxes. The platform loads it by absolute path from the
// program's own directory on the thread that becomes GTK's, so that neither
// GTK's libraries nor their start weigh on the program's own start.
//
// Calls marked "GTK's thread" are made only on the thread that called
// OrvennaBoxesStart; the others may come from any thread.
#pragma once

extern "C" {

// The icon a box shows.
enum OrvennaBoxIcon { kOrvennaBoxInformation = 0, kOrvennaBoxWarning = 1, kOrvennaBoxError = 2 };

// One box to show. Sizes are in pixels, already scaled to the desktop's dpi.
struct OrvennaBox {
    const char* text;
    const char* caption;
    int icon;                  // an OrvennaBoxIcon
    unsigned long owner;       // the X window the box is transient for, 0: none
    int imagePixels;           // the icon's size
    int titleBarExtraPixels;   // what a title bar holds beside the caption
    int (*interrupted)(void);  // non-zero once the box must not come up
};

// GTK's thread: start GTK on the X display and prepare what the first box
// needs (theme, icons at imagePixels, fonts). 1 when GTK runs, 0 when it
// cannot open the display.
typedef int (*OrvennaBoxesStartFn)(int imagePixels);
// GTK's thread: run its main loop until OrvennaBoxesQuit.
typedef void (*OrvennaBoxesRunFn)(void);
// Queue call(data) for GTK's thread's loop; never runs it in the caller.
typedef void (*OrvennaBoxesPostFn)(int (*call)(void*), void* data);
// End the loop of OrvennaBoxesRun, also when asked before it has begun.
typedef void (*OrvennaBoxesQuitFn)(void);
// Close the box being shown, if any, as a signal closes it.
typedef void (*OrvennaBoxesInterruptFn)(void);
// GTK's thread: show a modal box with one OK button until it is answered or
// interrupted. 1 when answered, 0 when interrupted.
typedef int (*OrvennaBoxesShowFn)(const OrvennaBox* box);

// The entry points themselves, for a build that links the module's code
// into the program (ORVENNA_BOXES_MODULE off) instead of loading it.
int OrvennaBoxesStart(int imagePixels);
void OrvennaBoxesRun(void);
void OrvennaBoxesPost(int (*call)(void*), void* data);
void OrvennaBoxesQuit(void);
void OrvennaBoxesInterrupt(void);
int OrvennaBoxesShow(const OrvennaBox* box);

}  // extern "C"
