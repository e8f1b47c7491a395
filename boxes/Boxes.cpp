// The program's side of the message boxes: each box is shown by a process
// of the program's own, asked over a socket (BoxChannel.h) while the calling
// thread waits.
//
// GTK and the libraries it loads take about as long to get a first box up
// (loading, gtk_init_check, theme, icons, fonts) as the program takes to
// start SDL's video and create the main window, and in one process the two
// would queue for the dynamic loader. So the GTK helper is started at the
// very start of the run (StartBoxes), does all of that in its own process
// beside the program's start, and stays for the next box until EndBoxes.
//
// Where the helper cannot help (missing, cannot open the display, dead, its
// channel broken) SDL's box stands in, drawn by a process started for that one
// box (SdlBox.cpp says why not in the program). Where that cannot show it
// either, the caption and text go to stderr.
//
// Every box's process starts with /dev/null as its standard descriptors, the
// channel as descriptor 3 and nothing else, every signal at its default and
// unblocked, and ends with the program (BoxProcess.h). The interrupt is the
// caller's descriptor: a box up when it becomes readable is closed at once,
// and none comes up once it is.
#include "boxes/Boxes.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "boxes/BoxChannel.h"
#include "boxes/BoxesInternal.h"
#include "platform/Loader.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long a box may take to close once interrupted before its process is
// taken for hung and killed.
constexpr int kInterruptGraceMs = 1000;
// How long a box's process may take to end once its socket is closed.
constexpr int kEndGraceMs = 1000;
// A box's process ended by SIGINT, SIGTERM or SIGHUP most likely went with
// the program's whole process group or session (Ctrl+C, a closed terminal),
// and the program's own signal is then on its way to the interrupt: it is
// given this long to arrive before the box counts as lost instead.
constexpr int kGroupSignalGraceMs = 250;

// Whether `fd` is readable now, or within `ms` (0: now).
bool Readable(int fd, int ms = 0) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&p, 1, ms);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
}

struct BoxProcess {
    pid_t pid = -1;
    int fd = -1;  // the program's end of the channel
};

// `environ` with each of `overrides` ("NAME=value") in place of the variable
// of that name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(
            overrides.begin(), overrides.end(),
            [&](const std::string& o) { return o.compare(0, name.size() + 1, name + "=") == 0; });
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

// Start the box program `name` from the program's own directory, by absolute
// path: never the search path or the current directory, where anyone may put
// a file. False when it cannot be started.
bool StartBoxProcess(const char* name, const std::vector<std::string>& overrides,
                     BoxProcess* started) {
    const std::string directory = ExecutableDirectory();
    if (directory.empty()) return false;
    const std::string path = (directory == "/" ? directory : directory + "/") + name;
    int ends[2];
    if (!OpenBoxChannel(ends)) return false;
    // dup2 onto itself would keep close-on-exec set.
    if (ends[1] == kBoxChannelFd) {
        const int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, kBoxChannelFd + 1);
        close(ends[1]);
        ends[1] = moved;
        if (moved < 0) {
            close(ends[0]);
            return false;
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], kBoxChannelFd);
    // Whatever a library opened without close-on-exec stays with the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, kBoxChannelFd + 1);
    // Neither the signal mask of whichever thread starts it nor a signal the
    // program was started with ignored is the box's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string parent = std::to_string(getpid());
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(parent.c_str()), nullptr};
    // The environment as it stands (a preloaded library among it, as it
    // reaches any child), with the box's own settings.
    std::vector<std::string> env = ChildEnvironment(overrides);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        return false;
    }
    started->pid = pid;
    started->fd = ends[0];
    return true;
}

