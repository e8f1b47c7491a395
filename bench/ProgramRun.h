// A program launched by a benchmark and watched from outside: its stderr
// event lines ("<event> <CLOCK_MONOTONIC ms>", as the probe build writes
// them), the CPU time and resident memory of it and every process it started,
// its top-level window, and keys sent to that window.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Loader.h"

// Last: Xlib's macros (None, Success, ...) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

inline double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline void SleepUntilMs(double ms) {
    timespec at{};
    at.tv_sec = static_cast<time_t>(ms / 1e3);
    at.tv_nsec = static_cast<long>((ms - static_cast<double>(at.tv_sec) * 1e3) * 1e6);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// The process and every process it started that still runs.
inline std::vector<pid_t> Tree(pid_t root) {
    std::vector<pid_t> pids{root};
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const std::string tasks = "/proc/" + std::to_string(pids[i]) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (!dir) continue;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream children(tasks + "/" + entry->d_name + "/children");
            for (long pid = 0; children >> pid;) pids.push_back(static_cast<pid_t>(pid));
        }
        closedir(dir);
    }
    return pids;
}

// CPU time the process tree has used so far, in seconds: the scheduler's
// count of every thread, in nanoseconds (the clock ticks of /proc/<pid>/stat
// are 10 ms, more than a resting program uses in seconds).
inline double TreeCpuSeconds(pid_t root) {
    double seconds = 0.0;
    for (const pid_t pid : Tree(root)) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (!dir) continue;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            unsigned long long ns = 0;
            if (std::ifstream(tasks + "/" + entry->d_name + "/schedstat") >> ns) {
                seconds += static_cast<double>(ns) / 1e9;
            }
        }
        closedir(dir);
    }
    return seconds;
}

// Resident memory of the process tree now, in megabytes.
inline double TreeResidentMb(pid_t root) {
    double kb = 0.0;
    for (const pid_t pid : Tree(root)) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) kb += std::atof(line.c_str() + 6);
        }
    }
    return kb / 1024.0;
}

// One program running, its stderr lines "<event> <ms>" read as they come.
class Run {
public:
    // `program` from `dir` (the benchmark's own folder when empty) with
    // `arguments`, that folder's box-answering library preloaded.
    Run(const std::string& dir, const char* program, const std::vector<std::string>& arguments) {
        const std::string folder = dir.empty() ? ExecutableDirectory() : dir;
        const std::string path = folder + "/" + program;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) env.emplace_back(*e);
        }
        env.push_back("LD_PRELOAD=" + folder + "/libanswer_boxes.so");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", 1, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        m_launched = NowMs();
        if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_reader = std::thread([this, fd = fds[0]] { Read(fd); });
    }
    ~Run() { Stop(); }
    // End the program as SIGTERM ends it and read the last it wrote; what it
    // wrote stays to be asked for.
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        if (m_reader.joinable()) m_reader.join();
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    pid_t pid() const { return m_pid; }
    // CLOCK_MONOTONIC milliseconds just before the launch.
    double Launched() const { return m_launched; }
    // The times of an event so far, in order.
    std::vector<double> Times(const char* event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> times;
        for (const auto& e : m_events) {
            if (e.first == event) times.push_back(e.second);
        }
        return times;
    }
    // The names of the events that start with `prefix`, in order.
    std::vector<std::string> Named(const char* prefix) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> names;
        for (const auto& e : m_events) {
            if (e.first.rfind(prefix, 0) == 0) names.push_back(e.first);
        }
        return names;
    }
    // Wait up to `seconds` for `count` events of a kind.
    bool WaitFor(const char* event, std::size_t count, double seconds) {
        const double until = NowMs() + seconds * 1e3;
        while (Times(event).size() < count) {
            if (NowMs() > until || m_ended) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    void Read(int fd) {
        std::string pending;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                char event[32] = {};
                double ms = 0.0;
                if (std::sscanf(pending.substr(0, eol).c_str(), "%31s %lf", event, &ms) == 2) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_events.emplace_back(event, ms);
                }
                pending.erase(0, eol + 1);
            }
        }
        close(fd);
        m_ended = true;
    }

    pid_t m_pid = -1;
    double m_launched = 0.0;
    std::thread m_reader;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, double>> m_events;
    std::atomic<bool> m_ended{false};
};

// The top-level window whose _NET_WM_PID is `pid`, once the window manager lists it.
inline Window WindowOf(Display* display, pid_t pid) {
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
    for (int attempt = 0; attempt < 200; ++attempt) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 1024, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) == Success &&
            data) {
            const auto* windows = reinterpret_cast<const Window*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                unsigned char* value = nullptr;
                unsigned long n = 0;
                if (XGetWindowProperty(display, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type,
                                       &format, &n, &after, &value) == Success &&
                    value && n == 1 &&
                    *reinterpret_cast<const unsigned long*>(value) ==
                        static_cast<unsigned long>(pid)) {
                    const Window found = windows[i];
                    XFree(value);
                    XFree(data);
                    return found;
                }
                if (value) XFree(value);
            }
            XFree(data);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// A key pressed and let go on the window, through the server.
inline void SendKey(Display* display, Window window, KeySym key) {
    XKeyEvent event{};
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, key);
    for (const int type : {KeyPress, KeyRelease}) {
        event.type = type;
        XSendEvent(display, window, False, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   reinterpret_cast<XEvent*>(&event));
    }
    XFlush(display);
}

// The p-th percentile (0 to 100) of `v`, the nearest rank.
inline double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p / 100.0 * (v.size() - 1) + 0.5))];
}

// The times of `event` since the first `before` of them.
inline std::vector<double> TimesSince(Run& run, const char* event, std::size_t before) {
    std::vector<double> times = run.Times(event);
    times.erase(times.begin(), times.begin() + static_cast<long>(std::min(before, times.size())));
    return times;
}

// Once `keys` walking keys are sent: up to 10 s for the program to take them
// all, 300 ms more for their frames, then the "walk" and "frame" times since
// the keys began (`walksBefore` and `framesBefore` of each came earlier).
// False unless every key was taken.
inline bool TakeWalk(Run& run, std::size_t keys, std::size_t walksBefore, std::size_t framesBefore,
                     std::vector<double>& walks, std::vector<double>& frames) {
    run.WaitFor("walk", walksBefore + keys, 10.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    walks = TimesSince(run, "walk", walksBefore);
    frames = TimesSince(run, "frame", framesBefore);
    return walks.size() == keys;
}
