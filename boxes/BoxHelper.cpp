// orvenna-boxes: the program's message boxes, drawn by GTK in a process of
// their own.
//
// GTK's libraries and its start (gtk_init, theme, fonts) would hold the
// dynamic loader's lock and grow the program's address space while SDL starts
// and the main window is made, were they on a thread beside them; a process
// of its own has its own loader and its own Xlib, so it opens its display at
// once and is ready by the first box.
//
// The program starts it by absolute path from its own directory with its own
// process id as the one argument, one end of a socket as descriptor 3
// (BoxChannel.h) and /dev/null as the standard three. It says whether GTK
// runs, then shows each box asked for and answers. It never outlives the
// program: the end of the socket ends it, and the kernel kills it should the
// program die without closing it (BoxProcess.h).
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "boxes/BoxChannel.h"
#include "boxes/BoxProcess.h"
#include "boxes/GtkBoxes.h"

namespace {

bool g_haveRequest = false;  // a box asked for and not yet answered
BoxRequest g_request;
bool g_interrupted = false;  // the program has interrupted the box asked for
bool g_ended = false;        // the program has gone, or broke the channel

bool Interrupted() { return g_interrupted || g_ended; }

bool Send(std::uint32_t kind, char byte) {
    return SendBoxFrame(kBoxChannelFd, kind, std::string(1, byte), 0);
}

void End() {
    g_ended = true;
    GtkBoxesInterrupt();
    GtkBoxesQuit();
}

// Xlib's connection to the display has broken: the server is gone, and the
// box with it. The program learns it from here, not from a box that seems to
// have closed; nothing of GTK can run after this.
void OnDisplayGone() {
    SendBoxFrame(kBoxChannelFd, kBoxDisplayGone, std::string(), MSG_DONTWAIT);
    _exit(0);
}

gboolean ShowRequested(gpointer) {
    const bool answered = GtkBoxesShow(g_request, Interrupted);
    g_haveRequest = false;
    if (!g_ended && !Send(kBoxAnswer, answered ? kBoxAnswered : kBoxNotAnswered)) End();
    return G_SOURCE_REMOVE;
}

// Takes what the program has sent. A box is shown from an idle call, not
// from here: GLib does not dispatch a source again while it is dispatching,
// and this one must read the interrupt that comes while the box is up.
gboolean OnChannel(gint fd, GIOCondition, gpointer) {
    for (;;) {
        std::uint32_t kind = 0;
        std::string payload;
        const BoxReceive got = ReceiveBoxFrame(fd, MSG_DONTWAIT, &kind, &payload);
        if (got == BoxReceive::kNothing) return G_SOURCE_CONTINUE;
        bool ok = got == BoxReceive::kFrame;
        if (ok && kind == kBoxInterrupt && payload.empty()) {
            g_interrupted = true;
            GtkBoxesInterrupt();
        } else if (ok && kind == kBoxShow && !g_haveRequest &&
                   DecodeBoxRequest(payload, &g_request)) {
            // A new box: an interrupt of the one before does not reach it.
            g_haveRequest = true;
            g_interrupted = false;
            g_idle_add(ShowRequested, nullptr);
        } else {
            ok = false;
        }
        if (!ok) {
            End();
            return G_SOURCE_REMOVE;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!EnterBoxProcess(argc, argv)) return 2;
    struct stat channel {};
    if (fstat(kBoxChannelFd, &channel) != 0 || !S_ISSOCK(channel.st_mode)) return 2;
    const bool started = GtkBoxesStart(OnDisplayGone);
    if (!Send(kBoxReady, started ? 1 : 0) || !started) return 0;
    g_unix_fd_add(kBoxChannelFd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                  OnChannel, nullptr);
    GtkBoxesRun();
    return 0;
}
