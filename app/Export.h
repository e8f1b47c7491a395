// Export: the terrain's two maps as PNG files, made without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// File names the export writes inside its folder.
extern const char kHeightFileName[];
extern const char kColourFileName[];
extern const char kMeshFileName[];

// PNG of the height map as the terrain holds it: 8-bit grey, the red byte of
// each of the columns x rows samples (row-major, top row first).
Bytes EncodeHeightPng(const std::uint32_t* heights, int columns, int rows);

// PNG of a colour map: 8-bit RGB, red from bits 0-7, green 8-15, blue 16-23.
Bytes EncodeColourPng(const std::uint32_t* colours, int columns, int rows);

// One file to be written: its name inside the folder and its bytes, or, for a
// file too large to hold in memory, `write`, which streams it to the open file
// and on failure gives the reason alone.
struct OutputFile {
    const char* name;
    const Bytes* bytes;
    std::function<bool(int fd, std::string& reason)> write = nullptr;
};

// Write every file into `dir` so that each appears whole or not at all: each
// goes under a temporary name in `dir` first, every write and close checked,
// then all are renamed into place. On any failure nothing of this call is
// left in `dir`, and `error` says which file and why.
bool WriteFilesWhole(const std::string& dir, const std::vector<OutputFile>& files,
                     std::string& error);

// The whole --export: synthesise as the start-up does, with `seed`, and write
// height.png, colour.png and the mesh as terrain.glb into `dir`; prints the
// seed on stdout, errors on stderr. Returns the exit status: 0, or 1 when the
// noise library is missing or the files cannot be written.
int ExportTerrain(const std::string& dir, std::uint32_t seed);
