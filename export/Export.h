// Export: a region of the world of a seed as files, made without a window: a
// square of 2 x 2 to 16385 x 16385 samples anywhere in 32-bit sample
// coordinates, in bands of rows over the machine's cores.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "world/World.h"

// File names the export writes inside its folder.
extern const char kHeightFileName[];    // 8-bit grey: the height map's bytes
extern const char kHeight16FileName[];  // 16-bit grey: the same heights before they became bytes
extern const char kColourFileName[];    // 8-bit RGB: the final colour map
extern const char kMeshFileName[];      // binary glTF 2.0: the mesh the window draws

// Sides of the square maps --size accepts, and the one without it: the
// start-up's own.
constexpr int kExportMinSize = 2;
constexpr int kExportMaxSize = 16385;
constexpr int kExportDefaultSize = kGridSamples;

// Up to this side the export also writes the terrain's mesh, and keeps the
// whole 8-bit height map and colour map in memory for it; above it only
// bands of rows live at a time and no mesh is written: a larger mesh is more
// than 3-D programs open in reasonable time.
constexpr int kMeshMaxSize = 1025;

// The region of size x size samples whose top-left sample is (x, y).
inline Region ExportRegion(std::int32_t x, std::int32_t y, int size) { return {x, y, size, size}; }

// The whole --export: the world of `seed` made as the start-up makes it, the
// maps of `region` written as height.png, height16.png and colour.png into
// `dir` (and terrain.glb up to kMeshMaxSize, centred as the window's terrain
// is), each under a temporary name beside its own and renamed into place
// once all are complete. Prints the seed on stdout; a progress bar on stderr
// when stderr is a terminal and the export takes more than about half a
// second; errors on stderr. A SIGINT or SIGTERM read from `signals` (the
// platform's descriptor, -1 for none) stops it (the bands at the end of a
// row, a final sync with the file it is on) and removes everything it wrote,
// which takes the file system the longer the more was written; a stop
// signal ignored when it starts stays ignored.
// Returns the exit status: 0; 1 when the noise library is missing or the
// files cannot be written; 128 + the signal's number when stopped.
int ExportTerrain(const std::string& dir, std::uint32_t seed, const Region& region, int signals);

class ExportBands;

// What makes and writes the bands, in order, on up to `threads` threads:
// RunBandPipeline (export/Bands.h) unless told otherwise.
using BandPipeline = std::function<bool(ExportBands& bands, int threads)>;

// ExportTerrain's work without its output: nothing on stdout, the progress
// bar only with `showProgress`, and the line it would print on stderr in
// `message` (empty on success). Returns the same status. `pipeline` runs the
// bands (empty: RunBandPipeline), so that another can be measured against it.
int WriteTerrainMaps(const std::string& dir, std::uint32_t seed, const Region& region,
                     bool showProgress, int signals, std::string& message,
                     const BandPipeline& pipeline = BandPipeline());
