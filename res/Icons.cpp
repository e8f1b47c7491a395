// Icon group 128: a mountain with a snowy peak under a sunny sky, 32 x 32 and
// 16 x 16, drawn in the classic 16-colour palette as character art.
#include <array>
#include <cstdint>

#include "res/Resource.h"

namespace {

// One letter per palette entry; '.' is transparent (outside the icon's mask).
struct PaletteEntry {
    char key;
    std::uint32_t argb;
};
constexpr PaletteEntry kPalette[] = {
    {'k', 0xFF000000}, {'m', 0xFF800000}, {'g', 0xFF008000}, {'o', 0xFF808000},
    {'n', 0xFF000080}, {'p', 0xFF800080}, {'t', 0xFF008080}, {'s', 0xFFC0C0C0},
    {'d', 0xFF808080}, {'r', 0xFFFF0000}, {'l', 0xFF00FF00}, {'y', 0xFFFFFF00},
    {'b', 0xFF0000FF}, {'f', 0xFFFF00FF}, {'a', 0xFF00FFFF}, {'w', 0xFFFFFFFF},
};

// The 0xAARRGGBB colour a letter of the art stands for.
constexpr std::uint32_t ArgbOf(char key) {
    for (const PaletteEntry& e : kPalette) {
        if (e.key == key) return e.argb;
    }
    return 0x00000000;  // '.', transparent
}

// The N x N letters of a picture as pixels, rows top down.
template <int N>
constexpr std::array<std::uint32_t, N * N> Pixels(const char* const (&art)[N]) {
    std::array<std::uint32_t, N * N> out{};
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) out[y * N + x] = ArgbOf(art[y][x]);
    }
    return out;
}

// One row of the picture a line, so that it reads as a picture.
// clang-format off
constexpr const char* kArt32[] = {
    "...kkkkkkkkkkkkkkkkkkkkkkkkkk...",
    ".kkkaaaaaaaaaaaaaaaaaaaaaaaakkk.",
    ".kaaaaaaaaaaaaaaaaaaaaaaaaaaaak.",
    "kkaaaaaaaaaaaaaaaaaaaaaaaaaaaakk",
    "kaaaaaaaaaaaaaaaaaaaaaaaaaaaaaak",
    "kaaaaayyyyaaaaaaaaaaaaaaaaaaaaak",
    "kaaaayyyyyyaaaaaaaakkaaaaaaaaaak",
    "kaaaayyyyyyaaaaaaakwwkaaaaaaaaak",
    "kaaaayyyyyyaaaaaakwwwwkaaaaaaaak",
    "kaaaayyyyyyaaaaakwwwwwwkaaaaaaak",
    "kaaaaayyyyaaaaakwwwwwwwwkaaaaaak",
    "kaaaaaaaaaaaaakswwsswwddwkaaaaak",
    "kaaaaaaaaaaaaksswwsswwddwwkaaaak",
    "kaaaaaaaaaaaksssssssdddddddkaaak",
    "kttttttttttkssssssssddddddddkttk",
    "ktttttttddksssssssssdddddddddktk",
    "kttttttddkssssssssssddddddddddkk",
    "ktttttddksssssssssssdddddddddddk",
    "kttttddkssssssssssssdddddddddddk",
    "ktttddksssssssssssssdddddddddddk",
    "kttddkssssssssssssssdddddddddddk",
    "ktddksssssssssssssssdddddddddddk",
    "kddkssssssssssssssssdddddddddddk",
    "kdksssssssssssssssssdddddddddddk",
    "kkssssssssssssssssssdddddddllllk",
    "ksssssssssllllllllllllllllllgggk",
    "klllllllllllgggggggggggggggggggk",
    "kggggggggggggggggggggggggggggggk",
    "kkggggggggggggggggggggggggggggkk",
    ".kggggggggggggggggggggggggggggk.",
    ".kkkggggggggggggggggggggggggkkk.",
    "...kkkkkkkkkkkkkkkkkkkkkkkkkk...",
};

constexpr const char* kArt16[] = {
    ".kkkkkkkkkkkkkk.",
    "kaaaaaaaaaaaaaak",
    "kaayyaaaaaaaaaak",
    "kayyyyaaakkaaaak",
    "kayyyyaakwwkaaak",
    "kaayyaakwwwwkaak",
    "kaaaaaksssdddkak",
    "ktttdkssssddddkk",
    "kttdksssssdddddk",
    "ktdkssssssdddddk",
    "kdksssssssdddddk",
    "kkssssssssdddddk",
    "kssssssssllllllk",
    "klgggggggggggggk",
    "kggggggggggggggk",
    ".kkkkkkkkkkkkkk.",
};
// clang-format on

constexpr auto kPixels32 = Pixels(kArt32);
constexpr auto kPixels16 = Pixels(kArt16);

const IconImage kAppIconImages[] = {
    {32, 32, kPixels32.data()},
    {16, 16, kPixels16.data()},
};

const IconGroup kIconGroups[] = {
    {kIdAppIcon, kAppIconImages, 2},
};

}  // namespace

const IconGroup* FindIconGroup(int id) {
    for (const IconGroup& group : kIconGroups) {
        if (group.id == id) return &group;
    }
    return nullptr;
}
