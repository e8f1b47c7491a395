// Build-time tool: writes the program's icon at one size as a PNG, for the
// desktop's icon theme. Usage: orvenna_icon_png <size> <output.png>
//
// The picture is the largest of the icon group's images whose side divides
// the size, enlarged by that whole factor with nearest-neighbour sampling, so
// the pixel art stays crisp at every size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "res/Resource.h"
#include "tools/Png.h"

namespace {

// Each source pixel becomes a factor x factor block.
std::vector<std::uint32_t> Enlarge(const IconImage& image, int factor) {
    const int side = image.width * factor;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            out[static_cast<std::size_t>(y) * side + x] =
                image.pixels[(y / factor) * image.width + x / factor];
        }
    }
    return out;
}

}  // namespace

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
    const IconImage* best = nullptr;
    for (int i = 0; i < group->count; ++i) {
        const IconImage& image = group->images[i];
        if (image.width != image.height || size <= 0 || size % image.width != 0) continue;
        if (best == nullptr || image.width > best->width) best = &image;
    }
    if (best == nullptr) {
        std::fprintf(stderr, "%s: icon group %d has no picture that scales to %dx%d\n", argv[0],
                     kIdAppIcon, size, size);
        return 1;
    }
    const std::vector<std::uint32_t> pixels = Enlarge(*best, size / best->width);
    if (!WritePng(argv[2], size, size, pixels.data())) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
