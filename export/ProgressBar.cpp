// ProgressBar: carriage return and the line again; spaces to erase it.
#include "export/ProgressBar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace {

constexpr auto kQuietFor = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(50);

// The whole of `text` to stderr; what the terminal refuses is let go.
void WriteErr(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Columns of the terminal on stderr; 80 when it does not say.
int TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

ProgressBar::ProgressBar(std::string label, bool wanted)
    : m_label(std::move(label)),
      m_terminal(wanted && isatty(STDERR_FILENO) == 1),
      m_start(Clock::now()) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Update(long long done, long long total) {
    if (!m_terminal || total <= 0) return;
    const Clock::time_point now = Clock::now();
    if (now - m_start < kQuietFor) return;
    const double fraction = std::clamp(static_cast<double>(done) / total, 0.0, 1.0);
    const int percent = static_cast<int>(fraction * 100.0);
    if (percent == m_percent || now - m_drawn < kRedrawEvery) return;
    m_percent = percent;
    m_drawn = now;
    Draw(percent, fraction);
}

void ProgressBar::Draw(int percent, double fraction) {
    // "<label> [#####     ]  42%", the bar as wide as the terminal allows,
    // one column spare so that the line never wraps.
    const int room = TerminalColumns() - 1 - static_cast<int>(m_label.size()) - 8;
    const int width = std::clamp(room, 0, 50);
    std::string line = "\r" + m_label;
    if (width >= 10) {
        const int filled = static_cast<int>(fraction * width);
        line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(width - filled), ' ') + "]";
    }
    char number[8];
    std::snprintf(number, sizeof number, " %3d%%", percent);
    line += number;
    const std::size_t shown = line.size() - 1;
    // A shorter line than before (the terminal narrowed) leaves no tail.
    if (shown < m_shown) line += std::string(m_shown - shown, ' ');
    m_shown = std::max(m_shown, shown);
    WriteErr(line);
}

void ProgressBar::Clear() {
    if (m_shown == 0) return;
    WriteErr("\r" + std::string(m_shown, ' ') + "\r");
    m_shown = 0;
    m_percent = -1;
}
