// CommandLine: option table, seed parsing and the help and version texts.
#include "app/CommandLine.h"

#include <getopt.h>

#include <cmath>
#include <string>
#include <utility>

#include "export/Export.h"
#include "terrain/Patch.h"
#include "world/World.h"

// The build passes the project's version number; it is never typed in here.
#ifndef ORVENNA_VERSION
#error "ORVENNA_VERSION must be defined by the build"
#endif

namespace {

// Long options, and the two short ones every GNU program answers (-h, -V).
// The ids lie above every character, so that getopt_long's optopt tells a
// misused long option from an unknown letter.
enum OptionId {
    // The ids that follow count up from 256. Offending takes kOptHelp as the border between
    // letters and long options, so it has to stay the lowest id.
    kOptHelp = 256,
    kOptVersion,
    kOptSeed,
    kOptExport,
    kOptSize,
    kOptOrigin,
    kOptEndless,
    kOptAt
};

// The null flag in each row makes getopt_long return the row's id instead of storing it.
// getopt_long also accepts a shortened name that fits one row, such as "--si" for --size, so a new
// option can make an old abbreviation ambiguous. The row of zeros ends the table, and getopt_long
// would read past the array without it.
const option kOptions[] = {
    {"help", no_argument, nullptr, kOptHelp},
    {"version", no_argument, nullptr, kOptVersion},
    {"seed", required_argument, nullptr, kOptSeed},
    {"export", required_argument, nullptr, kOptExport},
    {"size", required_argument, nullptr, kOptSize},
    {"origin", required_argument, nullptr, kOptOrigin},
    {"endless", no_argument, nullptr, kOptEndless},
    {"at", required_argument, nullptr, kOptAt},
    {nullptr, 0, nullptr, 0},
};

// A command line that asks for the usage error `message`.
CommandLine UsageError(std::string message) {
    // Starts from a fresh CommandLine, so whatever was parsed before the error is dropped: the
    // flags are false again and only action and error carry anything.
    CommandLine line;
    line.action = CliAction::kUsageError;
    line.error = std::move(message);
    return line;
}

// The option getopt_long just refused: a letter by itself (it may sit inside a
// cluster), a long one as the word it read, up to any '='.
std::string Offending(char** argv) {
    if (optopt > 0 && optopt < kOptHelp) return std::string("-") + static_cast<char>(optopt);
    // Reached with optopt 0 for an unknown long option, or 256 and up for a known one that was
    // misused. getopt_long has then already moved optind past the word, hence the -1. "--sede=5"
    // gives "--sede"; without a '=' find returns npos and substr keeps the whole word.
    const std::string word = argv[optind - 1];
    return word.substr(0, word.find('='));
}

}  // namespace

namespace {

// A whole decimal number up to `most`: digits only, no sign, no spaces,
// nothing after it.
bool ParseWhole(const char* text, std::uint64_t most, std::uint64_t& whole) {
    // Empty text has to be refused here, because the loop would run no rounds and let it pass as
    // 0. This also catches the empty pieces that ParseCoordinate and ParsePair can hand down, as
    // from "-" or "5,".
    if (text == nullptr || *text == '\0') return false;
    std::uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Before this line value is at most `most`, so the product stays far inside 64 bits for
        // the limits used in this file. With most 4294967295, the text "4294967296" gets to
        // 429496729, then to 4294967296, and is refused. Leading zeros are accepted: "007" is 7.
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        // Stop before the sum could wrap, however many digits follow.
        if (value > most) return false;
    }
    // Stored only once the whole text has passed, so a refusal leaves the caller's variable as it
    // was.
    whole = value;
    return true;
}

}  // namespace

bool ParseSeed(const char* text, std::uint32_t& seed) {
    std::uint64_t value = 0;
    // The limit is the largest 32-bit value, so the narrowing cast below loses nothing.
    if (!ParseWhole(text, 0xFFFFFFFFu, value)) return false;
    seed = static_cast<std::uint32_t>(value);
    return true;
}

