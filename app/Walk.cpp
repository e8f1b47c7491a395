// Walk: the camera steps and turns of the walking keys, the eye kept over the ground.
#include "app/Walk.h"

#include <cmath>

#include "core/Constants.h"
#include "render/GLView.h"
#include "terrain/Terrain.h"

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

bool WalkKey(unsigned key, Camera& camera, double& heading, const CTerrain& terrain) {
    // Grid coordinates of the eye before it moves: a step takes the ground from
    // where it starts, so the eye's height trails the terrain by one step.
    const int half = (kCellSize * kGridSamples) / 2;
    const auto u = static_cast<float>((half + camera.eyeX) / kCellSize);
    const auto v = static_cast<float>((half + camera.eyeZ) / kCellSize);

    switch (key) {
        case kVkA: heading = heading - kTurnStep; break;
        case kVkD: heading = heading + kTurnStep; break;
        case kVkW: {
            const Direction d = LookDirection(camera);
            camera.eyeX = camera.eyeX + kStep * d.x;
            camera.eyeZ = camera.eyeZ + kStep * d.z;
            camera.eyeY = camera.targetY = EyeHeightOver(terrain, u, v);
            break;
        }
        case kVkS: {
            const Direction d = LookDirection(camera);
            camera.eyeX = camera.eyeX - kStep * d.x;
            camera.eyeZ = camera.eyeZ - kStep * d.z;
            camera.eyeY = camera.targetY = EyeHeightOver(terrain, u, v);
            break;
        }
        default: return false;
    }

    const double a = heading * kDegToRad;
    camera.targetX = camera.eyeX + kLookDistance * std::cos(a);
    camera.targetZ = camera.eyeZ + kLookDistance * std::sin(a);
    return true;
}

bool CanApplyCamera(const CGLView& view) { return view.m_nHeight > 0; }
