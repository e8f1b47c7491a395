// The noise library itself, bound the way the program binds it: the range and
// spread of its fields, its behaviour on hostile arguments, and the colour mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "core/Colour.h"
#include "platform/Loader.h"
#include "synth/NoiseModule.h"

namespace {

struct ParamSet {
    double a, b;
    int count;
};
// Every field the program reads.
const ParamSet kProgramFields[] = {
    {0.1, 0.65, 6}, {0.04, 1.2, 3}, {0.9, 0.6, 5}, {0.9, 0.65, 5}, {0.4, 0.35, 2},
};

class NoiseLibrary : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(LoadNoiseModule()); }
};

// Mean and standard deviation of a field over the program's 250 x 250 grid.
void FieldStats(int seed, const ParamSet& p, double* mean, double* sd, double* minimum,
                double* maximum) {
    double sum = 0, squares = 0;
    *minimum = 1, *maximum = 0;
    for (int y = 0; y < 250; ++y) {
        for (int x = 0; x < 250; ++x) {
            const double v = PerlinNoise2d(x, y, seed, 0, p.a, p.b, p.count);
            sum += v;
            squares += v * v;
            *minimum = std::min(*minimum, v);
            *maximum = std::max(*maximum, v);
        }
    }
    *mean = sum / 62500;
    *sd = std::sqrt(squares / 62500 - *mean * *mean);
}

TEST_F(NoiseLibrary, EveryProgramFieldStaysInRangeAndIsSpreadAroundTheMiddle) {
    const int seeds[] = {0, 1, 777, 4999, 49999};
    for (const ParamSet& p : kProgramFields) {
        for (const int seed : seeds) {
            SCOPED_TRACE(testing::Message()
                         << "field " << p.a << "/" << p.b << "/" << p.count << " seed " << seed);
            double mean, sd, minimum, maximum;
            FieldStats(seed, p, &mean, &sd, &minimum, &maximum);
            EXPECT_GE(minimum, 0.0);
            EXPECT_LE(maximum, 1.0);
            // A flat or washed-out field would give no terrain and one palette colour.
            EXPECT_NEAR(mean, 0.5, 0.15);
            EXPECT_GT(sd, 0.12);
            EXPECT_GT(maximum - minimum, 0.6);
        }
    }
}

TEST_F(NoiseLibrary, ManySeedsAndSamplesStayInRange) {
    for (int seed = -50000; seed <= 50000; seed += 997) {
        for (const ParamSet& p : kProgramFields) {
            for (int n = 0; n < 40; ++n) {
                const int x = (n * 37 + seed) % 250, y = (n * 91) % 250;
                const double v = PerlinNoise2d(x, y, seed, 0, p.a, p.b, p.count);
                ASSERT_TRUE(v >= 0.0 && v <= 1.0) << v << " at seed " << seed;
            }
        }
    }
}

TEST_F(NoiseLibrary, HostileArgumentsStillGiveAValueInRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int ints[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, 249, INT_MAX};
    const double params[] = {nan, -nan, inf, -inf, 1e308, -1e308, 5e-324, 0.0, -0.0, 1e6, 0.9};
    const int counts[] = {INT_MIN, -1, 0, 1, 6, 16, 17, INT_MAX};
    constexpr int kInts = sizeof ints / sizeof ints[0];
    for (int i = 0; i < kInts; ++i) {
        const int xy = ints[i], other = ints[(i + 3) % kInts];
        for (const double a : params) {
            for (const double b : params) {
                for (const int count : counts) {
                    const double v = PerlinNoise2d(xy, other, other, xy, a, b, count);
                    ASSERT_TRUE(v >= 0.0 && v <= 1.0)
                        << v << " for x " << xy << " a " << a << " b " << b << " count " << count;
                }
            }
        }
    }
}

TEST_F(NoiseLibrary, SameArgumentsGiveTheSameBits) {
    for (const ParamSet& p : kProgramFields) {
        for (int n = 0; n < 200; ++n) {
            const double first = PerlinNoise2d(n, 3 * n, 1234, 0, p.a, p.b, p.count);
            const double again = PerlinNoise2d(n, 3 * n, 1234, 0, p.a, p.b, p.count);
            ASSERT_EQ(std::memcmp(&first, &again, sizeof first), 0);
        }
    }
}

