// What the window tests share: the signals blocked before anything starts, a
// window of the main window's size on the test display, shell commands, clocks.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "platform/Internal.h"

// The descriptor the test program reads SIGINT and SIGTERM from: both are
// blocked from before main, as the program blocks them first thing.
int TestSignals();
// Whether SIGTERM reaches that descriptor: a test run started with it ignored
// keeps it ignored, and cannot send it to itself.
bool SigtermReachesTests();
// SIGTERM (or `sig`) to the whole process after `ms`, from another thread, as
// a terminal's kill would arrive.
std::thread SignalAfter(int ms, int sig = 15);

// What a shell command writes on stdout.
std::string Shell(const std::string& command);
double SecondsSince(std::chrono::steady_clock::time_point start);
// CPU time of the whole process, user and system, in seconds.
double CpuSeconds();

// A hidden window of `width` x `height` on the test display, closed when the
// test ends; the test is skipped without a display.
class TestWindow {
public:
    explicit TestWindow(int width = 419, int height = 284, const char* caption = "Orvenna");
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    DesktopWindow* get() const { return m_window; }
    // Shown, its first paint taken, and quiet for 300 ms: what comes next is
    // the test's. Needs SIGTERM (SigtermReachesTests).
    void ShowAndTakeFirstPaint();
    // The next event, or a kClose that says so after `seconds` without one
    // (sent as SIGTERM, so only where SigtermReachesTests).
    Event Next(double seconds = 5.0);

private:
    DesktopWindow* m_window = nullptr;
};

// Whether a window of that name is anywhere on the display: on a connection
// of its own, or on `display`.
bool WindowNamed(const std::string& name);
bool WindowNamedOn(_XDisplay* display, const std::string& name);
