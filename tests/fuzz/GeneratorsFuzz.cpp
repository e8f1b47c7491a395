// The height map, the three surface layers and the final blend driven by a
// noise module that may answer anything a double can hold, on maps of any
// small size (0 and negative sizes included). Every map is its own heap block
// of exactly columns x rows entries, so ASan reports any write or read past
// one; UBSan reports a real-to-integer conversion out of range, such as an
// unbounded palette index.
//
// With the real library mixing the colours, each final colour must also lie,
// channel by channel, within the three layers' colours of its sample, and no
// map may carry bits above the blue byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "synth/Generators.h"
#include "synth/NoiseModule.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/FuzzNoise.h"

namespace {

GetNoiseColorFn g_realColours = nullptr;

std::unique_ptr<Colour[]> Map(std::size_t entries) {
    // Filled, so that a map left unwritten is visible as this pattern.
    std::unique_ptr<Colour[]> map(new Colour[entries]);
    std::fill_n(map.get(), entries, 0xA5A5A5A5u);
    return map;
}

unsigned Channel(Colour c, int shift) { return (c >> shift) & 0xFFu; }

// Fail unless every map entry leaves bits 24-31 clear and each channel of the
// final colour lies within that channel's range over the three layers.
void CheckRealMix(const Colour* final, const Colour* grass, const Colour* rock, const Colour* snow,
                  const Colour* heights, std::size_t entries) {
    for (std::size_t k = 0; k < entries; ++k) {
        for (const Colour* map : {final, grass, rock, snow, heights}) {
            if (map[k] >> 24) FuzzFail("a map entry has bits above the blue byte");
        }
        for (int shift : {0, 8, 16}) {
            const unsigned c = Channel(final[k], shift);
            const unsigned lo = std::min(
                {Channel(grass[k], shift), Channel(rock[k], shift), Channel(snow[k], shift)});
            const unsigned hi = std::max(
                {Channel(grass[k], shift), Channel(rock[k], shift), Channel(snow[k], shift)});
            if (c < lo || c > hi) FuzzFail("final colour outside its sample's layer colours");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The real library, beside this program, for the runs that mix with it.
    if (LoadNoiseModule()) g_realColours = GetNoiseColor;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t shape = in.Take<std::uint8_t>();
    const int columns = (shape & 0x07) - 1;      // -1 .. 6
    const int rows = ((shape >> 3) & 0x07) - 1;  // -1 .. 6
    const bool realColours = (shape & 0x40) && g_realColours;
    // Any threshold the caller may pass: strictly between 0 and 1.
    double threshold = in.Take<double>();
    if (!(threshold > 0.0 && threshold < 1.0)) threshold = 0.5;

    FuzzNoiseAnswers answers;
    answers.columns = columns;
    answers.rows = rows;
    while (!in.Empty()) answers.words.push_back(in.Take<std::uint64_t>());
    InstallFuzzNoise(&answers, realColours ? g_realColours : nullptr);

    const std::size_t entries =
        columns > 0 && rows > 0 ? static_cast<std::size_t>(columns) * rows : 0;
    auto heights = Map(entries), grass = Map(entries), rock = Map(entries), snow = Map(entries),
         final = Map(entries);
    GenerateHeightMap(heights.get(), columns, rows);
    GenerateSurfaceLayers(grass.get(), rock.get(), snow.get(), columns, rows);
    BlendFinalTexture(final.get(), grass.get(), rock.get(), snow.get(), heights.get(), threshold,
                      columns, rows);
    if (realColours) {
        CheckRealMix(final.get(), grass.get(), rock.get(), snow.get(), heights.get(), entries);
    }
    return 0;
}
