// Message boxes drawn by GTK 3, the desktop's toolkit: its fonts, theme and
// font resolution (Xft.dpi), so the boxes read like the rest of the desktop.
//
// GTK starts at the first box, as far as a dialog needs it: gtk_init_check on
// the X display, no main loop of ours (gtk_dialog_run runs its own while the
// box is up). It must not change the process's locale: the program formats
// and parses numbers in the C locale, so GTK's setlocale is switched off; GTK
// works in UTF-8 whatever the locale.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/Internal.h"

namespace {

// The response a signal gives the box; GTK's own responses are negative
// and small, the OK button's is GTK_RESPONSE_OK.
constexpr int kResponseInterrupted = 1000;
// The image in a message box is 48 pixels at 96 dpi, as GTK's dialog size.
constexpr int kImageSizeAt96 = 48;
// Beside the caption, a title bar holds the window's icon and its buttons
// (openbox: icon, iconify, maximise, close) and their spacing, about this
// many pixels at 96 dpi.
constexpr int kTitleBarExtraAt96 = 120;

enum class GtkState { kUntried, kRunning, kFailed };
GtkState g_state = GtkState::kUntried;
GtkDialog* g_shownBox = nullptr;  // the box gtk_dialog_run is running, if any

gboolean InterruptBox(gpointer) {
    if (g_shownBox) gtk_dialog_response(g_shownBox, kResponseInterrupted);
    return G_SOURCE_REMOVE;
}

// On the signal watcher's thread: adding a source is safe from any thread
// and wakes the loop that gtk_dialog_run waits in.
void OnSignalDuringGtk() { g_idle_add(InterruptBox, nullptr); }

bool StartGtk() {
    if (g_state == GtkState::kUntried) {
        gtk_disable_setlocale();
        // The boxes name the program's X window as their owner.
        gdk_set_allowed_backends("x11,*");
        g_state = gtk_init_check(nullptr, nullptr) ? GtkState::kRunning : GtkState::kFailed;
        if (g_state == GtkState::kRunning) PlatformAddSignalHook(OnSignalDuringGtk);
    }
    return g_state == GtkState::kRunning;
}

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

void SetOwner(GtkWidget* dialog, unsigned long owner) {
    if (owner == 0) return;
    GdkWindow* window = gtk_widget_get_window(dialog);
    if (!window || !GDK_IS_X11_WINDOW(window)) return;
    // X window ids are the server's, so the hint holds across connections.
    XSetTransientForHint(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), owner);
}

}  // namespace

BoxOutcome PlatformGtkMessageBox(const char* text, const char* caption, unsigned type,
                                 unsigned long owner) {
    if (!StartGtk()) return BoxOutcome::kUnavailable;
    GtkMessageType kind = GTK_MESSAGE_INFO;
    const char* iconName = "dialog-information";
    if ((type & 0xF0u) == kMbIconError) {
        kind = GTK_MESSAGE_ERROR;
        iconName = "dialog-error";
    } else if ((type & 0xF0u) == kMbIconWarning) {
        kind = GTK_MESSAGE_WARNING;
        iconName = "dialog-warning";
    }
    // GTK wants a transient parent of its own for a dialog; the owner is an
    // SDL window, so a stand-in that never shows takes that place and the X
    // hint names the real owner.
    GtkWidget* standIn = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(standIn), GTK_DIALOG_MODAL, kind,
                                               GTK_BUTTONS_NONE, "%s", text);
    gtk_window_set_title(GTK_WINDOW(dialog), caption);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_widget_grab_focus(ok);

    // GTK 3.24 shows no image in a message dialog unless it is given one.
    const int dpi = PlatformScreenDpi();
    GtkWidget* image = gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_DIALOG);
    gtk_image_set_pixel_size(GTK_IMAGE(image), ScaleForDpi(kImageSizeAt96, dpi));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(image);

    // The whole caption must fit in the title bar, even over a short text.
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_width(dialog, &minimum, &natural);
    const int wanted = CaptionWidth(dialog, caption) + ScaleForDpi(kTitleBarExtraAt96, dpi);
    if (wanted > natural) gtk_window_set_default_size(GTK_WINDOW(dialog), wanted, -1);

    gtk_widget_realize(dialog);
    SetOwner(dialog, owner);

    int response = kResponseInterrupted;
    g_shownBox = GTK_DIALOG(dialog);
    // A signal before the box came up has left nothing to close it.
    if (!PlatformInterrupted()) response = gtk_dialog_run(GTK_DIALOG(dialog));
    g_shownBox = nullptr;
    gtk_widget_destroy(dialog);
    gtk_widget_destroy(standIn);
    // Without a main loop of ours, the box would stay on the screen until
    // the next box: send its destruction to the server now.
    gdk_display_flush(gdk_display_get_default());
    if (response == kResponseInterrupted || PlatformInterrupted()) return BoxOutcome::kInterrupted;
    // OK, Enter, Space, Escape and the title bar's close all count as OK.
    return BoxOutcome::kAnswered;
}
