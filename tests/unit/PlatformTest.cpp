// The platform layer's pure parts: key codes, tick counter, dialog units
// and resources. No display needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/Internal.h"
#include "res/Resource.h"

namespace {

// Checks the parts of the platform layer that can be tested without a window: key translation,
// tick arithmetic, dialog units and DPI scaling, built-in resources, UTF-8 decoding and what
// happens when no display can be opened. Many tests walk a table of inputs and expected values and
// put the failing row in the message. The key tests fill SDL events by hand, so no SDL event queue
// is involved. The tick tests pass fixed times to the pure functions and compare the live counter
// with the system's clock. The no-display tests change the process environment around each run and
// read what reaches stderr.
SDL_KeyboardEvent KeyEvent(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod, Uint8 repeat = 0) {
    SDL_KeyboardEvent e{};
    e.type = SDL_KEYDOWN;
    e.state = SDL_PRESSED;
    e.repeat = repeat;
    e.keysym.scancode = scancode;
    e.keysym.sym = sym;
    e.keysym.mod = mod;
    return e;
}

}  // namespace

// Crosses 16 keys with five modifier states. The expected codes of letters and digits are their
// upper-case ASCII values, 0x57 for W and 0x31 for 1, whatever keycode the event carries.
TEST(KeyMapTest, LettersAndNavigationKeysMapToVirtualKeysWhateverTheModifiers) {
    struct Case {
        SDL_Scancode scancode;
        SDL_Keycode sym;
        unsigned vk;
    };
    // The keycode is what the layout and Shift would make of the key; the
    // virtual key must not follow it.
    const Case cases[] = {
        {SDL_SCANCODE_A, SDLK_a, 0x41},
        {SDL_SCANCODE_D, SDLK_d, 0x44},
        {SDL_SCANCODE_S, SDLK_s, 0x53},
        {SDL_SCANCODE_W, SDLK_w, 0x57},
        {SDL_SCANCODE_Q, SDLK_q, 0x51},
        {SDL_SCANCODE_Z, SDLK_z, 0x5A},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, kVkSpace},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, kVkLeft},
        {SDL_SCANCODE_RIGHT, SDLK_RIGHT, kVkRight},
        {SDL_SCANCODE_UP, SDLK_UP, kVkUp},
        {SDL_SCANCODE_DOWN, SDLK_DOWN, kVkDown},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, kVkReturn},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, kVkEscape},
        {SDL_SCANCODE_F4, SDLK_F4, kVkF4},
        {SDL_SCANCODE_1, SDLK_1, 0x31},
        {SDL_SCANCODE_0, SDLK_0, 0x30},
    };
    const Uint16 mods[] = {KMOD_NONE, KMOD_LSHIFT, KMOD_RSHIFT, KMOD_CAPS, KMOD_CAPS | KMOD_LSHIFT};
    for (const Case& c : cases) {
        for (Uint16 mod : mods) {
            // With Shift or Caps Lock the layout reports the upper-case letter.
            SDL_Keycode sym = c.sym;
            // Turns 'w' (0x77) into 'W' (0x57). The range test leaves digits, Space and the arrow
            // keys as they are. In these rounds the keycode of a letter equals its virtual key, so
            // it is the KMOD_NONE round, with 0x77 against 0x57, that catches a mapping taken from
            // the keycode.
            if (sym >= 'a' && sym <= 'z' && mod != KMOD_NONE) sym = sym - 'a' + 'A';
            EXPECT_EQ(VirtualKeyFromSdl(KeyEvent(c.scancode, sym, mod).keysym), c.vk)
                << SDL_GetScancodeName(c.scancode) << " with modifiers 0x" << std::hex << mod;
        }
    }
}

// Position and keycode disagree here on purpose: the W position with 'z' must give 0x57, not the
// 0x5A of Z, and a Cyrillic keycode must not stop the A position from giving 0x41.
TEST(KeyMapTest, LettersFollowThePositionNotTheLayout) {
    // On a French layout the key in the W position types 'z'.
    EXPECT_EQ(VirtualKeyFromSdl(KeyEvent(SDL_SCANCODE_W, SDLK_z, KMOD_NONE).keysym), 0x57u);
    // On a Russian layout the keycode of a letter key is Cyrillic.
    EXPECT_EQ(VirtualKeyFromSdl(KeyEvent(SDL_SCANCODE_A, 0x0444, KMOD_NONE).keysym), 0x41u);
    // A key with no known position gives 0, which stands for no virtual key.
    EXPECT_EQ(VirtualKeyFromSdl(KeyEvent(SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, KMOD_NONE).keysym),
              0u);
}

