// The terrain mesh as a binary glTF 2.0 file (.glb), for other 3-D programs.
#pragma once

#include <cstdint>
#include <string>

#include "core/Colour.h"

// Write the mesh the window draws for a terrain of columns x rows samples,
// placed as the start-up places the program's terrain (cell size kCellSize,
// height scale 40 x kCellSize, centred on x = z = 0), to `fd`: one vertex per
// sample at the mesh's own single-precision coordinates, two triangles per
// cell split along the mesh's diagonal, facing +y, each vertex coloured with
// its sample's colour in glTF's linear space and given a smooth unit normal
// (pointing up): that of the triangles around it, weighted by their areas,
// for a lit material in other programs. `heightBytes` holds one height
// byte per sample, `colours` one Colour per sample, both row-major.
//
// The file is streamed: the whole of it never sits in memory. False when the
// grid has no cell, when the file would pass the 4 GiB a .glb can hold (which
// is found before anything is written), or when a write fails; `error` then
// holds the reason alone, for the caller to put after "cannot write '<path>': ".
bool WriteTerrainGlb(int fd, const std::uint8_t* heightBytes, const Colour* colours, int columns,
                     int rows, std::string& error);