// Close the channel, which ends a box's process, and wait for it; one that
// does not end in time is killed. Its wait status (-1: none).
int EndBoxProcess(BoxProcess* box, bool kill) {
    if (box->fd >= 0) close(box->fd);
    box->fd = -1;
    const pid_t pid = box->pid;
    box->pid = -1;
    if (pid <= 0) return -1;
    if (kill) ::kill(pid, SIGKILL);
    int status = 0;
    const auto until = Clock::now() + std::chrono::milliseconds(kEndGraceMs);
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return -1;
        if (Clock::now() > until) {
            ::kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Whether a box's process that ended with `status` was in fact ended by
// the program's own interrupt, which may come a moment after it.
bool EndedByInterrupt(int status, int interruptFd) {
    if (Readable(interruptFd)) return true;
    const bool groupSignal =
        status != -1 && WIFSIGNALED(status) &&
        (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGHUP);
    return groupSignal && Readable(interruptFd, kGroupSignalGraceMs);
}

enum class Wait { kFrame, kInterrupted, kTimedOut, kEnded };

// The next frame from a box's process, until `deadline` if it is set, or the
// interrupt (if `interruptFd` is not -1).
Wait NextFrame(int fd, int interruptFd, const Clock::time_point* deadline, std::uint32_t* kind,
               std::string* payload) {
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {interruptFd, POLLIN, 0}};
        const int ready = poll(fds, interruptFd >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Wait::kEnded;
        if (ready == 0) return Wait::kTimedOut;
        if (interruptFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            return Wait::kInterrupted;
        }
        if (fds[0].revents == 0) continue;
        return ReceiveBoxFrame(fd, 0, kind, payload) == BoxReceive::kFrame ? Wait::kFrame
                                                                           : Wait::kEnded;
    }
}

bool IsAnswer(std::uint32_t kind, const std::string& payload) {
    return kind == kBoxAnswer && payload.size() == 1 &&
           (payload[0] == kBoxAnswered || payload[0] == kBoxNotAnswered);
}

// ---- the GTK helper ---------------------------------------------------------

enum class HelperState { kNone, kStarting, kRunning, kGone };
HelperState g_state = HelperState::kNone;
BoxProcess g_helper;

// No more boxes from the helper until EndBoxes; its wait status.
int LoseHelper(bool kill) {
    g_state = HelperState::kGone;
    return EndBoxProcess(&g_helper, kill);
}

// What asking the helper came to; kLost: SDL's box must say it instead.
enum class Asked { kAnswered, kInterrupted, kDisplayGone, kLost };

// Until the helper says whether GTK runs: kAnswered when it does, kLost
// when it cannot start.
Asked WaitForReady(int interruptFd) {
    std::uint32_t kind = 0;
    std::string payload;
    const Wait wait = NextFrame(g_helper.fd, interruptFd, nullptr, &kind, &payload);
    // Still starting: StartBoxes or EndBoxes sees to it.
    if (wait == Wait::kInterrupted) return Asked::kInterrupted;
    if (wait == Wait::kFrame && kind == kBoxReady && payload == std::string(1, 1)) {
        g_state = HelperState::kRunning;
        return Asked::kAnswered;
    }
    const bool gone = wait == Wait::kFrame && kind == kBoxDisplayGone;
    // GTK cannot start, or the helper broke its word or died.
    const int status = LoseHelper(false);
    if (gone) return Asked::kDisplayGone;
    return EndedByInterrupt(status, interruptFd) ? Asked::kInterrupted : Asked::kLost;
}

Asked AskHelper(const std::string& request, int interruptFd) {
    if (!SendBoxFrame(g_helper.fd, kBoxShow, request, 0)) {
        return EndedByInterrupt(LoseHelper(false), interruptFd) ? Asked::kInterrupted
                                                                : Asked::kLost;
    }
    bool interrupted = false;
    Clock::time_point giveUp{};
    for (;;) {
        std::uint32_t kind = 0;
        std::string payload;
        const Wait wait = NextFrame(g_helper.fd, interrupted ? -1 : interruptFd,
                                    interrupted ? &giveUp : nullptr, &kind, &payload);
        if (wait == Wait::kInterrupted) {
            // Never waits: the frame is small and the socket's buffer holds it.
            SendBoxFrame(g_helper.fd, kBoxInterrupt, std::string(), MSG_DONTWAIT);
            interrupted = true;
            giveUp = Clock::now() + std::chrono::milliseconds(kInterruptGraceMs);
            continue;
        }
        if (wait == Wait::kFrame && IsAnswer(kind, payload)) {
            return payload[0] == kBoxAnswered && !interrupted && !Readable(interruptFd)
                       ? Asked::kAnswered
                       : Asked::kInterrupted;
        }
        if (wait == Wait::kFrame && kind == kBoxDisplayGone) {
            LoseHelper(false);
            return Asked::kDisplayGone;
        }
        // Dead, hung past its grace, or talking nonsense: no more boxes from
        // it. A box closed by the helper's death is as one never shown,
        // unless the interrupt has come: then none comes up at all.
        const int status = LoseHelper(wait == Wait::kTimedOut);
        return interrupted || EndedByInterrupt(status, interruptFd) ? Asked::kInterrupted
                                                                    : Asked::kLost;
    }
}

// ---- SDL's box, and the last resort --------------------------------------------

BoxEnd WriteToStderr(const char* text, const char* caption) {
    // No box could be shown at all: the text must still reach the user.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return BoxEnd::kAnswered;
}

BoxEnd ShowSdlBox(const std::string& request, const char* text, const char* caption,
                  int interruptFd) {
    // With LANG unset or "C" the X core fonts SDL picks cannot show UTF-8 and
    // the text comes out blank.
    std::vector<std::string> overrides;
    if (!EnvironmentCtypeIsUtf8()) overrides.push_back("LC_ALL=C.UTF-8");
    BoxProcess box;
    if (!StartBoxProcess(kSdlBoxName, overrides, &box)) return WriteToStderr(text, caption);
    if (!SendBoxFrame(box.fd, kBoxShow, request, 0)) {
        const int status = EndBoxProcess(&box, true);
        if (EndedByInterrupt(status, interruptFd)) return BoxEnd::kInterrupted;
        return WriteToStderr(text, caption);
    }
    std::uint32_t kind = 0;
    std::string payload;
    const Wait wait = NextFrame(box.fd, interruptFd, nullptr, &kind, &payload);
    // Its box is in a process it forks, which the kernel ends with it.
    const int status = EndBoxProcess(&box, wait == Wait::kInterrupted);
    if (wait == Wait::kInterrupted) return BoxEnd::kInterrupted;
    if (wait == Wait::kFrame && kind == kBoxDisplayGone) return BoxEnd::kDisplayGone;
    if (EndedByInterrupt(status, interruptFd)) return BoxEnd::kInterrupted;
    if (wait == Wait::kFrame && IsAnswer(kind, payload) && payload[0] == kBoxAnswered) {
        return BoxEnd::kAnswered;
    }
    return WriteToStderr(text, caption);
}

int IconCode(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::kWarning: return kBoxIconWarning;
        case BoxIcon::kError: return kBoxIconError;
    }
    return kBoxIconError;
}

}  // namespace

