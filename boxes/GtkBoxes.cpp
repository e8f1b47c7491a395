// Message boxes drawn by GTK 3, the desktop's toolkit: its fonts, theme and
// font resolution (Xft.dpi), so the boxes read like the rest of the desktop.
//
// The boxes' helper (BoxHelper.cpp) starts GTK, then waits in GTK's main loop
// for boxes to show; gtk_dialog_run runs a loop of its own inside it while a
// box is up. GTK's setlocale is switched off, as it was when GTK ran inside
// the program, which formats and parses numbers in the C locale; GTK works in
// UTF-8 whatever the locale.
//
// gtk_dialog_run is called through the helper's link to GTK, so a library
// preloaded into the program (the start-up benchmark's), which its child
// inherits, still replaces it.
#include "boxes/GtkBoxes.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <initializer_list>

#include "platform/Dpi.h"

namespace {

// The image in a message box is 48 pixels at 96 dpi, as GTK's dialog size,
// and beside the caption a title bar holds the window's icon and its buttons
// (openbox: icon, iconify, maximise, close) and their spacing, about 120.
constexpr int kImageSizeAt96 = 48;
constexpr int kTitleBarExtraAt96 = 120;

// The response a signal gives the box; GTK's own responses are negative
// and small, the OK button's is GTK_RESPONSE_OK.
constexpr int kResponseInterrupted = 1000;

GMainLoop* g_loop = nullptr;
GtkDialog* g_shownBox = nullptr;  // the box gtk_dialog_run is running, if any

const char* IconName(int icon) { return icon == kBoxIconError ? "dialog-error" : "dialog-warning"; }

// The width of the caption in the title bar: the toolkit's font, bold as
// title bars set it.
int CaptionWidth(GtkWidget* dialog, const char* caption) {
    PangoLayout* layout = gtk_widget_create_pango_layout(dialog, caption);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    return width;
}

// Whether the X window `owner` is on the screen: mapped, and its parents too.
// An owner already gone counts as not on the screen; the server's error for
// it is taken here rather than by GDK, which would end the helper.
bool OwnerViewable(GdkDisplay* gdk, unsigned long owner) {
    gdk_x11_display_error_trap_push(gdk);
    XWindowAttributes attributes;
    const bool viewable =
        XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(gdk), owner, &attributes) != 0 &&
        attributes.map_state == IsViewable;
    gdk_x11_display_error_trap_pop_ignored(gdk);
    return viewable;
}

// Name the box's owner once the box has an X window: on "realize", which comes
// as the box is shown, so a box that is never shown (answered by a stand-in
// for gtk_dialog_run) costs no window at all.
void SetOwner(GtkWidget* dialog, gpointer data) {
    const auto owner = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(data));
    GdkWindow* window = gtk_widget_get_window(dialog);
    if (!window || !GDK_IS_X11_WINDOW(window)) return;
    // GTK keeps a message dialog out of the task bar, where its owner stands
    // for it. A box whose owner is not on the screen (the main window stays
    // hidden through the start-up) would then leave nothing to click once it
    // is minimised: it goes in the task bar and the window lists like any
    // top-level window. Still before the box is mapped, so the window manager
    // reads it with the box's first state.
    if (owner == 0 || !OwnerViewable(gdk_window_get_display(window), owner)) {
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), FALSE);
    }
    if (owner == 0) return;
    // X window ids are the server's, so the hint holds across connections.
    XSetTransientForHint(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), owner);
}

// A box's window before it says anything: the message dialog with its OK
// button, and its stand-in parent. GTK wants a transient parent of its own for
// a dialog, and the owner is an SDL window, so a parent that never shows takes
// that place and the X hint names the real owner.
struct BoxFrame {
    GtkWidget* standIn = nullptr;
    GtkWidget* dialog = nullptr;
};

BoxFrame NewBoxFrame() {
    BoxFrame frame;
    frame.standIn = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    frame.dialog = gtk_message_dialog_new(GTK_WINDOW(frame.standIn), GTK_DIALOG_MODAL,
                                          GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, nullptr);
    gtk_window_set_position(GTK_WINDOW(frame.dialog), GTK_WIN_POS_CENTER);
    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(frame.dialog), "OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(frame.dialog), GTK_RESPONSE_OK);
    gtk_widget_grab_focus(ok);
    return frame;
}

// The frame of the next box, built while the program works between two boxes
// so that a box asked for costs only what it says and its showing.
BoxFrame g_spare;

void DestroyBoxFrame(BoxFrame& frame) {
    if (frame.dialog) gtk_widget_destroy(frame.dialog);
    if (frame.standIn) gtk_widget_destroy(frame.standIn);
    frame = BoxFrame();
}

// The box last answered: hidden at once, destroyed after the answer has gone.
BoxFrame g_answered;

// Between two boxes, while the program works: the answered box goes and the
// next one's frame is built.
gboolean TidyBetweenBoxes(gpointer) {
    DestroyBoxFrame(g_answered);
    if (!g_spare.dialog) g_spare = NewBoxFrame();
    return G_SOURCE_REMOVE;
}