// The whole event is passed, not just its keysym, because the repeat count lives in the event. The
// two flags are independent bits: a repeated W has only the first, a repeated left arrow has both.
TEST(KeyMapTest, FlagsMarkRepeatsAndExtendedKeys) {
    EXPECT_EQ(KeyFlagsFromSdl(KeyEvent(SDL_SCANCODE_W, SDLK_w, KMOD_NONE, 0)), 0u);
    EXPECT_EQ(KeyFlagsFromSdl(KeyEvent(SDL_SCANCODE_W, SDLK_w, KMOD_NONE, 1)),
              kKeyFlagPreviousDown);
    EXPECT_EQ(KeyFlagsFromSdl(KeyEvent(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, 1)),
              kKeyFlagPreviousDown | kKeyFlagExtended);
}

// The tick is seconds * 1000 + nanoseconds / 1000000, kept modulo 2^32. For 8589934 s and 602 ms
// that is 8589934602, and taking off 2 * 2^32 = 8589934592 leaves 10.
TEST(TickCountTest, CountsMillisecondsOfTheMonotonicClockWrappingAt32Bits) {
    struct Case {
        timespec t;
        std::uint32_t ticks;
    };
    const Case cases[] = {
        {{0, 0}, 0u},
        {{1, 999999999}, 1999u},              // nanoseconds truncate
        {{4294967, 295000000}, 4294967295u},  // 2^32 - 1 ms
        {{4294967, 296000000}, 0u},           // 2^32 ms wraps to 0
        {{4294967, 300000000}, 4u},
        {{8589934, 602000000}, 10u},  // two wraps later
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TickCountAt(c.t), c.ticks) << c.t.tv_sec << " s " << c.t.tv_nsec << " ns";
    }
    // Elapsed time across a wrap is the modular difference, as pacing reads it.
    EXPECT_EQ(static_cast<std::int32_t>(TickCountAt({4294967, 300000000}) -
                                        TickCountAt({4294967, 290000000})),
              10);
}

// How long the message loop holds a deferred paint back: to the start of the
// due tick, to the microsecond, also when the counter wraps in between.
TEST(TickCountTest, MicrosecondsUntilTickReachTheStartOfTheDueTick) {
    struct Case {
        const char* name;
        timespec now;
        std::uint32_t due;
        std::int64_t us;
    };
    // The wait is the due tick * 1000 less the present time in whole microseconds: 5010000 -
    // 5003250 = 6750. Part microseconds of the present are dropped first, so with 1 ns left the
    // answer is still 1 and the wait cannot end early. Across the wrap, from 4294967293.5 ms to
    // tick 4 (4294967300 unwrapped), it is 6500. Whether a tick is ahead or past follows the sign
    // of the 32-bit difference: 0x80000000 reads as negative and gives 0, while 0x7FFFFFFF is
    // still ahead and needs a 64-bit result once multiplied by 1000.
    const Case cases[] = {
        {"at the start of a tick", {5, 0}, 5010u, 10000},
        {"part way into a tick", {5, 3250000}, 5010u, 6750},
        {"in the last microsecond before it", {5, 9999999}, 5010u, 1},
        {"the next tick", {5, 9400000}, 5010u, 600},
        {"the due tick itself", {5, 10000000}, 5010u, 0},
        {"part way into the due tick", {5, 10700000}, 5010u, 0},
        {"a tick passed", {5, 12000000}, 5010u, 0},
        // Tick 2^32 - 3, 500 us in; due 4 ms after the wrap to 0.
        {"across the wrap", {4294967, 293500000}, 4u, 6500},
        {"reached after the wrap", {4294967, 300000000}, 4u, 0},
        // A due tick over 2^31 ms ahead is one that has long passed.
        {"half the counter ahead", {5, 0}, 5000u + 0x80000000u, 0},
        {"just under half ahead", {5, 0}, 5000u + 0x7FFFFFFFu, 0x7FFFFFFFLL * 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MicrosecondsUntilTick(c.now, c.due), c.us) << c.name;
    }
}

