// Command line: argv to action, seed and error, and the seed's number syntax.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

// getopt_long reorders argv and keeps pointers into it, so each case gets
// its own writable copy.
CommandLine Parse(std::vector<std::string> args) {
    // The program name goes in as argv[0], so the cases list only real arguments. The strings die
    // when Parse returns, while the tests read the result afterwards, so whatever text CommandLine
    // keeps must be its own copy.
    args.insert(args.begin(), "orvenna");
    std::vector<char*> argv;
    // The pointers are taken only after the insert above, which may move the strings and leave
    // earlier pointers dangling.
    for (std::string& arg : args) argv.push_back(arg.data());
    // The null that C requires at argv[argc]. It is not counted: argc comes from args.size(), not
    // from argv.size().
    argv.push_back(nullptr);
    return ParseCommandLine(static_cast<int>(args.size()), argv.data());
}

struct Case {
    std::vector<std::string> args;
    CliAction action;
    // Separates "--seed=0" from no seed at all; seed is compared only when this is true.
    bool hasSeed;
    std::uint32_t seed;
    std::string exportDir;
    std::string error;  // the start of the message, for kUsageError
};

// Names each case by its arguments in the test list, not by its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << "argv";
    // The brackets make empty arguments and stray blanks visible, as in <12 >.
    for (const std::string& arg : c.args) *out << " <" << arg << ">";
}

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, GivesActionSeedAndError) {
    const Case& c = GetParam();
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.hasSeed, c.hasSeed);
    if (c.hasSeed) {
        EXPECT_EQ(line.seed, c.seed);
    }
    // Checked for error rows too, which expect an empty folder name.
    EXPECT_EQ(line.exportDir, c.exportDir);
    // Only the start of the message is compared, so the tables need not repeat its full wording.
    // An empty expectation matches the start of any message, so the next line is what makes a row
    // without an error insist on an empty one.
    EXPECT_EQ(line.error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(line.error.empty(), c.error.empty());
}

using A = CliAction;
// Options act from left to right: -hx is help but -xh is an error, and a second --seed replaces
// the first. Words that are not options are judged last, so "stray --version" still answers. After
// "--" everything is such a word, even --help. A usage error carries no seed, though "--seed 3
// map" had read one, while -V keeps the seed before it. The large seeds catch wrapping: 4294967296
// is 2^32 and would become 0, 18446744073709551617 is 2^64 + 1 and would become 1. "-dir" is
// accepted as a folder because --export takes the next argument whatever it starts with.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    ::testing::Values(
        Case{{}, A::kRun, false, 0, "", ""}, Case{{"--help"}, A::kHelp, false, 0, "", ""},
        Case{{"--version"}, A::kVersion, false, 0, "", ""},
        Case{{"--seed", "42"}, A::kRun, true, 42, "", ""},
        Case{{"--seed=0"}, A::kRun, true, 0, "", ""},
        Case{{"--seed", "4294967295"}, A::kRun, true, 4294967295u, "", ""},
        Case{{"--seed", "007"}, A::kRun, true, 7, "", ""},
        Case{{"--export", "out"}, A::kExport, false, 0, "out", ""},
        Case{{"--export=out", "--seed", "9"}, A::kExport, true, 9, "out", ""},
        Case{{"--seed", "9", "--export", "-dir"}, A::kExport, true, 9, "-dir", ""},
        // An abbreviation that names one option is that option, as in GNU tools.
        Case{{"--exp", "out"}, A::kExport, false, 0, "out", ""},
        Case{{"--seed", "1", "--seed", "2"}, A::kRun, true, 2, "", ""},
        // --help and --version answer at once; an error before them is reported.
        Case{{"--help", "--bogus"}, A::kHelp, false, 0, "", ""},
        Case{{"stray", "--version"}, A::kVersion, false, 0, "", ""},
        Case{{"--bogus", "--help"}, A::kUsageError, false, 0, "", "unrecognised option '--bogus'"},
        Case{{"--seed", "-1"}, A::kUsageError, false, 0, "", "invalid seed '-1'"},
        Case{{"--seed", "4294967296"}, A::kUsageError, false, 0, "", "invalid seed '4294967296'"},
        Case{{"--seed", "18446744073709551617"}, A::kUsageError, false, 0, "", "invalid seed"},
        Case{{"--seed", "1e3"}, A::kUsageError, false, 0, "", "invalid seed '1e3'"},
        Case{{"--seed", "12 "}, A::kUsageError, false, 0, "", "invalid seed '12 '"},
        Case{{"--seed", ""}, A::kUsageError, false, 0, "", "invalid seed ''"},
        Case{{"--seed"}, A::kUsageError, false, 0, "", "option '--seed' requires an argument"},
        Case{{"--export"}, A::kUsageError, false, 0, "", "option '--export' requires"},
        Case{{"--export="}, A::kUsageError, false, 0, "", "--export needs a folder name"},
        Case{{"--version=2"}, A::kUsageError, false, 0, "", "unrecognised option '--version'"},
        Case{{"-s", "5"}, A::kUsageError, false, 0, "", "unrecognised option '-s'"},
        // The short forms of --help and --version, alone or first in a cluster.
        Case{{"-h"}, A::kHelp, false, 0, "", ""}, Case{{"-V"}, A::kVersion, false, 0, "", ""},
        Case{{"-hx"}, A::kHelp, false, 0, "", ""},
        Case{{"--seed", "1", "-V", "--bogus"}, A::kVersion, true, 1, "", ""},
        Case{{"-xh"}, A::kUsageError, false, 0, "", "unrecognised option '-x'"},
        Case{{"-v"}, A::kUsageError, false, 0, "", "unrecognised option '-v'"},
        Case{{"--"}, A::kRun, false, 0, "", ""},
        Case{{"--", "--help"}, A::kUsageError, false, 0, "", "unexpected argument '--help'"},
        Case{{"map"}, A::kUsageError, false, 0, "", "unexpected argument 'map'"},
        Case{{"--seed", "3", "map"}, A::kUsageError, false, 0, "", "unexpected argument 'map'"}));

