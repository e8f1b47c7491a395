// The program's icon: the pictures of icon group 128, one per size, and their
// lookup. Nothing of ours is included from here.
#pragma once

#include <cstdint>

constexpr int kIdAppIcon = 128;  // icon group of the program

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

// The icon group `id`; null when there is none.
const IconGroup* FindIconGroup(int id);
