// Walking over the terrain: W and S step along the direction of view, A and D turn it.
#pragma once

#include <SDL_scancode.h>

#include <functional>

#include "render/Camera.h"

class CGLView;
class CTerrain;

// Change of heading per press of A or D, in degrees.
constexpr double kTurnStep = 2.0;
// Factor on the x and z parts of the direction of view per press of W or S.
constexpr double kStep = 5.0;
// Degrees to radians: 3.1415926 / 180 in double precision, deliberately not pi / 180.
constexpr double kDegToRad = 0.017453292222222222;

// The keys the walk knows; every other key is kOther.
enum class Key { kOther, kA, kD, kS, kW };

// The key at a place on the keyboard: the letters by their place, not by what
// Shift, Caps Lock or the layout make of them.
Key KeyAt(SDL_Scancode scancode);

struct Direction {
    double x, y, z;
};

// Unit vector from the camera's eye to its target.
Direction LookDirection(const Camera& camera);

// Height of the eye over the ground at grid coordinates (u, v): the
// single-precision ground height plus kEyeHeight, added in double precision.
double EyeHeightOver(const CTerrain& terrain, float u, float v);

// Apply one key press to the camera and the heading (degrees from +x toward +z).
// Returns true for A, D, S and W, after which the camera has to be applied again;
// any other key changes nothing and returns false.
bool WalkKey(Key key, Camera& camera, double& heading, const CTerrain& terrain);

// The eye's height at grid coordinates (u, v), the ground's plus kEyeHeight.
using EyeHeightAt = std::function<double(float u, float v)>;

// WalkKey over any ground: the same steps and turns, the eye's height from
// `eyeHeight` at the grid coordinates the eye stepped from.
bool WalkKey(Key key, Camera& camera, double& heading, const EyeHeightAt& eyeHeight);

// Whether the view's camera may be applied: the projection divides by the
// viewport height, which stays 0 after a failed start-up.
bool CanApplyCamera(const CGLView& view);
