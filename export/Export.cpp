// Export: the world's seeds as the start-up draws them, the region's bands
// through the pipeline into temporary files, the mesh from the whole maps,
// and the files renamed into place at the end.
#include "export/Export.h"

#include <cstdio>
#include <memory>

#include "export/Bands.h"
#include "export/Glb.h"
#include "export/OutputFiles.h"
#include "export/ProgressBar.h"
#include "synth/NoiseModule.h"
#include "synth/RowBands.h"

const char kHeightFileName[] = "height.png";
const char kHeight16FileName[] = "height16.png";
const char kColourFileName[] = "colour.png";
const char kMeshFileName[] = "terrain.glb";

namespace {

// The maps' files, in the order of the pipeline's maps.
const char* const kMapNames[kMapCount] = {kHeightFileName, kHeight16FileName, kColourFileName};

bool SizeExports(int side) { return side >= kExportMinSize && side <= kExportMaxSize; }

}  // namespace

int WriteTerrainMaps(const std::string& dir, std::uint32_t seed, const Region& region,
                     bool showProgress, int signals, std::string& message,
                     const BandPipeline& pipeline) {
    const std::optional<World> world = OpenWorld(seed);
    if (!world) {
        message = NoiseModuleFailure();
        return 1;
    }
    if (!SizeExports(region.columns) || !SizeExports(region.rows)) {
        message = "cannot export maps of " + std::to_string(region.columns) + " samples a side";
        return 1;
    }
    if (!RegionFits(region.x, region.y, region.columns, region.rows)) {
        message = "cannot export a region beyond the 32-bit sample coordinates";
        return 1;
    }
    ExportStop stop(signals);
    OutputFiles files;
    int fileIndex[kMapCount];
    bool ready = IsFolder(dir, message);
    for (int i = 0; i < kMapCount && ready; ++i) {
        fileIndex[i] = files.Create(dir, kMapNames[i], message);
        ready = fileIndex[i] >= 0;
    }
    if (!ready) return 1;

    // The whole 8-bit height map and colour map, for the mesh, up to
    // kMeshMaxSize; above it the export keeps bands only and writes no mesh.
    const bool mesh = region.columns <= kMeshMaxSize && region.rows <= kMeshMaxSize;
    std::unique_ptr<std::uint8_t[]> wholeHeights;
    std::unique_ptr<Colour[]> wholeColours;
    if (mesh) {
        const std::size_t samples =
            static_cast<std::size_t>(region.columns) * static_cast<std::size_t>(region.rows);
        wholeHeights.reset(new std::uint8_t[samples]);
        wholeColours.reset(new Colour[samples]);
    }

    ProgressBar progress(
        "orvenna: exporting " + std::to_string(region.columns) + "x" + std::to_string(region.rows),
        showProgress);
    ExportBands bands(*world, region, files, fileIndex, progress, stop, wholeHeights.get(),
                      wholeColours.get());
    const int threads = SynthesisThreads();
    bool written = bands.WriteHeads() &&
                   (pipeline ? pipeline(bands, threads) : RunBandPipeline(bands, threads));
    if (!written) message = bands.Error();

    // The mesh, from the whole maps, into a temporary of its own that is
    // committed or discarded with the maps.
    if (written && mesh && stop.Signal() == 0) {
        const int glb = files.Create(dir, kMeshFileName, message);
        std::string reason;
        written = glb >= 0 && WriteTerrainGlb(files.Fd(glb), wholeHeights.get(), wholeColours.get(),
                                              region.columns, region.rows, reason);
        if (glb >= 0 && !written) message = "cannot write '" + files.Path(glb) + "': " + reason;
    }

    if (written && stop.Signal() == 0) {
        written = files.Finish(message, [&stop] { return stop.Signal() != 0; });
    }
    const int signal = stop.Signal();
    if (signal != 0) {
        progress.Clear();
        files.Discard();
        message = "interrupted; the unfinished files were removed from '" + dir + "'";
        return 128 + signal;
    }
    // Past this point the files are complete: a signal from now on no longer
    // undoes the export, which stands.
    if (written) written = files.Commit(message);
    progress.Clear();
    if (!written) return 1;
    message.clear();
    return 0;
}

int ExportTerrain(const std::string& dir, std::uint32_t seed, const Region& region, int signals) {
    std::string message;
    const int status = WriteTerrainMaps(dir, seed, region, true, signals, message);
    if (status != 0) {
        std::fprintf(stderr, "orvenna: %s\n", message.c_str());
        return status;
    }
    // Once the maps stand: what a user looking for the mesh should know.
    if (region.columns > kMeshMaxSize) {
        std::fprintf(
            stderr,
            "orvenna: no %s at %d samples a side: a mesh of more than %d x %d samples is "
            "too large for 3-D programs to open in reasonable time; the maps are written\n",
            kMeshFileName, region.columns, kMeshMaxSize, kMeshMaxSize);
    }
    std::printf("%u\n", static_cast<unsigned>(seed));
    if (std::fflush(stdout) != 0) return 1;
    return 0;
}