// Takes the counter between two readings of CLOCK_MONOTONIC, so it must lie between their ticks. A
// counter starting with the process would fall behind the first reading by the machine's uptime.
// Comparing signed differences rather than the values keeps the test valid if the counter wraps
// between readings.
TEST(TickCountTest, IsTimeSinceBootNotSinceTheProcessStarted) {
    timespec before{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    const std::uint32_t ticks = GetTickCount();
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_GE(static_cast<std::int32_t>(ticks - TickCountAt(before)), 0);
    EXPECT_GE(static_cast<std::int32_t>(TickCountAt(after) - ticks), 0);
    // And it never runs backwards.
    std::uint32_t last = GetTickCount();
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t now = GetTickCount();
        // Zero is allowed because many calls fall within the same millisecond. ASSERT ends the
        // test at the first step back instead of reporting up to a thousand.
        ASSERT_GE(static_cast<std::int32_t>(now - last), 0);
        last = now;
    }
}

// The template holds dialog units, and the pixel sizes expected here are those before any DPI
// scaling. The null check must be an ASSERT, since the lines after it dereference the template.
TEST(DialogTemplateTest, MainWindowIs419By284PixelsAtTheOrigin) {
    const DialogTemplate* t = FindDialogTemplate(kIdMainDialog);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, 0);
    EXPECT_EQ(t->y, 0);
    EXPECT_EQ(DialogUnitsToPixelsX(t->cx), 419);
    EXPECT_EQ(DialogUnitsToPixelsY(t->cy), 284);
    EXPECT_STREQ(t->caption, "Orvenna");
    EXPECT_EQ(t->fontPointSize, 8);
    EXPECT_STREQ(t->fontName, "MS Sans Serif");
    // An id with no template gives null; the lookup does not fall back to the main dialog.
    EXPECT_EQ(FindDialogTemplate(kIdMainDialog + 1), nullptr);
}

// A positive finite number is rounded and then held to 48..480: 143.6 gives 144, 47 gives 48 and
// 1e300 gives 480. Whatever is not such a number gives the default 96 instead of a limit: missing
// or empty text, trailing letters, zero, negatives, nan, inf, and 1e999, which is too large for a
// double. Blanks around the number do not count.
TEST(DpiTest, XftDpiValuesReadAsWholeDotsPerInchHeldToASaneRange) {
    struct Case {
        const char* value;
        int dpi;
    };
    const Case cases[] = {
        {"96", 96},     {"120", 120},  {"144", 144}, {"192", 192},  {"  192", 192}, {"192\t", 192},
        {"143.6", 144}, {"96.0", 96},  {"47", 48},   {"1", 48},     {"481", 480},   {"100000", 480},
        {"1e300", 480}, {nullptr, 96}, {"", 96},     {"abc", 96},   {"192dpi", 96}, {"0", 96},
        {"-192", 96},   {"nan", 96},   {"inf", 96},  {"1e999", 96},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DpiFromResourceValue(c.value), c.dpi) << (c.value ? c.value : "(unset)");
    }
}

// The input is the whole resource text, one "name:<tab>value" per line, so the entry has to be
// found among others and the wildcard *dpi has to match too. The value then follows the rules of
// the previous test: 5000 is held to 480 and unreadable text gives 96.
TEST(DpiTest, TheResourceDatabaseGivesXftDpiOrTheDefault) {
    struct Case {
        const char* resources;
        int dpi;
    };
    const Case cases[] = {
        {"Xft.dpi:\t192\n", 192},
        {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
        {"*dpi:\t120\n", 120},  // what xrdb makes of a wildcard line
        {"Xft.dpi:\tbig\n", 96},
        {"Xft.dpi:\t5000\n", 480},
        {"Xcursor.size:\t24\n", 96},
        {"", 96},
        {nullptr, 96},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DpiFromResources(c.resources), c.dpi) << (c.resources ? c.resources : "(none)");
    }
}

