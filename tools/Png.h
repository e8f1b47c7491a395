// Png: writes 8-bit RGBA PNG files through stb_image_write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Encode width x height pixels, 0xAARRGGBB, rows top down, as an RGBA PNG.
// Empty if the encoder fails.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::uint32_t* argb);

// Encode and write to `path`; false when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::uint32_t* argb);
