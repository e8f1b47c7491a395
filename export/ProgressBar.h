// ProgressBar: one line on stderr that shows how far a long piece of work
// has come, redrawn in place, for a user watching a terminal.
#pragma once

#include <chrono>
#include <string>

class ProgressBar {
public:
    // Draws nothing unless `wanted` and stderr is a terminal. `label` starts
    // the line.
    ProgressBar(std::string label, bool wanted);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `done` of `total` finished. Nothing shows before the work has taken
    // half a second, so that a short one leaves no trace; after that the line
    // is redrawn when its percentage changes, at most every 50 ms. One thread
    // at a time.
    void Update(long long done, long long total);

    // Erase the line, if one was drawn, so that what follows starts a clean
    // line. The destructor does it too.
    void Clear();

private:
    using Clock = std::chrono::steady_clock;
    void Draw(int percent, double fraction);

    std::string m_label;
    bool m_terminal;
    Clock::time_point m_start;
    Clock::time_point m_drawn;
    int m_percent = -1;
    std::size_t m_shown = 0;  // characters on the line now
};
