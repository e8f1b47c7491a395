// Entry point: read the command line, then either answer it (help, version,
// export) without any display, or let the platform run the application
// object's InitInstance.
#include <cstdio>

#include "app/CommandLine.h"
#include "app/Export.h"
#include "app/StartSeed.h"
#include "platform/Platform.h"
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
    const CommandLine line = ParseCommandLine(argc, argv);
    if (line.hasSeed) ChooseStartSeed(line.seed);
    switch (line.action) {
        case CliAction::kHelp: PrintUsage(stdout); return FlushStdout();
        case CliAction::kVersion: PrintVersion(stdout); return FlushStdout();
        case CliAction::kUsageError:
            std::fprintf(stderr, "orvenna: %s\n", line.error.c_str());
            PrintUsage(stderr);
            return kExitUsage;
        case CliAction::kExport:
            return ExportTerrain(line.exportDir, StartSeed(),
                                 line.hasSize ? line.size : kExportDefaultSize);
        case CliAction::kRun: break;
    }
    // The synthesis's threads start beside the window's creation, which
    // takes far longer, rather than at its first stage.
    StartRowBandThreads();
    return RunApplication();
}