TEST_F(NoiseLibrary, FieldsAreSmoothAtTheirScaleAndUnrelatedAcrossSeedsAndParameters) {
    // Smooth: neighbouring samples of the slow height field differ little.
    double largestStep = 0;
    for (int y = 0; y < 250; ++y) {
        for (int x = 1; x < 250; ++x) {
            largestStep =
                std::max(largestStep, std::fabs(PerlinNoise2d(x, y, 9, 0, 0.04, 1.2, 3) -
                                                PerlinNoise2d(x - 1, y, 9, 0, 0.04, 1.2, 3)));
        }
    }
    EXPECT_LT(largestStep, 0.15);

    // Unrelated: the layer reads its weight and first index fields with one
    // seed and nearly the same parameters; other seeds give other fields.
    auto correlation = [](auto f, auto g) {
        double sf = 0, sg = 0, sff = 0, sgg = 0, sfg = 0;
        for (int y = 0; y < 250; y += 2) {
            for (int x = 0; x < 250; x += 2) {
                const double a = f(x, y), b = g(x, y);
                sf += a, sg += b, sff += a * a, sgg += b * b, sfg += a * b;
            }
        }
        const double n = 125.0 * 125.0;
        return (sfg / n - sf / n * sg / n) /
               std::sqrt((sff / n - sf / n * sf / n) * (sgg / n - sg / n * sg / n));
    };
    const double weightVsIndex =
        correlation([](int x, int y) { return PerlinNoise2d(x, y, 321, 0, 0.9, 0.6, 5); },
                    [](int x, int y) { return PerlinNoise2d(x, y, 321, 0, 0.9, 0.65, 5); });
    const double seedVsSeed =
        correlation([](int x, int y) { return PerlinNoise2d(x, y, 321, 0, 0.9, 0.65, 5); },
                    [](int x, int y) { return PerlinNoise2d(x, y, 322, 0, 0.9, 0.65, 5); });
    EXPECT_LT(std::fabs(weightVsIndex), 0.2);
    EXPECT_LT(std::fabs(seedVsSeed), 0.2);
}

TEST_F(NoiseLibrary, EveryProgramFieldGoesOnAcrossZeroUnmirroredAndWithoutASeam) {
    // Along rows and columns through 0: the step from -1 to 0 is like the
    // steps around it, and the field at -x is not the field at x (nor at
    // x - 1), as an absolute value or an unsigned wrap would make it.
    constexpr int kReach = 60;
    for (const ParamSet& p : kProgramFields) {
        for (const int across : {-7, 0, 33}) {
            SCOPED_TRACE(testing::Message() << "paramA " << p.a << ", line " << across);
            const auto along = [&](int t, bool rows) {
                return rows ? PerlinNoise2d(across, t, 77, 0, p.a, p.b, p.count)
                            : PerlinNoise2d(t, across, 77, 0, p.a, p.b, p.count);
            };
            for (const bool rows : {false, true}) {
                double largest = 0.0;
                int mirrored = 0, mirroredAboutZero = 0;
                for (int t = -kReach; t < kReach; ++t) {
                    if (t != -1)
                        largest = std::max(largest, std::fabs(along(t + 1, rows) - along(t, rows)));
                }
                for (int t = 1; t < kReach; ++t) {
                    mirrored += along(-t, rows) == along(t - 1, rows);
                    mirroredAboutZero += along(-t, rows) == along(t, rows);
                }
                EXPECT_LE(std::fabs(along(0, rows) - along(-1, rows)), 2.0 * largest);
                EXPECT_LT(mirrored, 3);
                EXPECT_LT(mirroredAboutZero, 3);
            }
        }
    }
}

