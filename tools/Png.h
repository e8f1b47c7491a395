// Png: writes 8-bit RGBA PNG files with no image or compression library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Encode width x height pixels, 0xAARRGGBB, rows top down, as a PNG. The image
// data is stored uncompressed (stored deflate blocks): the tools' pictures are
// small, and this keeps them free of any library.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::uint32_t* argb);

// Encode and write to `path`; false when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::uint32_t* argb);
