// Colour: the 32-bit colour value every map of the program is made of.
#pragma once

#include <cstdint>

// Red in bits 0-7, green in 8-15, blue in 16-23, bits 24-31 zero.
// A height map stores grey Colours whose red byte (0 lowest, 255 highest)
// is the height of the sample.
using Colour = std::uint32_t;

// Build a Colour from its three channel bytes.
constexpr Colour MakeColour(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return (red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16);
}

constexpr std::uint32_t RedOf(Colour c) { return c & 0xFFu; }
constexpr std::uint32_t GreenOf(Colour c) { return (c >> 8) & 0xFFu; }
constexpr std::uint32_t BlueOf(Colour c) { return (c >> 16) & 0xFFu; }