TEST(DpiTest, TheMainWindowGrowsWithTheFontResolution) {
    const DialogTemplate* t = FindDialogTemplate(kIdMainDialog);
    ASSERT_NE(t, nullptr);
    struct Case {
        int dpi, width, height;
    };
    // Each size is the 96 DPI pixel size * dpi / 96, rounded to nearest with halves going up: 419
    // * 120 / 96 = 523.75 gives 524, 419 * 144 / 96 = 628.5 gives 629 and 419 * 48 / 96 = 209.5
    // gives 210.
    const Case cases[] = {
        {96, 419, 284}, {120, 524, 355}, {144, 629, 426}, {192, 838, 568}, {48, 210, 142},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleForDpi(DialogUnitsToPixelsX(t->cx), c.dpi), c.width) << c.dpi;
        EXPECT_EQ(ScaleForDpi(DialogUnitsToPixelsY(t->cy), c.dpi), c.height) << c.dpi;
    }
    // Zero stays zero; scaling imposes no minimum of one pixel.
    EXPECT_EQ(ScaleForDpi(0, 192), 0);
}

TEST(IconTest, GroupHoldsA32And16PixelPictureIn16Colours) {
    const IconGroup* group = FindIconGroup(kIdAppIcon);
    ASSERT_NE(group, nullptr);
    // The loop below indexes two images, so a different count has to end the test here.
    ASSERT_EQ(group->count, 2);
    EXPECT_EQ(FindIconGroup(kIdAppIcon + 1), nullptr);
    // The 16 standard VGA colours as 0xAARRGGBB, each with alpha FF. A half-transparent pixel
    // therefore matches none of them and fails, even if its colour part is right.
    const std::set<std::uint32_t> vga = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000,
                                         0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
                                         0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                         0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
    const int sizes[] = {32, 16};
    for (int i = 0; i < 2; ++i) {
        const IconImage& image = group->images[i];
        // The order matters: the 32-pixel picture comes first and the 16-pixel one second. The
        // sizes are asserted because they bound the pixel loop.
        ASSERT_EQ(image.width, sizes[i]);
        ASSERT_EQ(image.height, sizes[i]);
        std::set<std::uint32_t> used;
        for (int p = 0; p < image.width * image.height; ++p) {
            const std::uint32_t argb = image.pixels[p];
            if (argb >> 24 == 0) continue;  // transparent
            EXPECT_TRUE(vga.count(argb)) << "pixel " << p << " 0x" << std::hex << argb;
            used.insert(argb);
        }
        // A picture, not a blank: the snow (white) and the rock (greys) at least.
        EXPECT_TRUE(used.count(0xFFFFFFFF));
        EXPECT_TRUE(used.count(0xFFC0C0C0));
        EXPECT_GE(used.size(), 5u);
    }
    // Loading goes by the system's icon size rather than by a position in the group, and an
    // unknown id again gives null.
    const IconHandle big = LoadAppIcon(kIdAppIcon);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->width, GetSystemMetrics(kSmCxIcon));
    EXPECT_EQ(big->height, GetSystemMetrics(kSmCyIcon));
    EXPECT_EQ(LoadAppIcon(kIdAppIcon + 1), nullptr);
}

