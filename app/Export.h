// Export: the terrain's maps as PNG files, made without a window, at any size
// from 2 x 2 to 16385 x 16385, in bands of rows over the machine's cores.
#pragma once

#include <cstdint>
#include <string>

// File names the export writes inside its folder.
extern const char kHeightFileName[];    // 8-bit grey: the height map's bytes
extern const char kHeight16FileName[];  // 16-bit grey: the same heights before they became bytes
extern const char kColourFileName[];    // 8-bit RGB: the final colour map
extern const char kMeshFileName[];      // binary glTF 2.0: the mesh the window draws

// Sides of the square maps --size accepts, and the one without it: the
// start-up's own.
constexpr int kExportMinSize = 2;
constexpr int kExportMaxSize = 16385;
constexpr int kExportDefaultSize = 250;

// Up to this side the export also writes the terrain's mesh, and keeps the
// whole 8-bit height map and colour map in memory for it (5 MB at 1025);
// above it only bands of rows live at a time and no mesh is written. A mesh
// of 1025 x 1025 samples is a 50 MB file that a viewer (assimp) opens in
// about 4 s; at 2049 it is 201 MB, 20 s and 2.3 GB of the viewer's memory,
// at 4097 806 MB, 80 s and 8 GB.
constexpr int kMeshMaxSize = 1025;

// The 16-bit height of a height fraction t: t clamped to [0, 1] as
// GetNoiseColor clamps its weight, NaN counting as 0, then 65535 t rounded.
// Divided by 257 it lies within half a step of the 8-bit height's 255 t, so
// rounded it is the 8-bit height or one of its neighbours.
std::uint16_t Height16(double fraction);

// The whole --export: synthesise as the start-up does, with `seed`, maps of
// size x size samples, and write height.png, height16.png and colour.png into
// `dir`, each under a temporary name beside its own and renamed into place
// once all are complete. Prints the seed on stdout; a progress bar on stderr
// when stderr is a terminal and the export takes more than about half a
// second; errors on stderr. SIGINT and SIGTERM stop it (the bands at the end
// of a row, a final sync with the file it is on) and remove everything it
// wrote, which takes the file system the longer the more was written; a stop
// signal ignored when it starts stays ignored.
// Returns the exit status: 0; 1 when the noise library is missing or the
// files cannot be written; 128 + the signal's number when stopped.
int ExportTerrain(const std::string& dir, std::uint32_t seed, int size = kExportDefaultSize);

// ExportTerrain's work without its output: nothing on stdout, the progress
// bar only with `showProgress`, and the line it would print on stderr in
// `message` (empty on success). Returns the same status.
int WriteTerrainMaps(const std::string& dir, std::uint32_t seed, int size, bool showProgress,
                     std::string& message);
