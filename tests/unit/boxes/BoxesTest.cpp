// The program's side of the boxes where no display is to be had: the
// interrupt comes before anything is started, and a box that nothing can show
// still reaches the user on stderr.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "boxes/Boxes.h"
#include "boxes/BoxesInternal.h"

namespace {

void Set(const char* name, const char* value) {
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

std::string Children() {
    std::ifstream list("/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(getpid()) +
                       "/children");
    std::string pids;
    std::getline(list, pids);
    return pids;
}

// Runs with no X display to open, and puts DISPLAY back afterwards.
class NoDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* d = std::getenv("DISPLAY")) m_display = d;
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override {
        EndBoxes();
        if (!m_display.empty()) setenv("DISPLAY", m_display.c_str(), 1);
    }
    std::string m_display;
};

}  // namespace

TEST(BoxLocaleTest, OnlyAUtf8CharacterTypeCountsAsUtf8) {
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
    for (const Case& c : cases) {
        Set("LC_ALL", c.lcAll);
        Set("LC_CTYPE", c.lcCtype);
        Set("LANG", c.lang);
        EXPECT_EQ(EnvironmentCtypeIsUtf8(), c.utf8)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

TEST_F(NoDisplayTest, ABoxWithNowhereToShowWritesCaptionAndTextAndCountsAsAnswered) {
    const int interrupt = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(interrupt, 0);
    testing::internal::CaptureStderr();
    const BoxEnd end =
        ShowBox("Не могу найти необходимую ДЛЛ!", "Ошибка при загрузке модуля генерации!",
                BoxIcon::kError, 0, 96, interrupt);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end, BoxEnd::kAnswered);
    EXPECT_EQ(err, "Ошибка при загрузке модуля генерации!: Не могу найти необходимую ДЛЛ!\n");
    // SDL's box's process, which found no display, is gone and reaped.
    EXPECT_EQ(Children(), "");
    close(interrupt);
}

TEST_F(NoDisplayTest, AnInterruptBeforeTheBoxShowsNothingAndStartsNothing) {
    const int interrupt = eventfd(1, EFD_CLOEXEC);
    ASSERT_GE(interrupt, 0);
    testing::internal::CaptureStderr();
    const BoxEnd end = ShowBox("Генерирую текстуры....", "Нажмите ОК для продолжения",
                               BoxIcon::kWarning, 0, 96, interrupt);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end, BoxEnd::kInterrupted);
    EXPECT_EQ(err, "");
    EXPECT_EQ(Children(), "");
    // Polled, never read: still readable for whatever else waits on it.
    uint64_t count = 0;
    EXPECT_EQ(read(interrupt, &count, sizeof count), static_cast<ssize_t>(sizeof count));
    EXPECT_EQ(count, 1u);
    close(interrupt);
}