// --size: read as strictly as a seed, held to 2 .. 16385, and only beside
// --export (wherever on the line).
struct SizeCase {
    std::vector<std::string> args;
    CliAction action;
    int size;  // 0: no --size given
    std::string error;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << "argv";
    // This overload is needed beside the one for Case, as the two structs are unrelated types.
    for (const std::string& arg : c.args) *out << " <" << arg << ">";
}

class SizeOptionTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeOptionTest, GivesTheSizeOrTheError) {
    const SizeCase& c = GetParam();
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, c.action);
    // Zero can mark "no size" because the smallest valid size is 2. Error rows hold 0, so a failed
    // parse must report hasSize as false even when the number itself was valid, as in "--size 300"
    // without --export.
    EXPECT_EQ(line.hasSize, c.size != 0);
    if (c.size != 0) {
        EXPECT_EQ(line.size, c.size);
    }
    EXPECT_EQ(line.error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(line.error.empty(), c.error.empty());
}

// "0777" gives 777, so a leading zero does not mean octal, which would give 511. "+5" and " 12"
// are refused although strtol would take them. The need for --export is judged after all options
// are read, which lets --size come first; --help returns before that check and so keeps the 300.
INSTANTIATE_TEST_SUITE_P(
    Table, SizeOptionTest,
    ::testing::Values(
        SizeCase{{"--export", "d"}, A::kExport, 0, ""},
        SizeCase{{"--export", "d", "--size", "2"}, A::kExport, 2, ""},
        SizeCase{{"--size=16385", "--export", "d"}, A::kExport, 16385, ""},
        SizeCase{{"--export=d", "--size", "0777"}, A::kExport, 777, ""},
        SizeCase{{"--export", "d", "--size", "9", "--size", "250"}, A::kExport, 250, ""},
        SizeCase{{"--export", "d", "--size", "1"}, A::kUsageError, 0, "invalid size '1'"},
        SizeCase{{"--export", "d", "--size", "0"}, A::kUsageError, 0, "invalid size '0'"},
        SizeCase{{"--export", "d", "--size", "16386"}, A::kUsageError, 0, "invalid size '16386'"},
        SizeCase{{"--export", "d", "--size", "-5"}, A::kUsageError, 0, "invalid size '-5'"},
        SizeCase{{"--export", "d", "--size", "+5"}, A::kUsageError, 0, "invalid size '+5'"},
        SizeCase{{"--export", "d", "--size", "12x"}, A::kUsageError, 0, "invalid size '12x'"},
        SizeCase{{"--export", "d", "--size", " 12"}, A::kUsageError, 0, "invalid size ' 12'"},
        SizeCase{{"--export", "d", "--size", ""}, A::kUsageError, 0, "invalid size ''"},
        SizeCase{{"--export", "d", "--size", "99999999999999999999999"},
                 A::kUsageError,
                 0,
                 "invalid size '99999999999999999999999'"},
        SizeCase{
            {"--export", "d", "--size"}, A::kUsageError, 0, "option '--size' requires an argument"},
        SizeCase{{"--size", "300"}, A::kUsageError, 0, "--size goes with --export"},
        SizeCase{{"--size", "300", "--seed", "4"}, A::kUsageError, 0, "--size goes with --export"},
        // --help after it still answers, as after any other option.
        SizeCase{{"--size", "300", "--help"}, A::kHelp, 300, ""}));

