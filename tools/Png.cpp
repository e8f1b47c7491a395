// Png: stb_image_write's encoder behind the tools' small interface.
#include "tools/Png.h"

#include <cstdio>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// stb's write callback: append the encoded bytes to the Bytes at `context`.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<std::uint8_t> EncodePng(int width, int height, const std::uint32_t* argb) {
    Bytes rgba;
    rgba.reserve(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        const std::uint32_t p = argb[i];
        // Shifts take the channels out by value, so the R, G, B, A byte order stb expects holds on
        // either endianness: 0x80FF4020 becomes FF 40 20 80.
        rgba.insert(rgba.end(),
                    {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                     static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)});
    }
    Bytes png;
    // The last argument is the row stride in bytes; rows are packed without padding. A zero return
    // means failure, and clearing then drops any bytes already appended, since WritePng takes an
    // empty result as failure.
    if (stbi_write_png_to_func(AppendBytes, &png, width, height, 4, rgba.data(), width * 4) == 0) {
        png.clear();
    }
    return png;
}

bool WritePng(const std::string& path, int width, int height, const std::uint32_t* argb) {
    const Bytes png = EncodePng(width, height, argb);
    if (png.empty()) return false;
    // Opening truncates an existing file, so encoding comes first: a failed encode leaves the old
    // file untouched.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose comes first in the test so that the file is closed even after a short write. It also
    // flushes buffered bytes, so a full disk may show only here.
    return std::fclose(file) == 0 && written;
}
