// The program's icon: two pictures in the classic 16-colour palette.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "res/Resource.h"

TEST(IconTest, GroupHoldsA32And16PixelPictureIn16Colours) {
    const IconGroup* group = FindIconGroup(kIdAppIcon);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->count, 2);
    EXPECT_EQ(FindIconGroup(kIdAppIcon + 1), nullptr);
    const std::set<std::uint32_t> vga = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000,
                                         0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
                                         0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                         0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
    // The large picture first: the one the window and the icon theme start from.
    const int sizes[] = {32, 16};
    for (int i = 0; i < 2; ++i) {
        const IconImage& image = group->images[i];
        ASSERT_EQ(image.width, sizes[i]);
        ASSERT_EQ(image.height, sizes[i]);
        std::set<std::uint32_t> used;
        for (int p = 0; p < image.width * image.height; ++p) {
            const std::uint32_t argb = image.pixels[p];
            if (argb >> 24 == 0) continue;  // transparent
            EXPECT_TRUE(vga.count(argb)) << "pixel " << p << " 0x" << std::hex << argb;
            used.insert(argb);
        }
        // A picture, not a blank: the snow (white) and the rock (greys) at least.
        EXPECT_TRUE(used.count(0xFFFFFFFF));
        EXPECT_TRUE(used.count(0xFFC0C0C0));
        EXPECT_GE(used.size(), 5u);
    }
}
