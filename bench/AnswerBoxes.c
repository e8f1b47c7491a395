/* Preloaded (LD_PRELOAD) into a program under measurement: every message box
 * is answered OK the moment it would come up, so that start-up can be timed
 * without a person, or xdotool, in the loop. GTK's boxes end in
 * gtk_dialog_run; SDL's (the program's fallback, and the only boxes of builds
 * before GTK) in SDL_ShowMessageBox. Both are called through the dynamic
 * linker, so the definitions here win over the libraries'. */
#include <SDL.h>
#include <gtk/gtk.h>

gint gtk_dialog_run(GtkDialog* dialog) {
    (void)dialog;
    return GTK_RESPONSE_OK;
}

int SDL_ShowMessageBox(const SDL_MessageBoxData* data, int* buttonid) {
    if (buttonid) *buttonid = data && data->numbuttons > 0 ? data->buttons[0].buttonid : -1;
    return 0;
}
