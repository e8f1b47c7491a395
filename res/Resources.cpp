// Dialog templates of the program.
#include "res/Resource.h"

namespace {

// The main window: a dialog without controls at (0, 0), 279 x 175 dialog
// units, laid out in 8-point MS Sans Serif.
const DialogTemplate kDialogTemplates[] = {
    {kIdMainDialog, 0, 0, 279, 175, "Orvenna", 8, "MS Sans Serif"},
};

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& t : kDialogTemplates) {
        if (t.id == id) return &t;
    }
    return nullptr;
}
