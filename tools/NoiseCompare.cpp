// noise_compare: holds builds of the noise library to the bits of a reference
// build, such as the one before a change to the library. Run by hand:
//
//   noise_compare [--millions=N] REFERENCE.so BUILD.so [BUILD.so ...]
//
// Every build is loaded by the path given and asked the same questions as the
// reference: PerlinNoise2d over the generators' own calls (whole maps of many
// seeds) and over random arguments of every kind (small, negative and huge
// samples, any seed and extra, NaN, infinite, tiny and huge paramA and
// paramB, any bit pattern, counts 0 to 20 and the ends of int), called in an
// order that hops between fields; PerlinNoise2dRow, where a build has it,
// against the reference's PerlinNoise2d sample by sample, for rows of any
// length and start, the ends of int included; and GetNoiseColor with any
// colours and weights. The doubles are compared by their bits. Prints the
// counts and the first differences; exits 1 on any difference.
#include <dlfcn.h>
#include <unistd.h>

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using NoiseFn = double (*)(int, int, int, int, double, double, int);
using RowFn = void (*)(int, int, int, int, int, double, double, int, double*);
using ColourFn = std::uint32_t (*)(std::uint32_t, std::uint32_t, double);

struct Library {
    std::string path;
    NoiseFn noise = nullptr;
    RowFn row = nullptr;
    ColourFn colour = nullptr;
};

bool Open(const char* path, Library* library) {
    // RTLD_LOCAL: each build keeps its own names.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "noise_compare: %s\n", dlerror());
        return false;
    }
    library->path = path;
    library->noise = reinterpret_cast<NoiseFn>(dlsym(handle, "PerlinNoise2d"));
    library->row = reinterpret_cast<RowFn>(dlsym(handle, "PerlinNoise2dRow"));
    library->colour = reinterpret_cast<ColourFn>(dlsym(handle, "GetNoiseColor"));
    if (library->noise == nullptr || library->colour == nullptr) {
        std::fprintf(stderr, "noise_compare: %s lacks an entry point\n", path);
        return false;
    }
    return true;
}

// splitmix64: fast, and the same sequence on every run.
struct Random {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    int Any() { return static_cast<int>(static_cast<std::uint32_t>(Next())); }
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1p-53; }
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The generators' fields: (paramA, paramB, count).
struct FieldArgs {
    double a, b;
    int count;
};
const FieldArgs kProgramFields[] = {
    {0.1, 0.65, 6}, {0.04, 1.2, 3}, {0.9, 0.6, 5}, {0.9, 0.65, 5}, {0.4, 0.35, 2},
};

const double kSpecialReals[] = {
    kNaN,       -kNaN,  kInf,      -kInf, 0.0,    -0.0,       5e-324,
    -5e-324,    1e-300, 1e-12,     1e308, -1e308, 1048576.0,  1048576.0000000002,
    -1048576.0, 2e6,    0.1,       -0.1,  0.65,   1.0,        2.0,
    3.9999999,  4.0,    4.0000001, 6.0,   -0.5,   20.0 / 3.0, 1e6,
    123456.789};

int RandomSample(Random& r) {
    switch (r.Below(6)) {
        case 0: return r.Below(250);
        case 1: return r.Below(20001) - 10000;
        case 2: return r.Any();
        case 3: return INT_MAX - r.Below(300);
        case 4: return INT_MIN + r.Below(300);
        default: return r.Below(2000001) * (r.Below(2) ? 1000 : -1000);
    }
}

