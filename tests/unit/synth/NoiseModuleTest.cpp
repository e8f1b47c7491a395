// Binding of the noise library: only the copy beside the running program is
// taken, both entry points must be there (the row entry may be), and nothing
// else is looked at. Then NoiseRow, with and without the row entry.
// Each case copies the probe program into a scratch folder with or without a
// library beside it, runs it there and reads what it reports.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Loader.h"
#include "synth/NoiseModule.h"

namespace fs = std::filesystem;

namespace {

struct ProbeResult {
    int exitCode;
    std::string output;
};

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "orvenna-noise-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs `program` with `cwd` as current directory and LD_LIBRARY_PATH set to
// `searchPath`, catching stdout and stderr.
ProbeResult RunProbe(const fs::path& program, const fs::path& cwd, const fs::path& searchPath) {
    const std::string command = "cd '" + cwd.string() + "' && LD_LIBRARY_PATH='" +
                                searchPath.string() + "' '" + program.string() + "' 2>&1";
    ProbeResult result{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A scratch folder holding a copy of the probe and, if given, `library` as libPerlin.so.
fs::path PlaceProbe(const ScratchDir& dir, const char* library) {
    const fs::path probe = dir.path() / "noise_probe";
    fs::copy_file(NOISE_PROBE_PATH, probe);
    if (library != nullptr) fs::copy_file(library, dir.path() / kNoiseLibraryName);
    return probe;
}

TEST(LoadNoiseModule, BindsTheLibraryBesideTheProgram) {
    ASSERT_TRUE(LoadNoiseModule());
    ASSERT_NE(PerlinNoise2d, nullptr);
    ASSERT_NE(GetNoiseColor, nullptr);
    EXPECT_EQ(GetNoiseColor(0x000000, 0xFFFFFF, 1.0), 0xFFFFFFu);

    // A copy of the probe with a copy of the library binds that copy.
    ScratchDir dir;
    const ProbeResult run =
        RunProbe(PlaceProbe(dir, NOISE_LIBRARY_PATH), dir.path(), "/nonexistent");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    char expected[64];
    std::snprintf(expected, sizeof expected, "bound %.17g row=1\n",
                  PerlinNoise2d(1, 2, 3, 0, 0.1, 0.65, 6));
    EXPECT_EQ(run.output, expected);
}

TEST(LoadNoiseModule, BindsALibraryWithoutTheRowEntryAndLeavesTheRowEntryUnbound) {
    ScratchDir dir;
    const ProbeResult run =
        RunProbe(PlaceProbe(dir, STUB_ROWLESS_PATH), dir.path(), "/nonexistent");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "bound 0.25 row=0\n");
}

TEST(LoadNoiseModule, FailsWithoutBindingWhenTheLibraryOrAnEntryPointIsMissing) {
    const struct {
        const char* what;
        const char* library;
    } cases[] = {
        {"no library beside the program", nullptr},
        {"library without PerlinNoise2d", STUB_NO_NOISE_PATH},
        {"library without GetNoiseColor", STUB_NO_COLOUR_PATH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const ProbeResult run = RunProbe(PlaceProbe(dir, c.library), dir.path(), "/nonexistent");
        EXPECT_EQ(run.exitCode, 3);
        // Nothing is bound when any step fails, GetNoiseColor included when
        // the library has it but lacks PerlinNoise2d.
        EXPECT_EQ(run.output, "unbound noise=0 colour=0 row=0\n");
    }
}

TEST(LoadNoiseModule, NeverLoadsALibraryFromTheCurrentDirectoryOrTheSearchPath) {
    ScratchDir programDir, plantDir;
    const fs::path probe = PlaceProbe(programDir, nullptr);
    fs::copy_file(STUB_PLANTED_PATH, plantDir.path() / kNoiseLibraryName);

    const ProbeResult run = RunProbe(probe, plantDir.path(), plantDir.path());
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, "unbound noise=0 colour=0 row=0\n")
        << "the planted library must not even load";
}

TEST(Loader, FindsTheProgramDirectoryAndTakesOnlyBareFileNames) {
    EXPECT_EQ(fs::path(ExecutableDirectory()),
              fs::canonical(fs::path(NOISE_LIBRARY_PATH).parent_path()));

    const std::string beside = ExecutableDirectory() + "/" + kNoiseLibraryName;
    const char* refused[] = {
        nullptr,           "", "/", beside.c_str(), "./libPerlin.so", "../bin/libPerlin.so",
        "bin/libPerlin.so"};
    for (const char* name : refused) {
        EXPECT_EQ(LoadLibraryBesideProgram(name), nullptr) << (name ? name : "(null)");
    }
    EXPECT_EQ(LoadLibraryBesideProgram("libNoSuchLibrary.so"), nullptr);

    void* library = LoadLibraryBesideProgram(kNoiseLibraryName);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(GetLibraryFunction(library, "PerlinNoise2d"), nullptr);
    EXPECT_EQ(GetLibraryFunction(nullptr, "PerlinNoise2d"), nullptr);
}

// NoiseRow gives PerlinNoise2d's value at every sample of a row, with the
// library's row entry and without it (sample by sample), for rows of any
// start and length, past the end of int too; it writes nothing else.
TEST(NoiseRow, GivesEverySamplesNoiseWithOrWithoutTheRowEntry) {
    ASSERT_TRUE(LoadNoiseModule());
    const PerlinNoise2dRowFn rowEntry = PerlinNoise2dRow;
    ASSERT_NE(rowEntry, nullptr);
    const struct {
        int x0, y, n;
    } rows[] = {{0, 0, 250},       {-7, 3, 9}, {INT_MAX - 2, 5, 6}, {100, -4, 1},
                {-300, 1000, 257}, {0, 0, 0},  {5, 5, -3}};
    for (const PerlinNoise2dRowFn entry : {rowEntry, PerlinNoise2dRowFn{nullptr}}) {
        PerlinNoise2dRow = entry;
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << (entry ? "row entry" : "sample by sample") << ", "
                                            << row.n << " from " << row.x0 << "," << row.y);
            constexpr double kUntouched = -2.0;
            std::vector<double> out(std::max(row.n, 0) + 1, kUntouched);
            NoiseRow(row.x0, row.y, row.n, 4321, 0, 0.9, 0.6, 5, out.data());
            for (int i = 0; i < row.n; ++i) {
                const int x = static_cast<int>(static_cast<unsigned>(row.x0) + i);
                const double expected = PerlinNoise2d(x, row.y, 4321, 0, 0.9, 0.6, 5);
                ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0) << "sample " << i;
            }
            EXPECT_EQ(out.back(), kUntouched);
        }
    }
    PerlinNoise2dRow = rowEntry;
}

