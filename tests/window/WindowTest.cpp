// The main window on the test display: its size at the desktop's font
// resolution (Xft.dpi) and the range that is held to, the fixed frame that
// offers move and close only, the outer size the viewport takes (asked of the
// window manager before the window shows), its icon and its caption.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/TerrainDlg.h"
#include "platform/Dpi.h"
#include "res/Resource.h"
#include "tests/window/WindowHelpers.h"

// Last: Xlib's macros (None, Success, ...) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The root window's RESOURCE_MANAGER, as xrdb writes it: set for a case, put
// back as it was when the test ends.
class Resources {
public:
    Resources() : m_display(XOpenDisplay(nullptr)) {
        if (!m_display) return;
        if (const char* text = XResourceManagerString(m_display)) {
            m_had = true;
            m_old = text;
        }
    }
    ~Resources() {
        if (!m_display) return;
        if (m_had) {
            Set(m_old.c_str());
        } else {
            Set(nullptr);
        }
        XCloseDisplay(m_display);
    }
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    // Null removes the property: no Xft.dpi at all.
    void Set(const char* text) {
        const Window root = DefaultRootWindow(m_display);
        if (text) {
            XChangeProperty(m_display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text),
                            static_cast<int>(std::string(text).size()));
        } else {
            XDeleteProperty(m_display, root, XA_RESOURCE_MANAGER);
        }
        XSync(m_display, False);
    }
    // The font resolution a program starting now reads.
    static int DpiNow() {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return 0;
        const int dpi = DpiFromResources(XResourceManagerString(display));
        XCloseDisplay(display);
        return dpi;
    }

private:
    Display* m_display;
    bool m_had = false;
    std::string m_old;
};

// The window's size hints as X holds them; zeros where it has none.
struct SizeHints {
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};
SizeHints ReadSizeHints(const DesktopWindow* window) {
    SizeHints hints;
    XSizeHints x{};
    long supplied = 0;
    if (XGetWMNormalHints(window->display, window->xid, &x, &supplied)) {
        if (x.flags & PMinSize) hints.minWidth = x.min_width, hints.minHeight = x.min_height;
        if (x.flags & PMaxSize) hints.maxWidth = x.max_width, hints.maxHeight = x.max_height;
    }
    return hints;
}

struct MotifHints {
    bool found = false;
    long flags = 0, functions = 0, decorations = 0;
};

// The _MOTIF_WM_HINTS property of an X window, read on a connection of its
// own; not found (and zeros) where it has none.
MotifHints ReadMotifHints(unsigned long xid) {
    MotifHints hints;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return hints;
    const Atom atom = XInternAtom(display, "_MOTIF_WM_HINTS", True);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (atom != None &&
        XGetWindowProperty(display, xid, atom, 0, 5, False, atom, &type, &format, &items, &after,
                           &data) == Success &&
        data && type == atom && format == 32 && items >= 3) {
        const auto* v = reinterpret_cast<const long*>(data);
        hints = MotifHints{true, v[0], v[1], v[2]};
    }
    if (data) XFree(data);
    XCloseDisplay(display);
    return hints;
}

// _NET_FRAME_EXTENTS of an X window as left, right, top, bottom; empty without one.
std::vector<int> FrameExtentsOf(unsigned long xid) {
    const std::string out = Shell("xprop -id " + std::to_string(xid) + " _NET_FRAME_EXTENTS");
    std::vector<int> v;
    const auto eq = out.find(" = ");
    if (eq == std::string::npos) return v;
    std::istringstream in(out.substr(eq + 3));
    int n;
    char comma;
    while (in >> n) {
        v.push_back(n);
        in >> comma;
    }
    return v;
}

bool HaveDisplay() { return std::getenv("DISPLAY") != nullptr && OpenDesktop(); }

}  // namespace

TEST(WindowTest, TheMainWindowsSizeFollowsXftDpiHeldTo48To480AndCannotBeChanged) {
    if (!HaveDisplay()) GTEST_SKIP() << "needs the X display of the test command";
    struct Case {
        const char* resources;  // null: no resource database at all
        int dpi, width, height;
    };
    const Case cases[] = {
        {nullptr, 96, 419, 284},
        {"Xcursor.size:\t24\n", 96, 419, 284},
        {"Xft.dpi:\t144\n", 144, 629, 426},
        {"Xft.dpi:\t192\n", 192, 838, 568},
        {"Xft.dpi:\t30\n", 48, 210, 142},
        {"Xft.dpi:\t1000\n", 480, 2095, 1420},
    };
    Resources resources;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources ? c.resources : "(no resources)");
        resources.Set(c.resources);
        const int dpi = Resources::DpiNow();
        EXPECT_EQ(dpi, c.dpi);
        const WindowSize size = MainWindowClientSize(dpi);
        TestWindow window(size.width, size.height);
        ASSERT_NE(window.get(), nullptr);
        const WindowSize client = ClientSize(window.get());
        EXPECT_EQ(client.width, c.width);
        EXPECT_EQ(client.height, c.height);
        const SizeHints hints = ReadSizeHints(window.get());
        EXPECT_EQ(hints.minWidth, c.width);
        EXPECT_EQ(hints.maxWidth, c.width);
        EXPECT_EQ(hints.minHeight, c.height);
        EXPECT_EQ(hints.maxHeight, c.height);
    }
}