TEST(ParseSizeTest, TakesTheRangeEndsAndLeavesTheSizeAloneOnFailure) {
    // 77 is neither the old default nor one of the inputs, so any write by a failing call shows.
    // The failures run first, as the successes overwrite it.
    int size = 77;
    EXPECT_FALSE(ParseSize("16386", size));
    EXPECT_FALSE(ParseSize("1", size));
    EXPECT_FALSE(ParseSize(nullptr, size));
    EXPECT_EQ(size, 77);
    EXPECT_TRUE(ParseSize("2", size));
    EXPECT_EQ(size, 2);
    EXPECT_TRUE(ParseSize("16385", size));
    EXPECT_EQ(size, 16385);
}

// Parsing twice in one process must not carry getopt_long's state over.
TEST(CommandLineRepeatTest, SecondParseStartsAfresh) {
    // The order matters. The first parse stops part way, leaving getopt_long's position in an
    // argument list that is then freed; a parser that did not reset it would skip or misread the
    // arguments of the next two calls.
    EXPECT_EQ(Parse({"--seed", "x"}).action, CliAction::kUsageError);
    EXPECT_EQ(Parse({"--export", "a"}).exportDir, "a");
    EXPECT_EQ(Parse({}).action, CliAction::kRun);
}

// The same contract as ParseSize: null and out-of-range text return false and leave the caller's
// value untouched, and the largest 32-bit value is still accepted.
TEST(ParseSeedTest, LeavesTheSeedAloneOnFailure) {
    std::uint32_t seed = 77;
    EXPECT_FALSE(ParseSeed("4294967296", seed));
    EXPECT_FALSE(ParseSeed(nullptr, seed));
    EXPECT_EQ(seed, 77u);
    EXPECT_TRUE(ParseSeed("4294967295", seed));
    EXPECT_EQ(seed, 4294967295u);
}

}  // namespace

// Covers --origin at two levels: the whole command line, where the corner must fit together with
// the size, and ParseOrigin alone, which judges just the text of the two numbers.
TEST(OriginOptionTest, GivesTheRegionsCornerDefaultingToTheOriginAndLeavesBadTextAlone) {
    const CommandLine plain = Parse({"--export", "d"});
    EXPECT_FALSE(plain.hasOrigin);
    EXPECT_EQ(plain.originX, 0);
    EXPECT_EQ(plain.originY, 0);
    // The value begins with a minus sign and must still be taken as the option's argument, not as
    // another option.
    const CommandLine negative = Parse({"--export", "d", "--origin", "-150,-2147483648"});
    ASSERT_EQ(negative.action, CliAction::kExport) << negative.error;
    EXPECT_TRUE(negative.hasOrigin);
    EXPECT_EQ(negative.originX, -150);
    EXPECT_EQ(negative.originY, INT32_MIN);
    // The whole region must lie within 32-bit coordinates. Size 2 from 2147483646 ends on
    // 2147483647, the last one; size 3 would need 2147483648 and is a usage error.
    const CommandLine edge = Parse({"--export=d", "--size=2", "--origin=2147483646,7"});
    ASSERT_EQ(edge.action, CliAction::kExport) << edge.error;
    EXPECT_EQ(edge.originX, 2147483646);
    EXPECT_EQ(Parse({"--export", "d", "--size", "3", "--origin", "2147483646,7"}).action,
              CliAction::kUsageError);

    // Both outputs are watched because "0,-2147483649" fails only at its second number: x may not
    // be stored until y has been read as well.
    std::int32_t x = 5, y = 6;
    for (const char* bad : {"", "1", "1,", ",1", "1,2,3", "+1,2", "1,+2", " 1,2", "1, 2", "--1,2",
                            "-,2", "1.0,2", "2147483648,0", "0,-2147483649"}) {
        EXPECT_FALSE(ParseOrigin(bad, x, y)) << "'" << bad << "'";
    }
    EXPECT_FALSE(ParseOrigin(nullptr, x, y));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    // The largest coordinate passes here, though no region of size 2 or more could start there,
    // because ParseOrigin does not know the size. "-0" is plain zero.
    EXPECT_TRUE(ParseOrigin("2147483647,-0", x, y));
    EXPECT_EQ(x, 2147483647);
    EXPECT_EQ(y, 0);
}

