// NoiseModule: binds the noise library once and keeps its two entry points.
#include "synth/NoiseModule.h"

#include "platform/Loader.h"

const char* const kNoiseLibraryName = "libPerlin.so";

PerlinNoise2dFn PerlinNoise2d = nullptr;
GetNoiseColorFn GetNoiseColor = nullptr;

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
    return true;
}