double RandomParamA(Random& r) {
    switch (r.Below(6)) {
        case 0: return kSpecialReals[r.Below(sizeof kSpecialReals / sizeof kSpecialReals[0])];
        case 1: {
            std::uint64_t bits = r.Next();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        case 2: return kProgramFields[r.Below(5)].a;
        default: {
            // Log-uniform over 1e-8 .. 1e7, either sign.
            const double v = std::pow(10.0, -8.0 + 15.0 * r.Unit());
            return r.Below(4) == 0 ? -v : v;
        }
    }
}

double RandomParamB(Random& r) {
    switch (r.Below(6)) {
        case 0: return kSpecialReals[r.Below(sizeof kSpecialReals / sizeof kSpecialReals[0])];
        case 1: {
            std::uint64_t bits = r.Next();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        case 2: return kProgramFields[r.Below(5)].b;
        default: return -1.0 + 6.0 * r.Unit();
    }
}

int RandomCount(Random& r) {
    switch (r.Below(12)) {
        case 0: return INT_MIN + r.Below(3);
        case 1: return INT_MAX - r.Below(3);
        case 2: return -r.Below(1000);
        default: return r.Below(21);
    }
}

struct Tally {
    std::uint64_t compared = 0, differing = 0;
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void Report(Tally& tally, const char* what, const std::string& build, double expected, double got,
            int x, int y, int seed, int extra, double a, double b, int count) {
    ++tally.compared;
    if (SameBits(expected, got)) return;
    if (tally.differing++ < 10) {
        std::printf(
            "DIFFERENT %s in %s: %.17g vs %.17g at x %d y %d seed %d extra %d a %.17g b %.17g "
            "count %d\n",
            what, build.c_str(), expected, got, x, y, seed, extra, a, b, count);
    }
}

// Whole maps of the generators' fields, as the generators call them per
// sample, for `seeds` seeds; with the row entry, each map row in one call.
void GeneratorMaps(const Library& reference, const Library& build, int seeds, Tally* noise,
                   Tally* rows) {
    std::vector<double> row(250);
    for (int n = 0; n < seeds; ++n) {
        const int heightSeed = (n * 7919) % 5000, layerSeed = (n * 104729) % 50000;
        for (int y = 0; y < 250; ++y) {
            for (int x = 0; x < 250; ++x) {
                for (int f = 0; f < 5; ++f) {
                    const FieldArgs& p = kProgramFields[f];
                    const int seed = f < 2 ? heightSeed : layerSeed;
                    Report(*noise, "PerlinNoise2d", build.path,
                           reference.noise(x, y, seed, 0, p.a, p.b, p.count),
                           build.noise(x, y, seed, 0, p.a, p.b, p.count), x, y, seed, 0, p.a, p.b,
                           p.count);
                }
            }
            if (build.row == nullptr) continue;
            for (int f = 0; f < 5; ++f) {
                const FieldArgs& p = kProgramFields[f];
                const int seed = f < 2 ? heightSeed : layerSeed;
                build.row(0, y, 250, seed, 0, p.a, p.b, p.count, row.data());
                for (int x = 0; x < 250; ++x) {
                    Report(*rows, "PerlinNoise2dRow", build.path,
                           reference.noise(x, y, seed, 0, p.a, p.b, p.count), row[x], x, y, seed, 0,
                           p.a, p.b, p.count);
                }
            }
        }
    }
}

// `calls` random calls, hopping between a few fields at a time (so that a
// build that keeps fields' set-ups finds some kept and others not), then
// random rows.
void RandomCalls(const Library& reference, const Library& build, std::uint64_t calls, Tally* noise,
                 Tally* rows) {
    Random r{0x5EED};
    struct Args {
        int seed, extra;
        double a, b;
        int count;
    } fields[6];
    const auto newField = [&r](Args* f) {
        f->seed = r.Below(3) ? r.Below(50000) : r.Any();
        f->extra = r.Below(4) ? 0 : r.Any();
        f->a = RandomParamA(r);
        f->b = RandomParamB(r);
        f->count = RandomCount(r);
    };
    for (Args& f : fields) newField(&f);
    for (std::uint64_t n = 0; n < calls; ++n) {
        if (n % 64 == 0) newField(&fields[r.Below(6)]);
        const Args& f = fields[r.Below(6)];
        const int x = RandomSample(r), y = RandomSample(r);
        Report(*noise, "PerlinNoise2d", build.path,
               reference.noise(x, y, f.seed, f.extra, f.a, f.b, f.count),
               build.noise(x, y, f.seed, f.extra, f.a, f.b, f.count), x, y, f.seed, f.extra, f.a,
               f.b, f.count);
    }
    if (build.row == nullptr) return;
    std::vector<double> out(1100);
    for (std::uint64_t done = 0; done < calls;) {
        Args f;
        newField(&f);
        if (r.Below(4) == 0) f.count = r.Below(9);
        const int n = r.Below(8) == 0 ? r.Below(1025) : r.Below(40);
        const int x0 = RandomSample(r), y = RandomSample(r);
        // A marker past the row's end: the row must not write there.
        const double marker = -12345.0;
        for (int i = 0; i <= n; ++i) out[i] = marker;
        build.row(x0, y, n, f.seed, f.extra, f.a, f.b, f.count, out.data());
        for (int i = 0; i < n; ++i) {
            // Columns past the end of int wrap to its start.
            const int x = static_cast<int>(static_cast<std::uint32_t>(x0) + i);
            Report(*rows, "PerlinNoise2dRow", build.path,
                   reference.noise(x, y, f.seed, f.extra, f.a, f.b, f.count), out[i], x, y, f.seed,
                   f.extra, f.a, f.b, f.count);
        }
        Report(*rows, "PerlinNoise2dRow past the end", build.path, marker, out[n], x0 + n, y,
               f.seed, f.extra, f.a, f.b, f.count);
        done += n + 1;
    }
    // No row at all for n <= 0.
    for (const int n : {0, -1, INT_MIN}) {
        out[0] = -1.0;
        build.row(5, 5, n, 1, 0, 0.1, 0.65, 6, out.data());
        Report(*rows, "PerlinNoise2dRow of no samples", build.path, -1.0, out[0], 5, 5, 1, 0, 0.1,
               0.65, n);
    }
}

void Colours(const Library& reference, const Library& build, std::uint64_t calls, Tally* tally) {
    Random r{0xC0105};
    for (std::uint64_t n = 0; n < calls; ++n) {
        const std::uint32_t first = static_cast<std::uint32_t>(r.Next());
        const std::uint32_t second = static_cast<std::uint32_t>(r.Next());
        double w;
        switch (r.Below(4)) {
            case 0:
                w = kSpecialReals[r.Below(sizeof kSpecialReals / sizeof kSpecialReals[0])];
                break;
            case 1: {
                std::uint64_t bits = r.Next();
                std::memcpy(&w, &bits, sizeof w);
                break;
            }
            case 2: w = r.Below(256) / 255.0; break;
            default: w = -0.25 + 1.5 * r.Unit();
        }
        ++tally->compared;
        const std::uint32_t a = reference.colour(first, second, w),
                            b = build.colour(first, second, w);
        if (a != b && tally->differing++ < 10) {
            std::printf("DIFFERENT GetNoiseColor in %s: %08x vs %08x for %08x %08x %.17g\n",
                        build.path.c_str(), a, b, first, second, w);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Each build keeps per-thread state in the static TLS that glibc sets
    // aside for loaded libraries, which holds about two by default: run again
    // with room for many.
    if (std::getenv("NOISE_COMPARE_ROOM") == nullptr) {
        const char* tunables = std::getenv("GLIBC_TUNABLES");
        std::string room = "glibc.rtld.optional_static_tls=65536";
        if (tunables != nullptr) room = std::string(tunables) + ":" + room;
        setenv("GLIBC_TUNABLES", room.c_str(), 1);
        setenv("NOISE_COMPARE_ROOM", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("noise_compare: execv");
        return 2;
    }
    double millions = 50;
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--millions=", 11) == 0) {
            millions = std::atof(argv[i] + 11);
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.size() < 2) {
        std::fprintf(stderr, "usage: noise_compare [--millions=N] REFERENCE.so BUILD.so...\n");
        return 2;
    }
    Library reference;
    if (!Open(paths[0], &reference)) return 2;
    const auto calls = static_cast<std::uint64_t>(millions * 1e6);
    // Maps of 250 x 250 samples and five fields: a tenth of the calls.
    const int seeds = static_cast<int>(calls / 10 / (250 * 250 * 5)) + 1;
    bool same = true;
    for (std::size_t b = 1; b < paths.size(); ++b) {
        Library build;
        if (!Open(paths[b], &build)) return 2;
        Tally maps, mapRows, random, randomRows, colours;
        GeneratorMaps(reference, build, seeds, &maps, &mapRows);
        RandomCalls(reference, build, calls, &random, &randomRows);
        Colours(reference, build, calls / 4, &colours);
        std::printf("%s against %s:\n", build.path.c_str(), reference.path.c_str());
        std::printf("  generators' maps (%d seeds): %" PRIu64 " PerlinNoise2d, %" PRIu64
                    " differ; %" PRIu64 " by rows, %" PRIu64 " differ\n",
                    seeds, maps.compared, maps.differing, mapRows.compared, mapRows.differing);
        std::printf("  random arguments: %" PRIu64 " PerlinNoise2d, %" PRIu64 " differ; %" PRIu64
                    " by rows, %" PRIu64 " differ%s\n",
                    random.compared, random.differing, randomRows.compared, randomRows.differing,
                    build.row ? "" : " (no row entry)");
        std::printf("  GetNoiseColor: %" PRIu64 ", %" PRIu64 " differ\n", colours.compared,
                    colours.differing);
        same = same && maps.differing + mapRows.differing + random.differing +
                               randomRows.differing + colours.differing ==
                           0;
    }
    std::printf(same ? "all the same bits\n" : "DIFFERENCES FOUND\n");
    return same ? 0 : 1;
}