TEST_F(NoiseLibrary, NoSampleIsPinnedToTheMiddleAcrossSeeds) {
    // Gradient noise is zero on lattice points; sample (0, 0) and samples a
    // whole number of cells away must still vary with the seed.
    const int samples[][2] = {{0, 0}, {100, 0}, {0, 100}, {200, 200}};
    for (const auto& s : samples) {
        double lowest = 1, highest = 0;
        for (int seed = 0; seed < 200; ++seed) {
            const double v = PerlinNoise2d(s[0], s[1], seed, 0, 0.1, 0.65, 6);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        EXPECT_GT(highest - lowest, 0.3) << "sample " << s[0] << "," << s[1];
    }
}

TEST_F(NoiseLibrary, ColourMixEndsExactlyAtBothColoursAndDropsTheTopByte) {
    const Colour pairs[][2] = {
        {0x000000, 0xFFFFFF},
        {0x004BA856, 0x008E8A96},
        {0xFF123456, 0xAB654321},
        {0x00FF00FF, 0x0000FF00},
    };
    for (const auto& pair : pairs) {
        EXPECT_EQ(GetNoiseColor(pair[0], pair[1], 0.0), pair[0] & 0xFFFFFFu);
        EXPECT_EQ(GetNoiseColor(pair[0], pair[1], 1.0), pair[1] & 0xFFFFFFu);
    }
}

TEST_F(NoiseLibrary, ColourMixRoundsToNearestAndMovesMonotonically) {
    // Black to white: weight k / 255 gives red k; half way rounds up.
    for (int k = 0; k <= 255; ++k) EXPECT_EQ(GetNoiseColor(0, 0xFFFFFF, k / 255.0), 0x010101u * k);
    EXPECT_EQ(GetNoiseColor(0, 0xFFFFFF, 0.5), 0x808080u);
    EXPECT_EQ(GetNoiseColor(0x000010, 0x000020, 0.3), 0x000015u);  // 16 + 4.8 -> 21

    const Colour first = 0x00F01080, second = 0x0010F080;
    Colour previous = GetNoiseColor(first, second, 0.0);
    for (int step = 1; step <= 4000; ++step) {
        const Colour c = GetNoiseColor(first, second, step / 4000.0);
        EXPECT_EQ(RedOf(c), 0x80u);
        EXPECT_GE(GreenOf(c), GreenOf(previous));
        EXPECT_LE(BlueOf(c), BlueOf(previous));
        EXPECT_EQ(c >> 24, 0u);
        previous = c;
    }
}

TEST_F(NoiseLibrary, ColourMixClampsBadWeightsToTheNearerEnd) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Colour first = 0x00204060, second = 0x00E0C0A0;
    const struct {
        double weight;
        Colour expected;
    } cases[] = {
        {-0.01, first}, {-1e300, first}, {-inf, first},   {nan, first},
        {-nan, first},  {1.01, second},  {1e300, second}, {inf, second},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetNoiseColor(first, second, c.weight), c.expected) << c.weight;
}

// Samples the bit-identity test reads: the program's grid, far from the
// origin (where a float position would have lost the fraction), both ends of
// int, and a frequency so high that the lattice wraps.
struct BitCase {
    int x, y, seed;
    double a, b;
};
const BitCase kBitCases[] = {
    {0, 0, 0, 0.1, 0.65},
    {17, 249, 4999, 0.04, 1.2},
    {249, 3, 49999, 0.9, 0.6},
    {-5, 120, 321, 0.9, 0.65},
    {100000, -70000, 7, 0.4, 0.35},
    {16777217, 16777219, 11, 0.1, 0.65},         // just past float's whole numbers
    {1000000007, -999999937, 12345, 0.04, 1.2},  // lattice coordinates near 2^31 / 10
    {INT_MAX, INT_MAX - 1, 1, 0.9, 0.6},
    {INT_MIN, INT_MAX, -1, 0.9, 0.65},
    {INT_MIN + 1, INT_MIN, INT_MAX, 0.4, 0.35},
    {123456789, 42, 99, 1e6, 0.5},  // lattice wraps by the hash's period
    {1000000000, 0, 3, 10.0, 0.5},  // the second octave's lanes wrap, the first's do not
    {3, 4, 5, 1e300, 4.0},          // frequency and persistence at their limits
    {6, 7, 8, 5e-324, 1e-300},      // tiny frequency and persistence
    // The first octave's cells start at exactly -2^31, which is also what a
    // build may read as "out of range" (the finer octaves are out of range).
    {INT_MIN, 0, 5, 20.0 / 3.0, 0.5},
    // paramA outside +0..2^20, which a build may answer as the field of its
    // clamped magnitude: negative, -0, NaN, infinite, just past the bound.
    {40, 9, 77, -0.1, 0.65},
    {-3, 250, 78, -0.0, 0.5},
    {12, 13, 79, std::numeric_limits<double>::quiet_NaN(), 0.65},
    {14, 15, 80, -std::numeric_limits<double>::infinity(), 1.2},
    {16, 17, 81, 1048576.0, 0.35},
    {18, 19, 82, 1048576.0000000002, 0.6},
    {1 << 20, -(1 << 20), 83, -1048576.0, 0.6},
};

