// Message boxes drawn by GTK 3, shown by the boxes' helper, orvenna-boxes
// (BoxHelper.cpp), a process of the program's own.
//
// GTK and the libraries it loads cost some 45 ms before a first box can come
// up (loading, gtk_init_check, theme, icons, fonts), while the program spends
// as long starting SDL's video and creating the main window. In the same
// process they queued for the dynamic loader and slowed the window's
// creation; so the helper is started at the very start of the run and does
// all of it in its own process, beside the program's start. A box is a
// request on the socket between them (BoxChannel.h) and the wait for its
// answer.
//
// A signal closes the box being shown and ends the wait for a helper that is
// still starting: no box comes up after a signal. Wherever the helper cannot
// help (missing, cannot open the display, dead, its channel broken) the box
// is unavailable and SDL's stands in.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "boxes/OldBoxes.h"
#include "platform/BoxChannel.h"
#include "platform/Loader.h"

extern char** environ;

namespace {

// Beside the caption, a title bar holds the window's icon and its buttons
// (openbox: icon, iconify, maximise, close) and their spacing, about this
// many pixels at 96 dpi.
constexpr int kTitleBarExtraAt96 = 120;

// How long a box may take to close once interrupted before the helper is
// taken for hung and ended.
constexpr int kInterruptGraceMs = 1000;
// How long the helper may take to end once its socket is closed.
constexpr int kEndGraceMs = 1000;

enum class HelperState { kNone, kStarting, kRunning, kGone };

class CBoxHelper {
public:
    // Start the helper unless it runs or has run.
    void Start() {
        // Added before the helper exists, so that a signal during its start
        // already ends a wait for it.
        PlatformAddSignalHook(OnSignal);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_eState != HelperState::kNone) return;
        m_eState = HelperState::kGone;
        if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            m_wake[0] = m_wake[1] = -1;
            return;
        }
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        // dup2 onto itself would keep close-on-exec set.
        if (ends[1] == kBoxChannelFd) {
            const int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, kBoxChannelFd + 1);
            close(ends[1]);
            ends[1] = moved;
        }
        const std::string directory = ExecutableDirectory();
        if (ends[1] < 0 || directory.empty()) {
            close(ends[0]);
            if (ends[1] >= 0) close(ends[1]);
            return;
        }
        // Only from the program's own directory, by absolute path: never the
        // search path or the current directory, where anyone may put a file.
        const std::string path = (directory == "/" ? directory : directory + "/") + kBoxHelperName;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], kBoxChannelFd);
        // The signal mask of whichever thread starts it is not the helper's.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        pid_t pid = -1;
        // The environment as it stands: what reaches any child (a preloaded
        // library among it) reaches this one.
        const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (spawned != 0) {
            close(ends[0]);
            return;
        }
        m_pid = pid;
        m_fd = ends[0];
        m_eState = HelperState::kStarting;
    }

    // Close the channel, which ends the helper, and reap it; later boxes are
    // SDL's.
    void Stop() {
        PlatformRemoveSignalHook(OnSignal);
        pid_t helper = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStopped = true;
            // A helper still starting has shown nothing and holds nothing:
            // it is not waited for.
            if (m_eState == HelperState::kStarting && m_pid > 0) kill(m_pid, SIGKILL);
            helper = EndLocked();
            for (int& fd : m_wake) {
                if (fd >= 0) close(fd);
                fd = -1;
            }
        }
        Reap(helper);
    }

    ~CBoxHelper() { Stop(); }

    BoxOutcome Show(const char* text, const char* caption, unsigned type, unsigned long owner) {
        if (m_bStopped) return BoxOutcome::kUnavailable;
        Start();
        if (PlatformInterrupted()) return BoxOutcome::kInterrupted;
        DrainWake();
        if (m_eState == HelperState::kStarting) {
            if (!WaitForReady()) return BoxOutcome::kInterrupted;
        }
        if (m_eState != HelperState::kRunning) return BoxOutcome::kUnavailable;

        const int dpi = PlatformScreenDpi();
        BoxRequest request;
        request.icon = kBoxIconInformation;
        if ((type & 0xF0u) == kMbIconError) request.icon = kBoxIconError;
        if ((type & 0xF0u) == kMbIconWarning) request.icon = kBoxIconWarning;
        request.owner = owner;
        request.imagePixels = ScaleForDpi(kBoxImageSizeAt96, dpi);
        request.titleBarExtraPixels = ScaleForDpi(kTitleBarExtraAt96, dpi);
        request.text = text;
        request.caption = caption;
        std::string payload;
        if (!EncodeBoxRequest(request, &payload)) return BoxOutcome::kUnavailable;
        bool sent = false;
        pid_t helper = -1;
        {
            // Under the lock the signal hook takes: a signal from here on
            // sends its interrupt after this request, never before it.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (PlatformInterrupted()) return BoxOutcome::kInterrupted;
            sent = SendBoxFrame(m_fd, kBoxShow, payload, 0);
            if (!sent) helper = EndLocked();
        }
        if (!sent) {
            Reap(helper);
            return BoxOutcome::kUnavailable;
        }
        return WaitForAnswer();
    }

