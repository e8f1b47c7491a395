// CEndlessWalk: the patch set and view of the endless walk, and its exit line.
#include "app/Endless.h"

#include <algorithm>
#include <cmath>

#include "core/Constants.h"
#include "synth/RowBands.h"
#include "world/WorldPatches.h"

namespace {

PatchSetOptions MakingOptions(std::function<void()> made) {
    PatchSetOptions options;
    // One core stays with the walk and the frames.
    options.threads = std::max(1, SynthesisThreads() - 1);
    options.made = std::move(made);
    return options;
}

// The walk's grid coordinate of a world coordinate, as WalkKey computes it.
float GridOf(double world) {
    const int half = (kCellSize * kGridSamples) / 2;
    return static_cast<float>((half + world) / kCellSize);
}

}  // namespace

std::string EndlessExitLine(std::uint32_t seed, double x, double z) {
    const long long atX = std::llround(x), atZ = std::llround(z);
    const long long half = kExitExportSize / 2;
    // Around the place the first command starts at, so that both say the same.
    const long long originX = std::llround(SampleOfWorld(static_cast<double>(atX))) - half;
    const long long originY = std::llround(SampleOfWorld(static_cast<double>(atZ))) - half;
    const std::string s = std::to_string(seed);
    return "place " + std::to_string(atX) + "," + std::to_string(atZ) +
           ": orvenna --endless --seed " + s + " --at " + std::to_string(atX) + "," +
           std::to_string(atZ) + " starts here again, orvenna --export DIR --seed " + s +
           " --size " + std::to_string(kExitExportSize) + " --origin " + std::to_string(originX) +
           "," + std::to_string(originY) + " exports the land around it";
}

CEndlessWalk::CEndlessWalk(const World& world, std::function<void()> made)
    : m_world(world), m_set(WorldPatches(m_world), MakingOptions(std::move(made))), m_view(m_set) {}

double CEndlessWalk::EyeHeight(float u, float v) {
    return static_cast<double>(m_set.HeightAt(u, v)) + static_cast<double>(kEyeHeight);
}

void CEndlessWalk::PlaceEye(Camera& camera, std::int32_t x, std::int32_t z) {
    const double dx = camera.targetX - camera.eyeX, dz = camera.targetZ - camera.eyeZ;
    camera.eyeX = m_set.Grid().KeepOnLand(x);
    camera.eyeZ = m_set.Grid().KeepOnLand(z);
    camera.targetX = camera.eyeX + dx;
    camera.targetZ = camera.eyeZ + dz;
    m_set.SetEye(camera.eyeX, camera.eyeZ);
    m_set.WaitForRest();
    camera.eyeY = camera.targetY = EyeHeight(GridOf(camera.eyeX), GridOf(camera.eyeZ));
}

void CEndlessWalk::ReadyAll() {
    while (m_view.Update(1 << 20) || m_view.Waiting() > 0) {
    }
}

float CEndlessWalk::GroundOfNearestSample(double x, double z) {
    return m_set.HeightAt(std::round(SampleOfWorld(x)), std::round(SampleOfWorld(z)));
}

bool CEndlessWalk::Step(Key key, Camera& camera, double& heading) {
    if (!WalkKey(key, camera, heading, [this](float u, float v) { return EyeHeight(u, v); })) {
        return false;
    }
    // At the world's end the eye stays on its last land; the target moves with it.
    const double x = m_set.Grid().KeepOnLand(camera.eyeX);
    const double z = m_set.Grid().KeepOnLand(camera.eyeZ);
    camera.targetX += x - camera.eyeX;
    camera.targetZ += z - camera.eyeZ;
    camera.eyeX = x;
    camera.eyeZ = z;
    m_set.SetEye(x, z);
    return true;
}
