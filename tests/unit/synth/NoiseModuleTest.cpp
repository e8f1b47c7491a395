// Binding of the noise library: only the copy beside the running program is
// taken, both entry points must be there, and nothing else is looked at.
// Each case copies the probe program into a scratch folder with or without a
// library beside it, runs it there and reads what it reports.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
    std::snprintf(expected, sizeof expected, "bound %.17g\n",
                  PerlinNoise2d(1, 2, 3, 0, 0.1, 0.65, 6));
    EXPECT_EQ(run.output, expected);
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
        EXPECT_EQ(run.output, "unbound noise=0 colour=0\n");
    }
}

TEST(LoadNoiseModule, NeverLoadsALibraryFromTheCurrentDirectoryOrTheSearchPath) {
    ScratchDir programDir, plantDir;
    const fs::path probe = PlaceProbe(programDir, nullptr);
    fs::copy_file(STUB_PLANTED_PATH, plantDir.path() / kNoiseLibraryName);

    const ProbeResult run = RunProbe(probe, plantDir.path(), plantDir.path());
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, "unbound noise=0 colour=0\n") << "the planted library must not even load";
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

}  // namespace