struct RowCall {
    int x0, y, n, seed, extra;
    double paramA, paramB;
    int count;
    double* out;
};
std::vector<RowCall> g_rowCalls;
int g_sampleCalls = 0;

// NoiseRow hands a row to the row entry whole, when there is one.
TEST(NoiseRow, HandsTheWholeRowToTheRowEntryWhenThereIsOne) {
    const PerlinNoise2dFn noise = PerlinNoise2d;
    const PerlinNoise2dRowFn row = PerlinNoise2dRow;
    g_rowCalls.clear();
    g_sampleCalls = 0;
    PerlinNoise2d = [](int, int, int, int, double, double, int) { return ++g_sampleCalls, 0.5; };
    PerlinNoise2dRow = [](int x0, int y, int n, int seed, int extra, double a, double b, int count,
                          double* out) {
        g_rowCalls.push_back({x0, y, n, seed, extra, a, b, count, out});
    };
    double out[10];
    NoiseRow(-3, 4, 10, 5, 6, 0.1, 0.2, 7, out);
    PerlinNoise2d = noise;
    PerlinNoise2dRow = row;
    ASSERT_EQ(g_rowCalls.size(), 1u);
    const RowCall& c = g_rowCalls[0];
    EXPECT_EQ(std::make_tuple(c.x0, c.y, c.n, c.seed, c.extra, c.paramA, c.paramB, c.count, c.out),
              std::make_tuple(-3, 4, 10, 5, 6, 0.1, 0.2, 7, out));
    EXPECT_EQ(g_sampleCalls, 0);
}

}  // namespace
