// The start-up's work between binding the noise module and binding the view:
// synthesising the terrain behind the progress boxes, and placing the camera.
#pragma once

#include <functional>

#include "core/Colour.h"
#include "synth/RowBands.h"

class CGLView;
class CTerrain;

// Message box texts and captions (UTF-8).
extern const char kNoLibraryText[];
extern const char kNoLibraryCaption[];
extern const char kProgressCaption[];
extern const char kHeightMapText[];
extern const char kLayersText[];
extern const char kBlendText[];

// Start direction of view in radians: the literal, not pi / 2, so that it equals
// 90 degrees as walking converts them (90 x kDegToRad).
constexpr double kStartAngle = 1.5707963;
constexpr double kStartHeading = 90.0;
constexpr double kStartFarPlane = 2500.0;

// Shows one progress box with the given text and returns once it is closed:
// true to go on, false to abandon the start-up.
using ProgressBox = std::function<bool(const char* text)>;

// Synthesise the start-up's maps (kStartUpSynthesis) on up to `threads`
// threads, each stage after its progress box, and hand the height and colour
// maps to the terrain with SetUpTerrain (terrain/SetUp.h). The noise module must be bound. False
// when a box said stop: no later stage has run and the terrain is untouched.
// The work buffers are gone when this returns; the terrain keeps its own copies.
bool SynthesiseTerrain(CTerrain& terrain, const ProgressBox& showProgress,
                       int threads = SynthesisThreads());

// Put the camera over the centre of the grid at eye height, looking along +z,
// with a viewport of width x height; sets heading to 90. Does not apply it.
void PlaceStartCamera(CGLView& view, double& heading, const CTerrain& terrain, int width,
                      int height);
