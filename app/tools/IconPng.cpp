// Build-time tool: writes one picture of the program's icon group as a PNG, for
// the desktop's icon theme. Usage: orvenna_icon_png <size> <output.png>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "res/Resource.h"
#include "tools/Png.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <size> <output.png>\n", argv[0]);
        return 2;
    }
    const int size = std::atoi(argv[1]);
    const IconGroup* group = FindIconGroup(kIdAppIcon);
    if (group == nullptr) {
        std::fprintf(stderr, "%s: no icon group %d\n", argv[0], kIdAppIcon);
        return 1;
    }
    for (int i = 0; i < group->count; ++i) {
        const IconImage& image = group->images[i];
        if (image.width != size || image.height != size) continue;
        if (!WritePng(argv[2], image.width, image.height, image.pixels)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "%s: icon group %d has no %dx%d picture\n", argv[0], kIdAppIcon, size,
                 size);
    return 1;
}
