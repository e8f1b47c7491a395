// Walk: the camera steps and turns of the walking keys, the eye kept over the ground.
#include "app/Walk.h"

#include <cmath>

#include "core/Constants.h"
#include "render/GLView.h"
#include "terrain/Terrain.h"

// Turns walking keys into a new eye and target for the camera. A scancode becomes a Key, and
// WalkKey then changes the heading or shifts the eye along the present view, and finally rebuilds
// the target from both. The terrain overload only supplies the ground lookup. Eye and target must
// not coincide, since the view vector is divided by its length.
Direction LookDirection(const Camera& camera) {
    const double dx = camera.targetX - camera.eyeX;
    const double dy = camera.targetY - camera.eyeY;
    const double dz = camera.targetZ - camera.eyeZ;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    return {dx / length, dy / length, dz / length};
}

double EyeHeightOver(const CTerrain& terrain, float u, float v) {
    return static_cast<double>(terrain.HeightAt(u, v)) + static_cast<double>(kEyeHeight);
}

Key KeyAt(SDL_Scancode scancode) {
    switch (scancode) {
        case SDL_SCANCODE_A: return Key::kA;
        case SDL_SCANCODE_D: return Key::kD;
        case SDL_SCANCODE_S: return Key::kS;
        case SDL_SCANCODE_W: return Key::kW;
        default: return Key::kOther;
    }
}

bool WalkKey(Key key, Camera& camera, double& heading, const CTerrain& terrain) {
    return WalkKey(key, camera, heading,
                   [&terrain](float u, float v) { return EyeHeightOver(terrain, u, v); });
}

bool WalkKey(Key key, Camera& camera, double& heading, const EyeHeightAt& eyeHeight) {
    // Grid coordinates of the eye before it moves: a step takes the ground from
    // where it starts, so the eye's height trails the terrain by one step.
    const int half = (kCellSize * kGridSamples) / 2;
    // Adding half the grid's extent moves the world origin to the grid's middle: an eye at x = 0
    // gets u = half / kCellSize.
    const auto u = static_cast<float>((half + camera.eyeX) / kCellSize);
    const auto v = static_cast<float>((half + camera.eyeZ) / kCellSize);

    switch (key) {
        case Key::kA: heading = heading - kTurnStep; break;
        case Key::kD: heading = heading + kTurnStep; break;
        case Key::kW: {
            // The step follows the camera's target, not `heading`, so the two must agree before
            // the first step.
            const Direction d = LookDirection(camera);
            camera.eyeX = camera.eyeX + kStep * d.x;
            camera.eyeZ = camera.eyeZ + kStep * d.z;
            // Equal heights keep the view level, so d.y is 0 and the next step covers the full
            // kStep.
            camera.eyeY = camera.targetY = eyeHeight(u, v);
            break;
        }
        case Key::kS: {
            const Direction d = LookDirection(camera);
            camera.eyeX = camera.eyeX - kStep * d.x;
            camera.eyeZ = camera.eyeZ - kStep * d.z;
            camera.eyeY = camera.targetY = eyeHeight(u, v);
            break;
        }
        case Key::kOther: return false;
    }

    // Runs after the eye has moved, so the target stays kLookDistance ahead. At heading 90 it lies
    // toward +z; D makes that 92.
    const double a = heading * kDegToRad;
    camera.targetX = camera.eyeX + kLookDistance * std::cos(a);
    camera.targetZ = camera.eyeZ + kLookDistance * std::sin(a);
    return true;
}

bool CanApplyCamera(const CGLView& view) { return view.m_nHeight > 0; }
