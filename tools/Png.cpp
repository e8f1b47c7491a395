// Png: ARGB words to RGBA bytes, encoded by the program's PNG writer.
#include "tools/Png.h"

#include <cstdio>

#include "png/PngWriter.h"

// Repacks each word into four bytes before encoding; a zero or negative side gives an empty
// result, which WritePng turns into false.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::uint32_t* argb) {
    if (width <= 0 || height <= 0) return {};
    std::vector<std::uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        const std::uint32_t p = argb[i];
        // Shifts fix the byte order whatever the machine's endianness: 0x80112233 becomes 11 22 33
        // 80, alpha last.
        rgba.insert(rgba.end(),
                    {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                     static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)});
    }
    PngImage image;
    image.width = width;
    image.height = height;
    image.pixels = PngPixels::kRgba8;
    image.filter = PngFilter::kPaeth;
    return EncodePngImage(image, rgba.data());
}

bool WritePng(const std::string& path, int width, int height, const std::uint32_t* argb) {
    const std::vector<std::uint8_t> png = EncodePng(width, height, argb);
    // Checked before fopen, whose "wb" mode would empty an existing file at this path.
    if (png.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes
    // buffered bytes, so a full disk may show only here.
    return std::fclose(file) == 0 && written;
}