private:
    // Until the helper says whether GTK runs; false when a signal came first.
    bool WaitForReady() {
        for (;;) {
            std::uint32_t kind = 0;
            std::string payload;
            const Read read = ReadFrame(-1, &kind, &payload);
            if (read == Read::kWoken) {
                if (PlatformInterrupted()) return false;
                continue;
            }
            pid_t helper = -1;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (read == Read::kFrame && kind == kBoxReady && payload == std::string(1, 1)) {
                    m_eState = HelperState::kRunning;
                    return true;
                }
                // GTK cannot start, or the helper broke its word or died.
                helper = EndLocked();
            }
            Reap(helper);
            return true;
        }
    }

    BoxOutcome WaitForAnswer() {
        using Clock = std::chrono::steady_clock;
        bool interrupted = false;
        Clock::time_point giveUp{};
        for (;;) {
            int timeout = -1;
            if (interrupted) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
                timeout = static_cast<int>(std::max<long long>(0, left.count()));
            }
            std::uint32_t kind = 0;
            std::string payload;
            const Read read = ReadFrame(timeout, &kind, &payload);
            if (read == Read::kWoken) {
                if (PlatformInterrupted() && !interrupted) {
                    interrupted = true;
                    giveUp = Clock::now() + std::chrono::milliseconds(kInterruptGraceMs);
                }
                continue;
            }
            if (read == Read::kFrame && kind == kBoxAnswer && payload.size() == 1 &&
                (payload[0] == 0 || payload[0] == 1)) {
                return payload[0] == 1 && !PlatformInterrupted() ? BoxOutcome::kAnswered
                                                                 : BoxOutcome::kInterrupted;
            }
            // Dead, hung past its grace, or talking nonsense: no more boxes
            // from it. A box closed by the helper's death is as one never
            // shown, unless a signal has come: then none comes up at all.
            pid_t helper = -1;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (read == Read::kTimedOut && m_pid > 0) kill(m_pid, SIGKILL);
                helper = EndLocked();
            }
            Reap(helper);
            return PlatformInterrupted() ? BoxOutcome::kInterrupted : BoxOutcome::kUnavailable;
        }
    }

    enum class Read { kFrame, kWoken, kTimedOut, kEnded };

    // The next frame from the helper, waiting up to timeoutMs (-1: no limit);
    // kWoken when the signal hook woke the wait.
    Read ReadFrame(int timeoutMs, std::uint32_t* kind, std::string* payload) {
        for (;;) {
            const CBoxFrameReader::Result result = m_reader.Next(kind, payload);
            if (result == CBoxFrameReader::kFrame) return Read::kFrame;
            if (result == CBoxFrameReader::kBroken) return Read::kEnded;
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            const int ready = poll(fds, 2, timeoutMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return Read::kEnded;
            if (ready == 0) return Read::kTimedOut;
            if (fds[1].revents != 0) {
                DrainWake();
                return Read::kWoken;
            }
            char buffer[4096];
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Read::kEnded;
            m_reader.Append(buffer, static_cast<std::size_t>(n));
        }
    }

    void DrainWake() {
        char buffer[64];
        while (m_wake[0] >= 0 && read(m_wake[0], buffer, sizeof buffer) > 0) {
        }
    }

    // Close the channel, which ends the helper; no more boxes from it. The
    // helper to reap, -1 if none.
    pid_t EndLocked() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
        const pid_t helper = m_pid;
        m_pid = -1;
        m_eState = HelperState::kGone;
        return helper;
    }

    // Wait for an ended helper, outside the lock the signal hook takes; one
    // that does not end in time is killed.
    static void Reap(pid_t helper) {
        if (helper <= 0) return;
        int status = 0;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndGraceMs);
        while (waitpid(helper, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(helper, SIGKILL);
                waitpid(helper, &status, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // On the signal watcher's thread: close the box being shown and wake a
    // wait in the user-interface thread. Never blocks: the frame is small
    // and the socket's buffer holds it.
    static void OnSignal();

    std::mutex m_mutex;  // the sends, the state and the ending of the helper
    HelperState m_eState = HelperState::kNone;
    bool m_bStopped = false;
    pid_t m_pid = -1;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    CBoxFrameReader m_reader;  // the user-interface thread's alone
};

CBoxHelper g_helper;

void CBoxHelper::OnSignal() {
    std::lock_guard<std::mutex> lock(g_helper.m_mutex);
    if (g_helper.m_eState == HelperState::kRunning) {
        SendBoxFrame(g_helper.m_fd, kBoxInterrupt, std::string(), MSG_DONTWAIT);
    }
    if (g_helper.m_wake[1] >= 0) {
        const char byte = 1;
        const ssize_t written = write(g_helper.m_wake[1], &byte, 1);
        static_cast<void>(written);
    }
}

}  // namespace

void PlatformStartGtk() { g_helper.Start(); }

void PlatformStopGtk() { g_helper.Stop(); }

BoxOutcome PlatformGtkMessageBox(const char* text, const char* caption, unsigned type,
                                 unsigned long owner) {
    return g_helper.Show(text, caption, type, owner);
}