// A message dialog as the boxes look, not yet realized, in the spare frame
// if there is one.
BoxFrame NewBox(const BoxRequest& box) {
    GtkMessageType kind = GTK_MESSAGE_INFO;
    if (box.icon == kBoxIconError) kind = GTK_MESSAGE_ERROR;
    if (box.icon == kBoxIconWarning) kind = GTK_MESSAGE_WARNING;
    BoxFrame frame = g_spare.dialog ? g_spare : NewBoxFrame();
    g_spare = BoxFrame();
    GtkWidget* dialog = frame.dialog;
    // Plain text, not markup, as the dialog's format "%s" would give it.
    g_object_set(dialog, "message-type", kind, "text", box.text.c_str(), nullptr);
    gtk_window_set_title(GTK_WINDOW(dialog), box.caption.c_str());

    // GTK 3 shows no image in a message dialog unless it is given one.
    GtkWidget* image = gtk_image_new_from_icon_name(IconName(box.icon), GTK_ICON_SIZE_DIALOG);
    gtk_image_set_pixel_size(GTK_IMAGE(image), ScaleForDpi(kImageSizeAt96, box.dpi));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(image);

    // The whole caption must fit in the title bar, even over a short text.
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_width(dialog, &minimum, &natural);
    const int wanted =
        CaptionWidth(dialog, box.caption.c_str()) + ScaleForDpi(kTitleBarExtraAt96, box.dpi);
    if (wanted > natural) gtk_window_set_default_size(GTK_WINDOW(dialog), wanted, -1);
    return frame;
}

void (*g_displayGone)() = nullptr;

int OnXIOError(Display*) {
    g_displayGone();
    return 0;
}

}  // namespace

bool GtkBoxesStart(void (*displayGone)()) {
    gtk_disable_setlocale();
    // The boxes name the program's X window as their owner.
    gdk_set_allowed_backends("x11,*");
    if (!gtk_init_check(nullptr, nullptr)) return false;
    g_loop = g_main_loop_new(nullptr, FALSE);
    // In place of GDK's own handler, which ends the process with a message
    // on a stderr nobody reads.
    g_displayGone = displayGone;
    XSetIOErrorHandler(OnXIOError);

    // The icons at the size the program will ask for: its own reading of the
    // same server's Xft.dpi.
    int dpi = kDefaultDpi;
    GdkDisplay* display = gdk_display_get_default();
    if (GDK_IS_X11_DISPLAY(display)) {
        dpi = DpiFromResources(XResourceManagerString(GDK_DISPLAY_XDISPLAY(display)));
    }
    const int imagePixels = ScaleForDpi(kImageSizeAt96, dpi);

    // The first box would otherwise pay for loading the theme's style sheets,
    // the icon theme and the font map, and for the first text layout: a box
    // built and measured here, never shown, leaves all of it in GTK's caches.
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    for (const int icon : {kBoxIconWarning, kBoxIconError}) {
        GdkPixbuf* pixbuf = gtk_icon_theme_load_icon(theme, IconName(icon), imagePixels,
                                                     static_cast<GtkIconLookupFlags>(0), nullptr);
        if (pixbuf) g_object_unref(pixbuf);
    }
    BoxRequest warm;
    warm.icon = kBoxIconWarning;
    warm.dpi = dpi;
    warm.text = "Orvenna";
    warm.caption = "Orvenna";
    BoxFrame used = NewBox(warm);
    DestroyBoxFrame(used);
    TidyBetweenBoxes(nullptr);
    return true;
}

void GtkBoxesRun() {
    g_main_loop_run(g_loop);
    DestroyBoxFrame(g_answered);
    DestroyBoxFrame(g_spare);
}

void GtkBoxesQuit() {
    if (g_loop) g_main_loop_quit(g_loop);
}

void GtkBoxesInterrupt() {
    if (g_shownBox) gtk_dialog_response(g_shownBox, kResponseInterrupted);
}

bool GtkBoxesShow(const BoxRequest& box, bool (*interrupted)()) {
    DestroyBoxFrame(g_answered);  // a box asked for before the tidying came round
    BoxFrame frame = NewBox(box);
    GtkWidget* dialog = frame.dialog;
    g_signal_connect_after(dialog, "realize", G_CALLBACK(SetOwner),
                           reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(box.owner)));

    int response = kResponseInterrupted;
    g_shownBox = GTK_DIALOG(dialog);
    // An interrupt read before the box came up has left nothing to close it.
    if (!interrupted()) response = gtk_dialog_run(GTK_DIALOG(dialog));
    g_shownBox = nullptr;
    // The box must be off the screen, its X window gone, when the program
    // goes on, not whenever GTK's loop next gets round to it. Tearing its
    // widgets down can wait until the program has its answer.
    gtk_widget_hide(dialog);
    gtk_widget_unrealize(dialog);
    gdk_display_flush(gdk_display_get_default());
    g_answered = frame;
    g_idle_add_full(G_PRIORITY_LOW, TidyBetweenBoxes, nullptr, nullptr);
    // OK, Enter, Space, Escape and the title bar's close all count as OK.
    return !(response == kResponseInterrupted || interrupted());
}