// Every build of the library (AVX2 where the processor has it, the default
// target alone, plain lanes) must give the same bits for the same arguments:
// every octave count, since each build groups the octaves into lanes
// differently, and a row of neighbours around each case, since cells and
// fractions change there.
TEST_F(NoiseLibrary, EveryBuildGivesTheSameBits) {
    if (!__builtin_cpu_supports("avx2")) {
        std::printf("no AVX2 here: the bound library runs its default-target build\n");
    }
    for (const char* name : {"libPerlinPortable.so", "libPerlinSse2.so"}) {
        SCOPED_TRACE(name);
        void* build = LoadLibraryBesideProgram(name);
        ASSERT_NE(build, nullptr);
        const auto other =
            reinterpret_cast<PerlinNoise2dFn>(GetLibraryFunction(build, "PerlinNoise2d"));
        ASSERT_NE(other, nullptr);
        ASSERT_NE(other, PerlinNoise2d);
        // The program's fields over its grid and a few far columns.
        const int xs[] = {0, 1, 17, 249, -5, 100000, INT_MAX, INT_MIN};
        for (const ParamSet& p : kProgramFields) {
            for (const int x : xs) {
                for (int y = 0; y < 250; y += 13) {
                    for (int count = 1; count <= 7; ++count) {
                        const double a = PerlinNoise2d(x, y, x ^ y, 0, p.a, p.b, count);
                        const double b = other(x, y, x ^ y, 0, p.a, p.b, count);
                        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0)
                            << x << "," << y << " count " << count;
                    }
                }
            }
        }
        int compared = 0, differentValues = 0;
        double previous = -1.0;
        for (const BitCase& c : kBitCases) {
            for (int count = 0; count <= 17; ++count) {
                for (int step = 0; step < 24; ++step) {
                    // Wraps at the ends of int on purpose: those samples count too.
                    const int x = static_cast<int>(static_cast<unsigned>(c.x) + step * 7u);
                    const int y = static_cast<int>(static_cast<unsigned>(c.y) + step * 3u);
                    const double a = PerlinNoise2d(x, y, c.seed, 0, c.a, c.b, count);
                    const double b = other(x, y, c.seed, 0, c.a, c.b, count);
                    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0)
                        << a << " vs " << b << " at " << x << "," << y << " seed " << c.seed
                        << " a " << c.a << " b " << c.b << " count " << count;
                    ++compared;
                    differentValues += a != previous;
                    previous = a;
                }
            }
        }
        // The table must exercise the field, not a constant.
        EXPECT_GT(differentValues, compared / 2);
    }
}

