/* The least a program can do to show one GTK message dialog: the yardstick
 * for what GTK adds to Orvenna's start-up time and peak memory. It starts
 * GTK, shows a warning dialog like the program's progress box, and prints
 * its own peak resident size (VmHWM) and the time from its start to the
 * dialog's close. Run it with the same answer-at-once preload as the program
 * (bench/AnswerBoxes.c) to measure both under the same conditions. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

/* CLOCK_MONOTONIC in milliseconds. */
static double NowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* The process's peak resident size (VmHWM) in kB; -1 where it cannot be read. */
static long PeakKb(void) {
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    if (!f) return -1;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "VmHWM:", 6) == 0) sscanf(line + 6, "%ld", &kb);
    }
    fclose(f);
    return kb;
}

int main(void) {
    const double start = NowMs();
    gtk_disable_setlocale();
    if (!gtk_init_check(NULL, NULL)) {
        fprintf(stderr, "BareGtkDialog: cannot open the display\n");
        return 1;
    }
    GtkWidget* dialog = gtk_message_dialog_new(NULL, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_NONE, "%s", "Генерирую карту высот....");
    gtk_window_set_title(GTK_WINDOW(dialog), "Нажмите ОК для продолжения");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
    GtkWidget* image = gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_DIALOG);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(image);
    gtk_widget_realize(dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    gdk_display_flush(gdk_display_get_default());
    printf("start-to-close-ms %.1f\npeak-kb %ld\n", NowMs() - start, PeakKb());
    return 0;
}
