// CommandLine: the program's options, read the GNU way (getopt_long).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// What the command line asks the program to do.
enum class CliAction {
    kRun,         // open the window, as without options (or with --endless [--at X,Z])
    kHelp,        // --help, -h: usage on stdout
    kVersion,     // --version, -V: version and licence on stdout
    kExport,      // --export DIR [--size N] [--origin X,Y]: write the maps, no window
    kUsageError,  // bad option or argument: message and a pointer to --help on stderr, exit 2
};

struct CommandLine {
    CliAction action = CliAction::kRun;
    bool hasSeed = false;
    std::uint32_t seed = 0;
    std::string exportDir;
    bool hasSize = false;
    int size = 0;  // --size, when hasSize
    bool hasOrigin = false;
    std::int32_t originX = 0, originY = 0;  // --origin, when hasOrigin
    bool endless = false;                   // --endless: the world without an edge
    bool hasAt = false;
    std::int64_t atX = 0, atZ = 0;  // --at, in world units, when hasAt
    std::string error;              // for kUsageError: what was wrong, without the program name
};

// Exit status for bad usage, as GNU programs give it.
constexpr int kExitUsage = 2;

// Read argv. --help and --version win over everything after them, as in GNU
// programs; an error anywhere before them is reported instead. getopt_long's
// state is reset first, so this may be called more than once; it reorders argv.
CommandLine ParseCommandLine(int argc, char** argv);

// A whole decimal number from 0 to 4294967295: digits only, no sign, no
// spaces, nothing after it. False (seed untouched) otherwise.
bool ParseSeed(const char* text, std::uint32_t& seed);

// A whole decimal number from 2 to 16385, read as ParseSeed reads a seed.
// False (size untouched) otherwise.
bool ParseSize(const char* text, int& size);

// Two whole decimal numbers "X,Y", each from -2147483648 to 2147483647,
// read as ParseSeed reads a seed but for a leading '-': no '+', no spaces,
// nothing else. False (x and y untouched) otherwise.
bool ParseOrigin(const char* text, std::int32_t& x, std::int32_t& y);

// The endless world's land on either axis, in whole world units.
struct PlaceRange {
    std::int64_t least, most;
};
PlaceRange EndlessPlaceRange();

// Two whole decimal numbers "X,Z" inside EndlessPlaceRange, read as
// ParseOrigin reads an origin. False (x and z untouched) otherwise.
bool ParsePlace(const char* text, std::int64_t& x, std::int64_t& z);

// The --help text.
void PrintUsage(std::FILE* out);

// The line that follows a usage error, as GNU programs print it: where the
// whole usage is to be found.
void PrintUsageHint(std::FILE* out);

// The --version text: program name and number, then the copyright and the
// licence.
void PrintVersion(std::FILE* out);
