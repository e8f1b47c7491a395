// Png: the tools' pictures as RGBA PNG files, through the program's own PNG
// writer (png/PngWriter.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Encode width x height pixels, 0xAARRGGBB, rows top down, as an RGBA PNG.
// Empty if the encoder fails.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::uint32_t* argb);

// Encode and write to `path`; false when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::uint32_t* argb);
