// An X protocol error must not end the program: Xlib's default handler calls
// exit(1), which is what a GL driver that cannot load used to do to it (the
// server's refusal of an indirect GLX context arrives as such an error).
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/window/WindowHelpers.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

TEST(XErrors, AProtocolErrorAfterTheDesktopOpensLeavesTheProcessRunning) {
    TestWindow window;
    if (!window.get()) GTEST_SKIP() << "needs the X display of the test command";
    // The handler is per process, so a connection of our own sees it too.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XFreePixmap(display, 0x1F00001);  // no such pixmap: BadPixmap
    XSync(display, False);            // the error arrives here
    XCloseDisplay(display);
    SUCCEED() << "still running after the error";
}
