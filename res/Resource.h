// The program's resources: the main window's dialog template and the icon
// group, their ids and their lookups. Defined here and used by the platform
// layer, which includes this header; nothing of ours is included from here.
#pragma once

#include <cstdint>

constexpr int kIdMainDialog = 102;  // dialog template of the main window
constexpr int kIdAppIcon = 128;     // icon group of the program

// A dialog template: placement and size in dialog units, caption, font.
struct DialogTemplate {
    int id;
    int x, y;             // dialog units
    int cx, cy;           // dialog units
    const char* caption;  // UTF-8
    int fontPointSize;
    const char* fontName;
};

// One picture of an icon: width x height pixels, 0xAARRGGBB, rows top down.
struct IconImage {
    int width;
    int height;
    const std::uint32_t* pixels;
};

// An icon group: the pictures of one icon, one per size.
struct IconGroup {
    int id;
    const IconImage* images;
    int count;
};

// Look up the program's resources by id; null when there is none.
const DialogTemplate* FindDialogTemplate(int id);
const IconGroup* FindIconGroup(int id);
