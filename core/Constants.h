// Program-wide settings shared by more than one subsystem.
#pragma once

// Samples per side of every map and of the terrain grid.
constexpr int kGridSamples = 250;

// World units per grid step. The start-up derives the height scale
// (40 x kCellSize), the cell size and the grid origin from it; walking uses
// it to turn eye positions into grid coordinates.
constexpr int kCellSize = 10;

// Height of the eye (and of the point it looks at) above the ground.
constexpr float kEyeHeight = 125.0f;

// Distance of the view's far plane, where the land it shows ends.
constexpr double kFarPlane = 2500.0;

// Horizontal distance from the eye to the point it looks at.
constexpr double kLookDistance = 300.0;

// The single-precision value nearest 1/255: turns a byte into 0..1 for
// ground heights, vertex heights and vertex colours.
constexpr float kByteToUnit = 0.003921568859368563f;

// Ground height reported off the near edges of the grid.
constexpr float kOffGridHeight = -20.0f;
