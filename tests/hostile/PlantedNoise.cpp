// A library with both entry points of the noise library that announces its own
// loading: its constructor runs on dlopen, before any entry point is looked
// up, and writes the file named by ORVENNA_PLANT_MARKER. Planted where the
// program must not look (the working directory, a folder on
// LD_LIBRARY_PATH), the marker must never appear; beside the program it must.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void AnnounceLoad() {
    const char* path = std::getenv("ORVENNA_PLANT_MARKER");
    if (!path || !*path) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fputs("loaded\n", f);
        std::fclose(f);
    }
}

extern "C" __attribute__((visibility("default"))) double PerlinNoise2d(int, int, int, int, double,
                                                                       double, int) {
    return 0.5;
}

extern "C" __attribute__((visibility("default"))) std::uint32_t GetNoiseColor(std::uint32_t first,
                                                                              std::uint32_t second,
                                                                              double weight) {
    return weight < 0.5 ? first : second;
}
