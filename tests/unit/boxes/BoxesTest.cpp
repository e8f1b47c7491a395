// The boxes without a display: a box with nowhere to show still says what it
// had to say, and SDL's box gets a UTF-8 locale only where it has none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "boxes/Boxes.h"
#include "boxes/OldBoxes.h"

namespace {

// Runs with no X display to open, and puts DISPLAY back afterwards.
class NoDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* d = std::getenv("DISPLAY")) m_display = d;
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override {
        if (!m_display.empty()) setenv("DISPLAY", m_display.c_str(), 1);
    }
    std::string m_display;
};

TEST_F(NoDisplayTest, ABoxWithNowhereToShowWritesCaptionAndTextAndCountsAsAnswered) {
    testing::internal::CaptureStderr();
    const BoxEnd end =
        ShowBox("Не могу найти необходимую ДЛЛ!", "Ошибка при загрузке модуля генерации!",
                BoxIcon::kError, 0, nullptr, 96, -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end, BoxEnd::kAnswered);
    EXPECT_NE(err.find("Ошибка при загрузке модуля генерации!: Не могу найти необходимую ДЛЛ!"),
              std::string::npos)
        << err;
}

TEST(MessageBoxLocaleTest, OnlyAUtf8CharacterTypeCountsAsUtf8) {
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        bool utf8;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},  // nothing set: the C locale
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, "C.UTF-8", true},
        {nullptr, "C.UTF-8", "C", true},              // LC_CTYPE overrides LANG
        {"C", "C.UTF-8", "C.UTF-8", false},           // LC_ALL overrides both
        {nullptr, nullptr, "xx_YY.nonesuch", false},  // no such locale
    };
    auto set = [](const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    for (const Case& c : cases) {
        set("LC_ALL", c.lcAll);
        set("LC_CTYPE", c.lcCtype);
        set("LANG", c.lang);
        EXPECT_EQ(EnvironmentCtypeIsUtf8(), c.utf8)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

}  // namespace