bool EnvironmentCtypeIsUtf8() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return false;
    const char* codeset = nl_langinfo_l(CODESET, loc);
    const bool utf8 =
        codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    freelocale(loc);
    return utf8;
}

void StartBoxes() {
    if (g_state != HelperState::kNone) return;
    // GTK draws the boxes on X alone: they name the program's X window as
    // their owner.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    // GTK would otherwise probe GLX for its visuals at its first start on a
    // display, which maps Mesa's driver and LLVM into a process that draws
    // two labels and a button.
    if (StartBoxProcess(kBoxHelperName, {"GDK_GL=disable"}, &g_helper)) {
        g_state = HelperState::kStarting;
    } else {
        g_state = HelperState::kGone;
    }
}

void EndBoxes() {
    // A helper still starting has shown nothing and holds nothing: it is not
    // waited for.
    EndBoxProcess(&g_helper, g_state == HelperState::kStarting);
    g_state = HelperState::kNone;
}

BoxEnd ShowBox(const char* text, const char* caption, BoxIcon icon, unsigned long ownerXWindow,
               int dpi, int interruptFd) {
    if (!text) text = "";
    if (!caption) caption = "";
    if (Readable(interruptFd)) return BoxEnd::kInterrupted;
    BoxRequest box;
    box.icon = IconCode(icon);
    box.owner = ownerXWindow;
    box.dpi = std::clamp(dpi, kMinBoxDpi, kMaxBoxDpi);
    box.text = text;
    box.caption = caption;
    std::string request;
    if (!EncodeBoxRequest(box, &request)) return WriteToStderr(text, caption);

    StartBoxes();
    if (g_state == HelperState::kStarting) {
        const Asked ready = WaitForReady(interruptFd);
        if (ready == Asked::kInterrupted) return BoxEnd::kInterrupted;
        if (ready == Asked::kDisplayGone) return BoxEnd::kDisplayGone;
    }
    const Asked asked =
        g_state == HelperState::kRunning ? AskHelper(request, interruptFd) : Asked::kLost;
    switch (asked) {
        case Asked::kAnswered: return BoxEnd::kAnswered;
        case Asked::kInterrupted: return BoxEnd::kInterrupted;
        case Asked::kDisplayGone: return BoxEnd::kDisplayGone;
        case Asked::kLost: break;
    }
    if (Readable(interruptFd)) return BoxEnd::kInterrupted;
    return ShowSdlBox(request, text, caption, interruptFd);
}