namespace {

// A whole decimal number from `least` (at most 0) to `most`, a '-' before
// its digits for a negative one.
bool ParseCoordinate(const std::string& text, std::int64_t least, std::int64_t most,
                     std::int64_t& value) {
    // Only one '-' is taken off. "--5" leaves "-5", which ParseWhole refuses at its first
    // character, while "-0" reads as 0.
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    std::uint64_t magnitude = 0;
    // Each sign has its own limit. With least -2147483648 the negative side allows a magnitude of
    // 2147483648, one more than the positive side; negating in 64 bits keeps that from
    // overflowing. A least above 0 would turn into a huge limit here, hence the rule that it is at
    // most 0.
    const std::uint64_t limit =
        negative ? static_cast<std::uint64_t>(-least) : static_cast<std::uint64_t>(most);
    if (!ParseWhole(digits.c_str(), limit, magnitude)) return false;
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

// "X,Y", each read by ParseCoordinate.
bool ParsePair(const char* text, std::int64_t least, std::int64_t most, std::int64_t& x,
               std::int64_t& y) {
    if (text == nullptr) return false;
    const std::string whole = text;
    // Only the first comma splits the text. "1,2,3" leaves "2,3" as the second number, and its
    // comma is refused as a non-digit.
    const std::size_t comma = whole.find(',');
    if (comma == std::string::npos) return false;
    std::int64_t a = 0, b = 0;
    if (!ParseCoordinate(whole.substr(0, comma), least, most, a) ||
        !ParseCoordinate(whole.substr(comma + 1), least, most, b)) {
        return false;
    }
    // Assigned after both halves have parsed, so "7,x" does not leave a new x beside an old y.
    x = a;
    y = b;
    return true;
}

}  // namespace

bool ParseOrigin(const char* text, std::int32_t& x, std::int32_t& y) {
    std::int64_t a = 0, b = 0;
    // ParsePair has held both numbers to the 32-bit range, so the casts below keep their values.
    if (!ParsePair(text, INT32_MIN, INT32_MAX, a, b)) return false;
    x = static_cast<std::int32_t>(a);
    y = static_cast<std::int32_t>(b);
    return true;
}

// Rounds inward, the first sample's place up and the last one's down, so that both whole-unit ends
// still lie on the land: ends at -10.5 and 10.5 would give -10 to 10. ParsePlace checks against
// this range and the error text for --at quotes it, so the two agree.
PlaceRange EndlessPlaceRange() {
    const PatchGrid grid(kPatchSamples);
    return {static_cast<std::int64_t>(std::ceil(WorldOfSample(grid.FirstSample()))),
            static_cast<std::int64_t>(std::floor(WorldOfSample(grid.LastSample())))};
}

bool ParsePlace(const char* text, std::int64_t& x, std::int64_t& z) {
    const PlaceRange range = EndlessPlaceRange();
    return ParsePair(text, range.least, range.most, x, z);
}

bool ParseSize(const char* text, int& size) {
    std::uint64_t value = 0;
    // ParseWhole knows only an upper limit, so the lower one is tested here, before size is
    // written.
    if (!ParseWhole(text, kExportMaxSize, value) || value < kExportMinSize) return false;
    size = static_cast<int>(value);
    return true;
}

// Works in two passes. The loop stores each option and returns at the first bad value; the checks
// on which options go together wait until all are read, so "--size 9 --export d" is as good as the
// other order. A repeated option overwrites the earlier one: "--seed 1 --seed 2" gives 2.
CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    // 0, not 1: GNU getopt then forgets all it kept from an earlier scan.
    optind = 0;
    // Keeps getopt_long from printing messages of its own; the wording travels to the caller in
    // line.error.
    opterr = 0;
    // The leading ':' makes a missing argument ':' rather than '?'.
    for (;;) {
        // By default GNU getopt_long moves words that are not options behind the options as it
        // scans, so in "foo --seed 5" the seed is still read before foo is reported after the
        // loop.
        const int id = getopt_long(argc, argv, ":hV", kOptions, nullptr);
        if (id == -1) break;
        switch (id) {
            case 'h':
            // Returning here skips the checks after the loop, so "--size 9 --help" shows the help
            // although "--size 9" alone is an error.
            case kOptHelp: line.action = CliAction::kHelp; return line;
            case 'V':
            case kOptVersion: line.action = CliAction::kVersion; return line;
            case kOptSeed:
                // optarg is not null here, since a missing argument arrives as ':' instead. The
                // next word is taken whatever it looks like: "--seed --endless" reports
                // "--endless" as an invalid seed.
                if (!ParseSeed(optarg, line.seed)) {
                    return UsageError(std::string("invalid seed '") + optarg +
                                      "': give a whole number from 0 to 4294967295");
                }
                line.hasSeed = true;
                break;
            case kOptExport:
                // "--export=" counts as having an argument, an empty one, so getopt_long does not
                // report it.
                if (*optarg == '\0') return UsageError("--export needs a folder name");
                line.exportDir = optarg;
                line.action = CliAction::kExport;
                break;
            case kOptSize:
                if (!ParseSize(optarg, line.size)) {
                    return UsageError(
                        std::string("invalid size '") + optarg + "': give a whole number from " +
                        std::to_string(kExportMinSize) + " to " + std::to_string(kExportMaxSize));
                }
                line.hasSize = true;
                break;
            case kOptOrigin:
                if (!ParseOrigin(optarg, line.originX, line.originY)) {
                    return UsageError(std::string("invalid origin '") + optarg +
                                      "': give two whole numbers X,Y from -2147483648 to "
                                      "2147483647");
                }
                line.hasOrigin = true;
                break;
            case kOptEndless: line.endless = true; break;
            case kOptAt:
                if (!ParsePlace(optarg, line.atX, line.atZ)) {
                    const PlaceRange range = EndlessPlaceRange();
                    return UsageError(std::string("invalid place '") + optarg +
                                      "': give two whole numbers X,Z from " +
                                      std::to_string(range.least) + " to " +
                                      std::to_string(range.most) + ", the world's land");
                }
                line.hasAt = true;
                break;
            case ':': return UsageError("option '" + Offending(argv) + "' requires an argument");
            // An abbreviation that fits several options ends here too, such as "--s" for --seed
            // and --size.
            default: return UsageError("unrecognised option '" + Offending(argv) + "'");
        }
    }
    // After the scan optind is the index of the first word that is no option, or argc if there is
    // none.
    if (optind < argc) {
        return UsageError(std::string("unexpected argument '") + argv[optind] + "'");
    }
    // Only an export has maps to size.
    if (line.hasSize && line.action != CliAction::kExport) {
        return UsageError("--size goes with --export");
    }
    if (line.hasOrigin && line.action != CliAction::kExport) {
        return UsageError("--origin goes with --export");
    }
    if (line.hasAt && !line.endless) return UsageError("--at goes with --endless");
    // --size and --origin without an export were refused above, so "--endless --size 9" is told
    // about --size.
    if (line.endless && line.action == CliAction::kExport) {
        return UsageError("--endless does not go with --export");
    }
    // --origin may come without --size, so the default side is checked in its place; line.size
    // itself stays 0 and hasSize tells the caller so. With a side of 2, column 2147483647 is
    // refused as an origin because the second column would be 2147483648.
    const int size = line.hasSize ? line.size : kExportDefaultSize;
    if (!RegionFits(line.originX, line.originY, size, size)) {
        return UsageError("the " + std::to_string(size) + " x " + std::to_string(size) +
                          " samples from " + std::to_string(line.originX) + "," +
                          std::to_string(line.originY) +
                          " reach past 2147483647, the last 32-bit sample coordinate");
    }
    return line;
}

