// NoiseModule: binds the noise library once and keeps its entry points.
#include "synth/NoiseModule.h"

#include <unistd.h>

#include <cstdint>

#include "platform/Loader.h"

const char* const kNoiseLibraryName = "libPerlin.so";

PerlinNoise2dFn PerlinNoise2d = nullptr;
GetNoiseColorFn GetNoiseColor = nullptr;
PerlinNoise2dRowFn PerlinNoise2dRow = nullptr;

namespace {

// dlsym hands out object pointers; the entry points are functions.
template <typename Fn>
Fn ToFunction(void* address) {
    return reinterpret_cast<Fn>(address);
}

}  // namespace

bool LoadNoiseModule() {
    // Only the copy beside the program is taken (never the current directory
    // or the search path), and it is never unloaded, not even when an entry
    // point turns out to be missing.
    void* library = LoadLibraryBesideProgram(kNoiseLibraryName);
    if (library == nullptr) return false;
    void* noise = GetLibraryFunction(library, "PerlinNoise2d");
    if (noise == nullptr) return false;
    void* colour = GetLibraryFunction(library, "GetNoiseColor");
    if (colour == nullptr) return false;
    PerlinNoise2d = ToFunction<PerlinNoise2dFn>(noise);
    GetNoiseColor = ToFunction<GetNoiseColorFn>(colour);
    PerlinNoise2dRow =
        ToFunction<PerlinNoise2dRowFn>(GetLibraryFunction(library, "PerlinNoise2dRow"));
    return true;
}

std::string NoiseModuleFailure() {
    const std::string folder = ExecutableDirectory();
    const std::string path = folder + "/" + kNoiseLibraryName;
    if (access(path.c_str(), F_OK) == 0) {
        return std::string("the noise library ") + kNoiseLibraryName + " in " + folder +
               " cannot be used";
    }
    return std::string("no noise library ") + kNoiseLibraryName + " in " + folder;
}

void NoiseRow(int x0, int y, int n, int seed, int extra, double paramA, double paramB, int count,
              double* out) {
    if (PerlinNoise2dRow != nullptr) {
        PerlinNoise2dRow(x0, y, n, seed, extra, paramA, paramB, count, out);
        return;
    }
    for (int i = 0; i < n; ++i) {
        // Unsigned: past the end of int the columns wrap, as the row entry's do.
        const int x =
            static_cast<int>(static_cast<std::uint32_t>(x0) + static_cast<std::uint32_t>(i));
        out[i] = PerlinNoise2d(x, y, seed, extra, paramA, paramB, count);
    }
}