// The row entry of every build gives, at every sample of a row, the bits of
// PerlinNoise2d there: rows shorter and longer than a register of lanes and
// not a multiple of one (the last lanes repeat the last sample, which must
// not be written), negative columns, rows that run past the end of int (the
// columns wrap to its start), lattices that wrap, hostile parameters, and no
// row at all for n <= 0.
TEST_F(NoiseLibrary, EveryBuildsRowEntryGivesEverySamplesBits) {
    std::vector<std::pair<const char*, PerlinNoise2dRowFn>> rows = {{"bound", PerlinNoise2dRow}};
    for (const char* name : {"libPerlinPortable.so", "libPerlinSse2.so"}) {
        void* build = LoadLibraryBesideProgram(name);
        ASSERT_NE(build, nullptr) << name;
        rows.emplace_back(name, reinterpret_cast<PerlinNoise2dRowFn>(
                                    GetLibraryFunction(build, "PerlinNoise2dRow")));
    }
    struct Field {
        double a, b;
        int count;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Field fields[] = {{0.1, 0.65, 6}, {0.04, 1.2, 3}, {0.9, 0.6, 5},  {0.4, 0.35, 2},
                            {0.9, 0.65, 9}, {1e6, 0.5, 4},  {nan, -1.0, 0}, {-3.0, nan, 17}};
    const int lengths[] = {0, -1, 1, 2, 7, 8, 9, 17, 250, 257};
    const int starts[] = {0, -1, -1003, 123456789, INT_MAX - 5, INT_MIN};
    const int ys[] = {0, -7, 249, INT_MAX};
    constexpr double kUntouched = -3.0;
    std::vector<double> out(300);
    for (const auto& [name, row] : rows) {
        SCOPED_TRACE(name);
        ASSERT_NE(row, nullptr);
        for (const Field& f : fields) {
            for (const int n : lengths) {
                for (const int x0 : starts) {
                    for (const int y : ys) {
                        std::fill(out.begin(), out.end(), kUntouched);
                        row(x0, y, n, 777, 0, f.a, f.b, f.count, out.data());
                        for (int i = 0; i < n; ++i) {
                            const int x = static_cast<int>(static_cast<unsigned>(x0) + i);
                            const double expected = PerlinNoise2d(x, y, 777, 0, f.a, f.b, f.count);
                            ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0)
                                << out[i] << " vs " << expected << " at " << x << "," << y
                                << ", sample " << i << " of " << n << ", a " << f.a << " b " << f.b
                                << " count " << f.count;
                        }
                        ASSERT_EQ(out[std::max(n, 0)], kUntouched) << n << " from " << x0;
                    }
                }
            }
        }
    }
}

// Across a cell's edge the blend weights hand over from one corner to the next
// with no jump: a fade that does not end at exactly 0 and 1, or a far corner
// weighted by something other than 1 - fade, leaves a step there that every
// build shares (so the bit-identity test cannot see it). At this frequency a
// first-octave cell is about 6700 samples wide and the finest octave's of
// six about 210, so neighbouring samples differ by a small fraction of a
// cell and a smooth field moves by well under 0.01 between them, while a
// weight that misses 1 by a few per cent jumps by several times that. The
// rows cross dozens of edges of every octave, at every angle.
TEST_F(NoiseLibrary, EveryBuildIsContinuousAcrossCellEdges) {
    std::vector<std::pair<const char*, PerlinNoise2dFn>> builds = {{"bound", PerlinNoise2d}};
    for (const char* name : {"libPerlinPortable.so", "libPerlinSse2.so"}) {
        void* build = LoadLibraryBesideProgram(name);
        ASSERT_NE(build, nullptr) << name;
        const auto noise =
            reinterpret_cast<PerlinNoise2dFn>(GetLibraryFunction(build, "PerlinNoise2d"));
        ASSERT_NE(noise, nullptr) << name;
        builds.emplace_back(name, noise);
    }
    for (const auto& [name, noise] : builds) {
        for (int count = 1; count <= 6; ++count) {
            SCOPED_TRACE(testing::Message() << name << " count " << count);
            double largestStep = 0, lowest = 1, highest = 0;
            for (const int y : {-7001, 3, 12345}) {
                double previous = noise(-10000, y, 29, 0, 0.001, 0.65, count);
                for (int x = -9999; x <= 10000; ++x) {
                    const double v = noise(x, y, 29, 0, 0.001, 0.65, count);
                    largestStep = std::max(largestStep, std::fabs(v - previous));
                    lowest = std::min(lowest, v);
                    highest = std::max(highest, v);
                    previous = v;
                }
            }
            EXPECT_LT(largestStep, 0.01);
            EXPECT_GT(highest - lowest, 0.3);  // the rows do cross the field's cells
        }
    }
}