TEST(WindowTest, TheFrameOffersMoveAndCloseOnlyBeforeAndAfterTheWindowShows) {
    TestWindow window;
    if (!window.get()) GTEST_SKIP() << "needs the X display of the test command";
    const MotifHints hidden = ReadMotifHints(window.get()->xid);
    // Read again once mapped: SDL must not have put its own hints back.
    window.ShowAndTakeFirstPaint();
    const MotifHints shown = ReadMotifHints(window.get()->xid);
    for (const MotifHints& h : {hidden, shown}) {
        ASSERT_TRUE(h.found);
        EXPECT_EQ(h.flags, 0x3);         // functions and decorations given
        EXPECT_EQ(h.functions, 0x24);    // move, close
        EXPECT_EQ(h.decorations, 0x1A);  // border, title, window menu
    }
}

TEST(WindowTest, TheOuterSizeIsTheClientAreaPlusTheManagersFrameBeforeAndAfterShowing) {
    TestWindow window;
    if (!window.get()) GTEST_SKIP() << "needs the X display of the test command";
    const WindowSize hidden = OuterSize(window.get());
    const WindowSize client = ClientSize(window.get());
    window.ShowAndTakeFirstPaint();
    // Give the manager time to frame the window.
    std::vector<int> extents;
    for (int i = 0; i < 100 && extents.size() != 4; ++i) {
        extents = FrameExtentsOf(window.get()->xid);
        if (extents.size() != 4) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(extents.size(), 4u) << "the window manager put no frame round the window";
    int t = 0, l = 0, b = 0, r = 0;
    for (int i = 0; i < 100 && (t | l | b | r) == 0; ++i) {
        SDL_PumpEvents();
        SDL_GetWindowBordersSize(window.get()->sdl, &t, &l, &b, &r);
        if ((t | l | b | r) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const WindowSize shown = OuterSize(window.get());
    std::printf("frame: left %d right %d top %d bottom %d\n", extents[0], extents[1], extents[2],
                extents[3]);
    EXPECT_GT(extents[2], 0) << "no title bar";
    EXPECT_EQ(shown.width, client.width + extents[0] + extents[1]);
    EXPECT_EQ(shown.height, client.height + extents[2] + extents[3]);
    // What the start-up reads before the window shows is what it has shown.
    EXPECT_EQ(hidden.width, shown.width);
    EXPECT_EQ(hidden.height, shown.height);
}

TEST(WindowTest, TheIconIsOurPicture) {
    TestWindow window;
    if (!window.get()) GTEST_SKIP() << "needs the X display of the test command";
    const IconGroup* group = FindIconGroup(kIdAppIcon);
    ASSERT_NE(group, nullptr);
    const IconImage& icon = group->images[0];
    SetWindowIcon(window.get(), icon.width, icon.height, icon.pixels);
    window.ShowAndTakeFirstPaint();
    const std::string property = Shell("xprop -id " + std::to_string(window.get()->xid) +
                                       " -f _NET_WM_ICON 32c _NET_WM_ICON");
    // Width, height, then the pixels as 0xAARRGGBB, rows top down.
    std::string want = "_NET_WM_ICON(CARDINAL) = 32, 32";
    for (int p = 0; p < 32 * 32; ++p) want += ", " + std::to_string(icon.pixels[p]);
    EXPECT_EQ(property, want + "\n");
}

// A caption beyond ASCII reaches the window manager whole, in both the
// EWMH name and the ICCCM one, though the program runs in the "C" locale.
TEST(WindowTest, ACaptionChangeReachesTheManagerAsUtf8) {
    TestWindow window;
    if (!window.get()) GTEST_SKIP() << "needs the X display of the test command";
    window.ShowAndTakeFirstPaint();
    SetWindowCaption(window.get(), kWorldsEndCaption);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        ASSERT_EQ(
            XGetWindowProperty(display, window.get()->xid, XInternAtom(display, name, False), 0,
                               1024, False, AnyPropertyType, &type, &format, &items, &after, &data),
            Success);
        ASSERT_NE(data, nullptr) << name;
        EXPECT_EQ(type, utf8) << name;
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(data), items),
            "Orvenna \xE2\x80\x94 \xD0\xBA\xD1\x80\xD0\xB0\xD0\xB9 \xD0\xBC\xD0\xB8\xD1\x80\xD0"
            "\xB0: \xD0\xB4\xD0\xB0\xD0\xBB\xD1\x8C\xD1\x88\xD0\xB5 \xD0\xB7\xD0\xB5\xD0\xBC"
            "\xD0\xBB\xD0\xB8 \xD0\xBD\xD0\xB5\xD1\x82")
            << name;
        XFree(data);
    }
    XCloseDisplay(display);
}
