/* The reference an end-to-end test compares a message box's text with: each
 * text given on the command line as GTK draws it in a plain label, in the
 * same theme, font and font resolution (Xft.dpi) as the box's message, one
 * label under the other with blank rows between them.
 *
 *   orvenna_text_reference TITLE TEXT...
 *
 * opens one window named TITLE on $DISPLAY and stays until it is closed or
 * killed. Photograph it (import -window <id>) and split the picture into its
 * lines of ink: line i is TEXT i, pixel for pixel as the box shows it. */
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s TITLE TEXT...\n", argv[0]);
        return 2;
    }
    /* The program's own boxes run GTK without its setlocale: so does this. */
    gtk_disable_setlocale();
    if (!gtk_init_check(NULL, NULL)) {
        fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[1]);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    gtk_container_set_border_width(GTK_CONTAINER(column), 16);
    for (int i = 2; i < argc; ++i) {
        GtkWidget* label = gtk_label_new(argv[i]);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(window), column);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