// The library keeps the set-up of the last few fields per thread; a value
// must not depend on which fields were called before it, nor on the thread.
// Twelve fields (more than are kept, so slots are shared and refilled),
// called round-robin, against each field called alone, on a fresh thread.
TEST_F(NoiseLibrary, ValuesDoNotDependOnTheFieldsCalledBefore) {
    struct Field {
        int seed, extra;
        double a, b;
        int count;
    };
    std::vector<Field> fields;
    for (const ParamSet& p : kProgramFields) fields.push_back({77, 0, p.a, p.b, p.count});
    fields.push_back({78, 0, 0.1, 0.65, 6});   // another seed
    fields.push_back({77, 1, 0.1, 0.65, 6});   // another extra
    fields.push_back({77, 0, -0.1, 0.65, 6});  // same frequency, other bits
    fields.push_back({77, 0, 0.1, 0.65, 7});   // another count
    fields.push_back({77, 0, 0.1, 0.65, 0});   // clamped to one octave
    fields.push_back({77, 0, 0.1, 0.65, 1});
    fields.push_back({77, 0, 0.65, 0.65, 2});  // paramA = paramB
    auto value = [](const Field& f, int n) {
        return PerlinNoise2d(n % 97, n / 97, f.seed, f.extra, f.a, f.b, f.count);
    };
    constexpr int kSamples = 300;
    std::vector<double> alone(fields.size() * kSamples);
    std::thread([&] {
        for (size_t f = 0; f < fields.size(); ++f) {
            for (int n = 0; n < kSamples; ++n) alone[f * kSamples + n] = value(fields[f], n);
        }
    }).join();
    for (int n = 0; n < kSamples; ++n) {
        for (size_t f = 0; f < fields.size(); ++f) {
            const size_t g = (f * 5 + n) % fields.size();  // a changing order
            const double v = value(fields[g], n);
            ASSERT_EQ(std::memcmp(&v, &alone[g * kSamples + n], sizeof v), 0)
                << "field " << g << " sample " << n;
        }
    }
}

// A thread's kept set-ups start out as something; the all-zero arguments
// must not find a slot that was never filled and read what is not there.
// -0 names the same field as +0 under other bits (another key, so it is set
// up afresh): on a fresh thread, before and after it, +0 must agree with it.
TEST_F(NoiseLibrary, TheFirstCallsOnAThreadAreSetUpLikeAnyOther) {
    for (int count = 1; count <= 16; ++count) {
        SCOPED_TRACE(count);
        double first[2], signed0[2], again[2];
        std::thread([&] {
            for (int n = 0; n < 2; ++n) first[n] = PerlinNoise2d(n, 0, 0, 0, 0.0, 0.0, count);
            for (int n = 0; n < 2; ++n) signed0[n] = PerlinNoise2d(n, 0, 0, 0, -0.0, -0.0, count);
            for (int n = 0; n < 2; ++n) again[n] = PerlinNoise2d(n, 0, 0, 0, 0.0, 0.0, count);
        }).join();
        for (int n = 0; n < 2; ++n) {
            EXPECT_EQ(std::memcmp(&first[n], &signed0[n], sizeof first[n]), 0);
            EXPECT_EQ(std::memcmp(&again[n], &signed0[n], sizeof again[n]), 0);
        }
        // Frequency 0: one constant value, and not the bare middle.
        EXPECT_NE(signed0[0], 0.5);
    }
}

// Far from the origin the field keeps its shape: the slow height field is as
// smooth between neighbours, and varies as much, at x near 2^31 as near 0.
// A position formed in float would step in whole cells there instead.
TEST_F(NoiseLibrary, FieldKeepsItsShapeFarFromTheOrigin) {
    for (const int origin : {0, 16777216, 1 << 30, INT_MAX - 300}) {
        SCOPED_TRACE(origin);
        double largestStep = 0, lowest = 1, highest = 0;
        for (int y = 0; y < 250; y += 25) {
            double previous = PerlinNoise2d(origin, y, 9, 0, 0.04, 1.2, 3);
            for (int x = origin + 1; x < origin + 250; ++x) {
                const double v = PerlinNoise2d(x, y, 9, 0, 0.04, 1.2, 3);
                largestStep = std::max(largestStep, std::fabs(v - previous));
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
                previous = v;
            }
        }
        EXPECT_LT(largestStep, 0.15);
        EXPECT_GT(highest - lowest, 0.3);
    }
}

}  // namespace
