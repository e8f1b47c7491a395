// FuzzNoise: noise answers served from the fuzzer's input through the bound entry points.
#include "tests/fuzz/FuzzNoise.h"

#include <cstring>
#include <limits>

#include "tests/fuzz/FuzzInput.h"

namespace {

// Borrowed, not copied: the installed answers must outlive the noise calls that read them.
const FuzzNoiseAnswers* g_answers = nullptr;
// One position for both functions, so noise values and colours draw from the same sequence in call
// order.
std::size_t g_next = 0;

std::uint64_t NextWord() {
    if (g_answers->words.empty()) return 0x7FF8000000000000u;  // NaN
    const std::uint64_t w = g_answers->words[g_next % g_answers->words.size()];
    ++g_next;
    return w;
}

extern "C" double FuzzPerlinNoise2d(int x, int y, int seed, int extra, double, double, int count) {
    // What every generator promises the library about its arguments.
    if (x < 0 || x >= g_answers->columns || y < 0 || y >= g_answers->rows) {
        FuzzFail("noise asked for a sample outside the map");
    }
    if (seed < 0 || seed >= 50000) FuzzFail("noise seed outside 0..49999");
    if (extra != 0) FuzzFail("noise extra argument is not 0");
    if (count < 2 || count > 6) FuzzFail("noise count outside 2..6");
    const std::uint64_t w = NextWord();
    double value;
    // Copies the bits; a cast would convert the integer's value and never give NaN.
    std::memcpy(&value, &w, sizeof value);
    return value;
}

extern "C" Colour FuzzGetNoiseColor(Colour, Colour, double) {
    // Keeps the low 32 bits, so with no words the colour is 0.
    return static_cast<Colour>(NextWord());
}

}  // namespace

void InstallFuzzNoise(const FuzzNoiseAnswers* answers, GetNoiseColorFn colours) {
    g_answers = answers;
    g_next = 0;
    PerlinNoise2d = &FuzzPerlinNoise2d;
    GetNoiseColor = colours ? colours : &FuzzGetNoiseColor;
    // No row entry: the rows' noise comes sample by sample from the input.
    PerlinNoise2dRow = nullptr;
}