// --at needs --endless, and --endless excludes --export. Both rules hold for the complete line, so
// the order of the options does not matter.
TEST(EndlessOptionTest, GivesTheModeAndThePlaceOnlyTogether) {
    const CommandLine plain = Parse({"--seed", "4"});
    EXPECT_FALSE(plain.endless);
    EXPECT_FALSE(plain.hasAt);

    const CommandLine endless = Parse({"--endless", "--seed", "4"});
    ASSERT_EQ(endless.action, CliAction::kRun) << endless.error;
    EXPECT_TRUE(endless.endless);
    // Without --at the place reads 0,0, which is also a valid place, so hasAt is what tells the
    // two apart.
    EXPECT_FALSE(endless.hasAt);
    EXPECT_EQ(endless.atX, 0);
    EXPECT_EQ(endless.atZ, 0);

    // The place is read as --origin reads its corner, whichever comes first,
    // over the world's land: its first and last sample's world place, 32-bit
    // samples ten units apart, the start's land at samples 0..249.
    const PlaceRange range = EndlessPlaceRange();
    // Sample i lies at i * 10 - 1250. The first, -2147483648, gives -21474837730; the last is
    // 2147483647 rounded down to a multiple of 32, 2147483616, and gives 21474834910. Neither fits
    // in 32 bits, hence the LL before the multiplication.
    EXPECT_EQ(range.least, -2147483648LL * 10 - 1250);
    EXPECT_EQ(range.most, (2147483647LL / 32 * 32) * 10 - 1250);
    // Both ends of the range are themselves valid places. The bad rows below go one past each,
    // 21474834911 and -21474837731.
    const CommandLine at = Parse({"--at=-21474837730,21474834910", "--endless"});
    ASSERT_EQ(at.action, CliAction::kRun) << at.error;
    EXPECT_TRUE(at.hasAt);
    EXPECT_EQ(at.atX, range.least);
    EXPECT_EQ(at.atZ, range.most);

    // One row spells out the limits in its message, so that text has to change together with
    // EndlessPlaceRange.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"--at", "1,2"}, "--at goes with --endless"},
        {{"--export", "d", "--at", "1,2"}, "--at goes with --endless"},
        {{"--endless", "--export", "d"}, "--endless does not go with --export"},
        {{"--endless", "--at", "1"}, "invalid place '1'"},
        {{"--endless", "--at", "1.5,2"}, "invalid place '1.5,2'"},
        {{"--endless", "--at", "+1,2"}, "invalid place '+1,2'"},
        {{"--endless", "--at", "21474834911,0"},
         "invalid place '21474834911,0': give two whole numbers X,Z from -21474837730 to "
         "21474834910, the world's land"},
        {{"--endless", "--at", "0,-21474837731"}, "invalid place '0,-21474837731'"},
        {{"--endless", "--at", "99999999999999999999999,0"}, "invalid place '9999"},
        {{"--endless", "--at"}, "option '--at' requires an argument"},
        {{"--endless=yes"}, "unrecognised option '--endless'"},
    };
    for (const auto& c : bad) {
        const CommandLine line = Parse(c.args);
        EXPECT_EQ(line.action, CliAction::kUsageError) << c.error;
        // rfind with position 0 can match only at the very start, so a result of 0 means the
        // message begins with the expected text.
        EXPECT_EQ(line.error.rfind(c.error, 0), 0u) << line.error;
    }
}
