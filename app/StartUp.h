// The start-up's work between binding the noise module and binding the view:
// synthesising the terrain's region of the world behind the progress boxes,
// and placing the camera.
#pragma once

#include <functional>

#include "synth/RowBands.h"
#include "world/World.h"

class CGLView;
class CTerrain;

// Progress box texts and their caption (UTF-8).
extern const char kProgressCaption[];
extern const char kHeightMapText[];
extern const char kLayersText[];
extern const char kBlendText[];

// Start direction of view in radians: the literal, not pi / 2, so that it equals
// 90 degrees as walking converts them (90 x kDegToRad).
constexpr double kStartAngle = 1.5707963;
constexpr double kStartHeading = 90.0;

// Shows one progress box with the given text and returns once it is closed:
// true to go on, false to abandon the start-up.
using ProgressBox = std::function<bool(const char* text)>;

// Synthesise the world's kStartRegion stage by stage on up to `threads`
// threads, each stage after its progress box, and hand the height and colour
// maps to the terrain with SetUpTerrain (terrain/SetUp.h). False when a box
// said stop: no later stage has run and the terrain is untouched. The work
// buffers are gone when this returns; the terrain keeps its own copies.
bool SynthesiseTerrain(CTerrain& terrain, const World& world, const ProgressBox& showProgress,
                       int threads = SynthesisThreads());

// Put the camera over the centre of the grid at eye height, looking along +z,
// with a viewport of width x height; sets heading to 90. Does not apply it.
void PlaceStartCamera(CGLView& view, double& heading, const CTerrain& terrain, int width,
                      int height);