// The three %d take the smallest, largest and default size, in that order. The other numbers, such
// as 1025 and 4294967295, are plain text and follow no constant. The result of fprintf is dropped,
// so a caller that must know whether the text was written has to check the stream.
void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: orvenna [--seed N] [--export DIR [--size N] [--origin X,Y]]\n"
                 "  or:  orvenna --endless [--seed N] [--at X,Z]\n"
                 "Synthesise a terrain and walk over it (W, S: step; A, D: turn).\n"
                 "\n"
                 "Options:\n"
                 "  --seed N       seed the terrain with N (0 to 4294967295) instead of the\n"
                 "                 clock, so that the same terrain can be made again\n"
                 "  --export DIR   open no window: write the terrain's maps into DIR (see\n"
                 "                 below), print the seed used and exit\n"
                 "  --size N       with --export: maps of N x N samples, N from %d to %d\n"
                 "                 (default %d); a larger map is the same terrain with\n"
                 "                 more of it to the right and below\n"
                 "  --origin X,Y   with --export: the maps' top-left sample is column X,\n"
                 "                 row Y of the world (default 0,0, the window's own\n"
                 "                 corner); any whole numbers, negative too, as long as\n"
                 "                 the maps stay within the 32-bit sample coordinates\n"
                 "  --endless      walk a world without an edge: the same start, and land\n"
                 "                 made ahead of the walker wherever the walk goes; on\n"
                 "                 leaving, one line gives the commands that start there\n"
                 "                 again and export the land around it\n"
                 "  --at X,Z       with --endless: start at world place X,Z (whole world\n"
                 "                 units; default 0,0, the centre of the start's land)\n"
                 "                 The world's land ends about 21 billion units out, at\n"
                 "                 the 32-bit sample range; there the walk goes no\n"
                 "                 farther and the window's title says so\n"
                 "  -h, --help     show this help and exit\n"
                 "  -V, --version  show the version and exit\n"
                 "\n"
                 "Files written by --export, each whole or not at all:\n"
                 "  height.png     the height map, 8-bit grey (0 lowest, 255 highest)\n"
                 "  height16.png   the same heights, 16-bit grey, before they were rounded\n"
                 "                 to 8 bits\n"
                 "  colour.png     the final colour map, 8-bit RGB\n"
                 "  terrain.glb    the mesh the window draws, binary glTF 2.0, with each\n"
                 "                 sample's colour; only up to --size 1025\n"
                 "\n"
                 "Exit status:\n"
                 "  0    success: the window was closed (its close button, Alt+F4, Ctrl+C\n"
                 "       or SIGTERM), the export finished, or --help or --version printed\n"
                 "  1    the terrain could not be made (no usable noise library) or written,\n"
                 "       or the text of --help or --version could not be written; or the\n"
                 "       display could not be opened, or went away\n"
                 "  2    a bad command line\n"
                 "  130  an export stopped by SIGINT (Ctrl+C), which leaves nothing behind\n"
                 "  143  an export stopped by SIGTERM, which leaves nothing behind\n",
                 kExportMinSize, kExportMaxSize, kExportDefaultSize);
}

void PrintUsageHint(std::FILE* out) {
    std::fprintf(out, "Try 'orvenna --help' for more information.\n");
}

// ORVENNA_VERSION has to expand to a quoted string, since it fills the %s.
void PrintVersion(std::FILE* out) {
    std::fprintf(out,
                 "orvenna %s\n"
                 "Copyright (C) 2026 The Orvenna developers.\n"
                 "License: MIT <https://opensource.org/licenses/MIT>.\n"
                 "This is free software: you are free to change and redistribute it.\n"
                 "There is NO WARRANTY, to the extent permitted by law.\n",
                 ORVENNA_VERSION);
}
