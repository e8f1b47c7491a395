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

// The walk's grid coordinates are single precision, as WalkKey computes
// them: within 2^17 samples of the world's start they are exact to a 64th of
// a cell, and the walk's ground there is the bounded walk's to the bit.
// Farther out a float would put the ground a whole cell away and more (at
// the world's end, 128 samples), so there the place is taken in double.
constexpr double kSingleIsExact = 131072.0;

double GridOf(double world, float single) {
    const double u = SampleOfWorld(world);
    return std::fabs(u) < kSingleIsExact ? static_cast<double>(single) : u;
}

double GridOf(double world) { return GridOf(world, static_cast<float>(SampleOfWorld(world))); }

}  // namespace

std::string EndlessExitLine(std::uint32_t seed, double x, double z) {
    const long long atX = std::llround(x), atZ = std::llround(z);
    // Around the place the first command starts at, so that both say the same;
    // an export must stay inside the 32-bit samples.
    const auto originOf = [](long long at) {
        return std::clamp(
            std::llround(SampleOfWorld(static_cast<double>(at))) - kExitExportSize / 2,
            static_cast<long long>(INT32_MIN),
            static_cast<long long>(INT32_MAX) - (kExitExportSize - 1));
    };
    const long long originX = originOf(atX), originY = originOf(atZ);
    const std::string s = std::to_string(seed);
    return "place " + std::to_string(atX) + "," + std::to_string(atZ) +
           ": orvenna --endless --seed " + s + " --at " + std::to_string(atX) + "," +
           std::to_string(atZ) + " starts here again, orvenna --export DIR --seed " + s +
           " --size " + std::to_string(kExitExportSize) + " --origin " + std::to_string(originX) +
           "," + std::to_string(originY) + " exports the land around it";
}

CEndlessWalk::CEndlessWalk(const World& world, std::function<void()> made)
    : m_world(world), m_set(WorldPatches(m_world), MakingOptions(std::move(made))), m_view(m_set) {}

double CEndlessWalk::EyeHeight(double u, double v) {
    return static_cast<double>(m_set.HeightAt(u, v)) + static_cast<double>(kEyeHeight);
}

bool CEndlessWalk::OnEdge(double x, double z) const {
    const double first = WorldOfSample(static_cast<double>(m_set.Grid().FirstSample()));
    const double last = WorldOfSample(static_cast<double>(m_set.Grid().LastSample()));
    return x <= first || x >= last || z <= first || z >= last;
}

void CEndlessWalk::PlaceEye(Camera& camera, std::int64_t x, std::int64_t z) {
    const double dx = camera.targetX - camera.eyeX, dz = camera.targetZ - camera.eyeZ;
    camera.eyeX = m_set.Grid().KeepOnLand(static_cast<double>(x));
    camera.eyeZ = m_set.Grid().KeepOnLand(static_cast<double>(z));
    m_bAtEnd = OnEdge(camera.eyeX, camera.eyeZ);
    camera.targetX = camera.eyeX + dx;
    camera.targetZ = camera.eyeZ + dz;
    const double u = GridOf(camera.eyeX), v = GridOf(camera.eyeZ);
    const PatchKey under{m_set.Grid().PlaceOf(u).index, m_set.Grid().PlaceOf(v).index};
    m_set.SetEye(camera.eyeX, camera.eyeZ, [under](PatchKey key) { return key == under; });
    m_set.WaitForFirst();
    camera.eyeY = camera.targetY = EyeHeight(u, v);
}

void CEndlessWalk::ReadyAll(const Camera& camera) {
    // The first frame waits only for the land it shows: on two cores making
    // every patch around the eye first would cost the start-up half again.
    m_set.SetEye(camera.eyeX, camera.eyeZ, [this](PatchKey key) { return m_view.MayShow(key); });
    m_set.WaitForFirst();
    while (m_view.Update(1 << 20) || m_view.Waiting() > 0) {
    }
}

float CEndlessWalk::GroundOfNearestSample(double x, double z) {
    return m_set.HeightAt(std::round(SampleOfWorld(x)), std::round(SampleOfWorld(z)));
}

bool CEndlessWalk::Step(Key key, Camera& camera, double& heading) {
    // The ground is taken where the step starts, as WalkKey takes it.
    const double x0 = camera.eyeX, z0 = camera.eyeZ;
    const auto ground = [this, x0, z0](float u, float v) {
        return EyeHeight(GridOf(x0, u), GridOf(z0, v));
    };
    if (!WalkKey(key, camera, heading, ground)) return false;
    // At the world's end the eye stays on its last land; the target moves with it.
    const double x = m_set.Grid().KeepOnLand(camera.eyeX);
    const double z = m_set.Grid().KeepOnLand(camera.eyeZ);
    camera.targetX += x - camera.eyeX;
    camera.targetZ += z - camera.eyeZ;
    camera.eyeX = x;
    camera.eyeZ = z;
    m_bAtEnd = OnEdge(x, z);
    // The land the view may show first (as of the last frame's camera).
    m_set.SetEye(x, z, [this](PatchKey key) { return m_view.MayShow(key); });
    return true;
}
