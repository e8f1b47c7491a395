/* Preloaded into the programs the start-up benchmark launches: every message
   box is answered with OK the moment it is asked for, so that the launch is
   timed without anyone reading the boxes. Both the SDL message box and the GTK
   dialog run are replaced, so the same library serves whichever toolkit shows
   the boxes; whatever the toolkit does before the run (starting, building the
   dialog) still happens and is timed. */
#include <SDL.h>

/* The button that Return would press, else the first one. */
int SDL_ShowMessageBox(const SDL_MessageBoxData* data, int* buttonid) {
    if (buttonid && data && data->numbuttons > 0) {
        *buttonid = data->buttons[0].buttonid;
        for (int i = 0; i < data->numbuttons; ++i) {
            if (data->buttons[i].flags & SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT) {
                *buttonid = data->buttons[i].buttonid;
                break;
            }
        }
    }
    return 0;
}

/* GTK_RESPONSE_OK; the dialog itself is not looked at. */
int gtk_dialog_run(void* dialog) {
    (void)dialog;
    return -5;
}
