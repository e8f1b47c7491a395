// Test-only program: the terrain mesh of given maps as a .glb, through the
// export's own writer, for grids of any size.
//
// Usage: glb_sample [--interrupt] COLUMNS ROWS OUT HEIGHTS COLOURS
//        glb_sample [--interrupt] COLUMNS ROWS OUT --zeros
// HEIGHTS holds one byte per sample, COLOURS three (red, green, blue), both
// row-major; --zeros takes all-zero maps that cost no memory until read. OUT
// is a file to create, or - for stdout. --interrupt sends the program a
// signal every millisecond whose handler does not restart system calls, so that
// writes to a pipe come back short or with EINTR.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Colour.h"
#include "export/Glb.h"

namespace {

void Ignore(int) {}

bool ReadWhole(const char* path, std::vector<unsigned char>& out) {
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

int Usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--interrupt] COLUMNS ROWS OUT (HEIGHTS COLOURS | --zeros)\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool interrupt = false;
    if (!args.empty() && args[0] == "--interrupt") {
        interrupt = true;
        args.erase(args.begin());
    }
    const bool zeros = args.size() == 4 && args[3] == "--zeros";
    if (!(zeros || args.size() == 5)) return Usage(argv[0]);
    const int columns = std::atoi(args[0].c_str());
    const int rows = std::atoi(args[1].c_str());
    const std::string& out = args[2];
    if (columns < 0 || rows < 0) return Usage(argv[0]);
    const std::size_t samples = static_cast<std::size_t>(columns) * rows;

    const std::uint8_t* heights = nullptr;
    const Colour* colours = nullptr;
    std::vector<unsigned char> heightFile, colourFile;
    std::vector<Colour> colourMap;
    if (zeros) {
        // Untouched anonymous pages read as zero and take no memory.
        const std::size_t bytes = samples * (1 + sizeof(Colour)) + 1;
        void* map =
            mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED) {
            std::perror("mmap");
            return 1;
        }
        colours = static_cast<const Colour*>(map);
        heights = static_cast<const std::uint8_t*>(map) + samples * sizeof(Colour);
    } else {
        if (!ReadWhole(args[3].c_str(), heightFile) || !ReadWhole(args[4].c_str(), colourFile) ||
            heightFile.size() != samples || colourFile.size() != 3 * samples) {
            std::fprintf(stderr, "%s: the maps are not %d x %d samples\n", argv[0], columns, rows);
            return 2;
        }
        colourMap.resize(samples);
        for (std::size_t k = 0; k < samples; ++k) {
            colourMap[k] =
                MakeColour(colourFile[3 * k], colourFile[3 * k + 1], colourFile[3 * k + 2]);
        }
        heights = heightFile.data();
        colours = colourMap.data();
    }

    const int fd = out == "-" ? 1 : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot create '%s': %s\n", argv[0], out.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (interrupt) {
        struct sigaction action {};
        action.sa_handler = Ignore;  // and no SA_RESTART
        sigaction(SIGALRM, &action, nullptr);
        const itimerval every = {{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    std::string error;
    const bool ok = WriteTerrainGlb(fd, heights, colours, columns, rows, error);
    if (interrupt) {
        const itimerval never = {};
        setitimer(ITIMER_REAL, &never, nullptr);
    }
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", argv[0], out.c_str(), error.c_str());
        return 1;
    }
    if (fd != 1 && close(fd) != 0) {
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", argv[0], out.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
