// Orvenna, from the command line to the walk, in the order it runs:
// the command line and the seed; the desktop and the hidden main window; the
// start-up (the noise library, each stage behind its box, the terrain, the
// mesh, the camera); the window shown; the frame loop, whose keys walk.
#include <cstdio>
#include <cstdlib>

#include "app/CommandLine.h"
#include "app/TerrainDlg.h"
#include "boxes/Boxes.h"
#include "export/Export.h"
#include "platform/Dpi.h"
#include "platform/Platform.h"
#include "platform/Signals.h"
#include "synth/RowBands.h"

namespace {

// GNU programs fail when their output could not be written (a full disk, a
// closed pipe), rather than exit 0 with the text lost.
int FlushStdout() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("orvenna: write error");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The command line and the seed: the tick counter makes a new terrain at
    // every start, --seed the same one again.
    const CommandLine line = ParseCommandLine(argc, argv);
    const std::uint32_t seed = line.hasSeed ? line.seed : TickCount();
    switch (line.action) {
        case CliAction::kHelp: PrintUsage(stdout); return FlushStdout();
        case CliAction::kVersion: PrintVersion(stdout); return FlushStdout();
        case CliAction::kUsageError:
            std::fprintf(stderr, "orvenna: %s\n", line.error.c_str());
            PrintUsageHint(stderr);
            return kExitUsage;
        case CliAction::kExport:
        case CliAction::kRun: break;
    }

    // SIGINT and SIGTERM become events of the window, or the export's stop,
    // read from a descriptor; blocked now, before any thread exists, so that
    // every thread inherits the mask and none of them is interrupted.
    const int signals = BlockEndSignals();
    if (line.action == CliAction::kExport) {
        const int size = line.hasSize ? line.size : kExportDefaultSize;
        return ExportTerrain(line.exportDir, seed, ExportRegion(line.originX, line.originY, size),
                             signals);
    }

    // Beside SDL's start and the window's creation, which take far longer:
    // GTK's start in the boxes' helper, and the synthesis's threads.
    const char* display = std::getenv("DISPLAY");
    if (display && *display) StartBoxes();
    StartRowBandThreads();

    // The desktop (whose first connection reads the font resolution) and the
    // main window, hidden while the start-up runs.
    if (!OpenDesktop()) {
        EndBoxes();
        return 1;
    }
    const WindowSize client = MainWindowClientSize(PlatformScreenDpi());
    DesktopWindow* window = OpenWindow(kMainWindowCaption, client.width, client.height);
    if (!window) {
        EndBoxes();
        return 1;
    }
    CTerrainDlg dialog(window, seed, signals);
    if (line.endless) dialog.SetEndless(line.atX, line.atZ);
    dialog.OnInitDialog();

    // The frame loop: a frame when the picture changes (the first one, a
    // step or a turn, the window exposed, restored or uncovered), at most
    // one per 10 ms; keys between frames; with nothing to draw, the wait for
    // the next event.
    if (dialog.Running()) {
        ShowWindow(window);
        RequestPaint(window, TickCount());
    }
    while (dialog.Running()) {
        const Event event = WaitForEvent(window, signals);
        switch (event.type) {
            case EventType::kPaint: dialog.OnPaint(event.woken); break;
            case EventType::kKeyDown: dialog.OnKeyDown(event.key); break;
            case EventType::kClose: dialog.OnClose(); break;
        }
    }
    dialog.EndStartUp();
    dialog.EndEndless();
    CloseWindow(window);
    return dialog.ExitStatus();
}
