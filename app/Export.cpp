// Export: encode the maps with stb_image_write and write them whole.
#include "app/Export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/Glb.h"
#include "app/StartUp.h"
#include "core/Colour.h"
#include "core/Constants.h"
#include "synth/NoiseModule.h"
#include "terrain/Terrain.h"

// Only this file uses the encoder: keep its functions private to it.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

const char kHeightFileName[] = "height.png";
const char kColourFileName[] = "colour.png";
const char kMeshFileName[] = "terrain.glb";

namespace {

// stb's write callback: append the encoded bytes to the Bytes at `context`.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// stb encodes into memory, so that every byte reaches the disk through
// WriteAll below, where a full disk shows.
Bytes EncodePng(const std::uint8_t* pixels, int columns, int rows, int channels) {
    Bytes png;
    if (stbi_write_png_to_func(AppendBytes, &png, columns, rows, channels, pixels,
                               columns * channels) == 0) {
        png.clear();
    }
    return png;
}

// The error text "cannot <what> '<path>': <the system's reason>".
std::string Describe(const std::string& path, const char* what, int error) {
    return "cannot " + std::string(what) + " '" + path + "': " + std::strerror(error);
}

// Write every byte to fd, going on after short and interrupted writes; on false
// errno says why.
bool WriteAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Write `file` to a new temporary file beside `finalPath`; its name in `temp`.
bool WriteTemporary(const std::string& finalPath, const OutputFile& file, std::string& temp,
                    std::string& error) {
    const std::size_t slash = finalPath.rfind('/');
    std::string name =
        finalPath.substr(0, slash + 1) + "." + finalPath.substr(slash + 1) + ".XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = Describe(finalPath, "create a file beside", errno);
        return false;
    }
    temp = name;
    // mkstemp makes the file private; give it the mode a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    if (!ok) error = Describe(finalPath, "set the mode of", errno);
    std::string reason;
    if (ok && file.write && !file.write(fd, reason)) {
        ok = false;
        error = "cannot write '" + finalPath + "': " + reason;
    }
    if (ok && !((file.write || WriteAll(fd, *file.bytes)) && fsync(fd) == 0)) {
        ok = false;
        error = Describe(finalPath, "write", errno);
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = Describe(finalPath, "write", errno);
    }
    if (!ok) {
        unlink(temp.c_str());
        temp.clear();
    }
    return ok;
}

}  // namespace

Bytes EncodeHeightPng(const std::uint32_t* heights, int columns, int rows) {
    const std::size_t count = static_cast<std::size_t>(columns) * rows;
    std::unique_ptr<std::uint8_t[]> grey(new std::uint8_t[count]);
    for (std::size_t i = 0; i < count; ++i) grey[i] = static_cast<std::uint8_t>(RedOf(heights[i]));
    return EncodePng(grey.get(), columns, rows, 1);
}

Bytes EncodeColourPng(const std::uint32_t* colours, int columns, int rows) {
    const std::size_t count = static_cast<std::size_t>(columns) * rows;
    std::unique_ptr<std::uint8_t[]> rgb(new std::uint8_t[count * 3]);
    for (std::size_t i = 0; i < count; ++i) {
        rgb[3 * i] = static_cast<std::uint8_t>(RedOf(colours[i]));
        rgb[3 * i + 1] = static_cast<std::uint8_t>(GreenOf(colours[i]));
        rgb[3 * i + 2] = static_cast<std::uint8_t>(BlueOf(colours[i]));
    }
    return EncodePng(rgb.get(), columns, rows, 3);
}

bool WriteFilesWhole(const std::string& dir, const std::vector<OutputFile>& files,
                     std::string& error) {
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) {
        error = Describe(dir, "write into", errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "cannot write into '" + dir + "': not a folder";
        return false;
    }
    std::vector<std::string> finals;
    std::vector<std::string> temps;
    for (const OutputFile& file : files) {
        finals.push_back(dir + "/" + file.name);
        if (!file.write && file.bytes->empty()) {
            error = "cannot encode '" + finals.back() + "'";
        } else {
            temps.emplace_back();
            if (WriteTemporary(finals.back(), file, temps.back(), error)) continue;
            temps.pop_back();
        }
        for (const std::string& temp : temps) unlink(temp.c_str());
        return false;
    }
    for (std::size_t i = 0; i < temps.size(); ++i) {
        if (rename(temps[i].c_str(), finals[i].c_str()) == 0) continue;
        error = Describe(finals[i], "write", errno);
        for (std::size_t k = 0; k < i; ++k) unlink(finals[k].c_str());
        for (std::size_t k = i; k < temps.size(); ++k) unlink(temps[k].c_str());
        return false;
    }
    return true;
}

int ExportTerrain(const std::string& dir, std::uint32_t seed) {
    // The start-up's order: seed first, then bind the noise library.
    std::srand(seed);
    if (!LoadNoiseModule()) {
        std::fprintf(stderr, "orvenna: %s %s\n", kNoLibraryCaption, kNoLibraryText);
        return 1;
    }
    CTerrain terrain;
    SynthesiseTerrain(terrain, [](const char*) { return true; });
    const Bytes height = EncodeHeightPng(terrain.m_pHeights, terrain.m_nColumns, terrain.m_nRows);
    const Bytes colour = EncodeColourPng(terrain.m_pColours, terrain.m_nColumns, terrain.m_nRows);

    std::vector<std::uint8_t> heightBytes(static_cast<std::size_t>(terrain.m_nColumns) *
                                          terrain.m_nRows);
    for (std::size_t i = 0; i < heightBytes.size(); ++i) {
        heightBytes[i] = static_cast<std::uint8_t>(RedOf(terrain.m_pHeights[i]));
    }
    const auto mesh = [&](int fd, std::string& reason) {
        return WriteTerrainGlb(fd, heightBytes.data(), terrain.m_pColours, terrain.m_nColumns,
                               terrain.m_nRows, reason);
    };

    std::string error;
    if (!WriteFilesWhole(dir,
                         {{kHeightFileName, &height},
                          {kColourFileName, &colour},
                          {kMeshFileName, nullptr, mesh}},
                         error)) {
        std::fprintf(stderr, "orvenna: %s\n", error.c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(seed));
    if (std::fflush(stdout) != 0) return 1;
    return 0;
}