namespace {

// An application that only records whether it was started. InitInstance returns false, which in
// MFC's convention means the message loop is not to be entered.
class CountingApp : public CWinApp {
public:
    int runs = 0;
    bool InitInstance() override {
        ++runs;
        return false;
    }
};

// Runs with no X display to open, and puts DISPLAY back afterwards.
class NoDisplayTest : public ::testing::Test {
protected:
    // DISPLAY is copied into a string before it is removed, because the pointer from getenv need
    // not stay valid after the environment changes. WAYLAND_DISPLAY goes as well, or a toolkit
    // could still open a window through Wayland.
    void SetUp() override {
        if (const char* d = std::getenv("DISPLAY")) m_display = d;
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override {
        if (!m_display.empty()) setenv("DISPLAY", m_display.c_str(), 1);
    }
    // Empty means DISPLAY was unset or empty before the test, and TearDown then sets nothing.
    std::string m_display;
};

}  // namespace

// The failure has to come before InitInstance, so the run count stays 0. The capture is ended
// before the checks, and exactly one newline is allowed, so a second line of diagnostics would
// fail the test.
TEST_F(NoDisplayTest, RunApplicationFailsWithOneLineAndDoesNotRunTheApplication) {
    CountingApp app;
    testing::internal::CaptureStderr();
    const int status = RunApplication();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(status, 0);
    EXPECT_EQ(app.runs, 0);
    EXPECT_NE(err.find("cannot open a window"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The window object was never created and there is no display, so the message goes to stderr as
// "caption: text", with the UTF-8 bytes unchanged. The caller gets kIdOk, as if the box had been
// answered.
TEST_F(NoDisplayTest, MessageBoxWithNowhereToShowWritesCaptionAndTextAndCountsAsOk) {
    CWnd nobody;
    testing::internal::CaptureStderr();
    const int result = nobody.MessageBox("Не могу найти необходимую ДЛЛ!",
                                         "Ошибка при загрузке модуля генерации!", kMbIconError);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, kIdOk);
    EXPECT_NE(err.find("Ошибка при загрузке модуля генерации!: Не могу найти необходимую ДЛЛ!"),
              std::string::npos)
        << err;
}

TEST(Utf8Test, DecodesEachSequenceOrReplacesItAndReadsOn) {
    constexpr char32_t R = kReplacementCharacter;
    struct Case {
        const char* what;
        const char* text;
        std::u32string want;
    };
    // The number of replacements follows how far a sequence was valid. E2 82 is a proper start of
    // a three-byte sequence, so when it is cut short both bytes give one R. In E0 9F BF the 9F may
    // not follow E0, so E0 is replaced alone, and 9F and BF, which cannot start a sequence, get
    // one R each: three in all.
    const Case cases[] = {
        // Well-formed: every length, and the first and last code point of each.
        {"ascii", "Wd", U"Wd"},
        {"two bytes", "\xD0\x9E\xD0\x9A", U"\u041E\u041A"},  // "ОК"
        {"two-byte edges", "\xC2\x80\xDF\xBF", U"\u0080\u07FF"},
        {"three-byte edges", "\xE0\xA0\x80\xEF\xBF\xBF", U"\u0800\uFFFF"},
        {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", U"\uD7FF\uE000"},
        {"four-byte edges", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", U"\U00010000\U0010FFFF"},
        // Overlong forms of '/' and of U+07FF, U+FFFF.
        {"overlong two", "\xC0\xAF!", {R, R, U'!'}},
        {"overlong three", "\xE0\x9F\xBF!", {R, R, R, U'!'}},
        {"overlong four", "\xF0\x8F\xBF\xBF!", {R, R, R, R, U'!'}},
        // Surrogates encoded directly.
        {"high surrogate", "\xED\xA0\x80x", {R, R, R, U'x'}},
        {"low surrogate", "\xED\xBF\xBFx", {R, R, R, U'x'}},
        // Past U+10FFFF, and lead bytes that can never start a sequence.
        {"past the last code point", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"F5 lead", "\xF5\x80", {R, R}},
        {"FF byte",
         "a\xFF"
         "b",
         {U'a', R, U'b'}},
        {"stray continuation",
         "\x80\xBF"
         "a",
         {R, R, U'a'}},
        // Cut short: by the end of the text, or by a byte that starts anew,
        // which is then read as itself.
        {"two cut by the end", "\xD0", {R}},
        {"three cut by the end", "\xE2\x82", {R}},
        {"four cut by the end", "\xF0\x9F\x98", {R}},
        {"cut by ascii",
         "\xE2\x82"
         "A",
         {R, U'A'}},
        {"cut by a new lead", "\xE2\xD0\x9E", {R, U'\u041E'}},
    };
    for (const Case& c : cases) {
        std::u32string got;
        // NextCodePoint moves p itself. The loop ends only if each call takes at least one byte
        // and a cut sequence leaves the terminating zero unread; stepping over that zero would
        // carry the loop past the end of the text.
        for (const char* p = c.text; *p != '\0';) got += NextCodePoint(p);
        EXPECT_EQ(got, c.want) << c.what;
    }
}
