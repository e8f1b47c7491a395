// The land of a world without an edge, in square patches of samples.
//
// Sample (u, v) of the world sits where grid point (u, v) of the bounded
// terrain sits: world x = u x kCellSize - kCellSize x kGridSamples / 2, and z
// likewise from v, so the bounded terrain's samples are the world's samples
// 0 .. kGridSamples - 1 on both axes. Patch (px, py) holds the samples x
// samples samples whose top-left one is (px x cells, py x cells), where cells
// = samples - 1: neighbouring patches share their edge samples, so the mesh
// has no crack and the ground no step where they meet.
//
// The world's range is the 32-bit sample range. Only whole patches inside it
// have land: the land's first sample on each axis is the first patch origin at
// or above INT32_MIN, its last sample the far edge of the last whole patch at
// or below INT32_MAX (a patch's side short of it). Past those the ground query
// answers the nearest edge sample's ground, KeepOnLand holds the eye at the
// edge, and no patch is asked for: nothing wraps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/Colour.h"
#include "core/Constants.h"

// Fill the samples x samples samples whose top-left one is (x0, y0), row-major
// (row y0 first, each row from column x0): each sample's height byte (the red
// byte of the bounded terrain's height map) into heights, its final colour into
// colours. Called on several threads at once, with x0 + samples - 1 and y0 +
// samples - 1 inside the 32-bit range; the same arguments give the same land.
using PatchSource = std::function<void(std::int32_t x0, std::int32_t y0, int samples,
                                       std::uint8_t* heights, Colour* colours)>;

// Samples per side of a patch, unless a patch set is told otherwise.
constexpr int kPatchSamples = 33;

// Height scale of the world's ground and mesh: the bounded terrain's.
constexpr double kWorldHeightScale = 40.0 * kCellSize;

// World x of sample column u (world z of sample row v alike).
inline double WorldOfSample(double u) {
    return u * kCellSize - static_cast<double>((kCellSize * kGridSamples) / 2);
}

// Sample column of world x (sample row of world z alike), as the walk computes
// grid coordinates.
inline double SampleOfWorld(double x) {
    return (static_cast<double>((kCellSize * kGridSamples) / 2) + x) / kCellSize;
}

// Which patch is which, by its index on each axis.
struct PatchKey {
    std::int32_t px, py;
    bool operator==(const PatchKey& o) const { return px == o.px && py == o.py; }
    bool operator<(const PatchKey& o) const { return px != o.px ? px < o.px : py < o.py; }
};

// The patches of one size: their places, the land's range, the cell a
// coordinate falls in.
class PatchGrid {
public:
    explicit PatchGrid(int samples);

    int Samples() const { return m_nSamples; }
    // Cells per side: the step from one patch's origin to the next.
    int Cells() const { return m_nSamples - 1; }

    // The first and last patch index on each axis.
    std::int32_t FirstIndex() const { return m_nFirst; }
    std::int32_t LastIndex() const { return m_nLast; }
    // The land's first and last sample on each axis.
    std::int64_t FirstSample() const { return std::int64_t{m_nFirst} * Cells(); }
    std::int64_t LastSample() const { return (std::int64_t{m_nLast} + 1) * Cells(); }

    // Top-left sample of a patch, on one axis.
    std::int32_t Origin(std::int32_t index) const {
        return static_cast<std::int32_t>(std::int64_t{index} * Cells());
    }

    // The patch whose cells hold sample coordinate k on one axis, for k
    // inside the land (the last sample belongs to the last patch).
    std::int32_t IndexOf(std::int64_t k) const;

    // Where sample coordinate u lies: the patch, the cell inside it and the
    // fraction across that cell. The patch index and cell are whole numbers,
    // so the fraction keeps its precision anywhere in the range. Coordinates
    // outside the land (NaN too) are held to its nearest edge.
    struct Place {
        std::int32_t index;  // patch index
        int cell;            // 0 .. Cells() - 1
        float fraction;      // 0 .. 1
    };
    Place PlaceOf(double u) const;

    // Hold a world coordinate (the eye's x or z) to the land.
    double KeepOnLand(double world) const;

private:
    int m_nSamples;
    std::int32_t m_nFirst, m_nLast;
};

// One made patch: its samples as the source gave them, never changed after.
struct Patch {
    PatchKey key;
    std::int32_t x0, y0;  // top-left sample
    int samples;
    std::unique_ptr<std::uint8_t[]> heights;
    std::unique_ptr<Colour[]> colours;
    std::uint8_t lowest, highest;  // the extremes of its height bytes

    // Height byte and colour of sample (column j, row i) of the patch.
    std::uint8_t HeightByte(int j, int i) const { return heights[i * samples + j]; }
    Colour ColourAt(int j, int i) const { return colours[i * samples + j]; }
};

// Make patch `key` of `grid` from `source`.
std::shared_ptr<const Patch> MakePatch(const PatchGrid& grid, PatchKey key,
                                       const PatchSource& source);

// The ground in cell (cellU, cellV) of a patch at the fractions (fu, fv) across
// it: the bounded terrain's blend of the cell's four samples.
float PatchGroundAt(const Patch& patch, int cellU, int cellV, float fu, float fv);
