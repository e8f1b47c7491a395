// The endless walk: the world's patches made around the eye, the view that
// draws them, the walk's ground taken from them, and the line that says where
// the walk ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/Walk.h"
#include "render/PatchView.h"
#include "terrain/PatchSet.h"
#include "world/World.h"

// Side of the export the exit line offers, and its centre sample's offset.
constexpr int kExitExportSize = 1025;

// The line printed on leaving an endless walk with the eye at world (x, z):
// the command that starts at that place again (whole world units, rounded),
// and the command that exports the kExitExportSize square of samples whose
// centre sample is the one nearest that place; near the end of the 32-bit
// sample range, the square inside it nearest to that.
std::string EndlessExitLine(std::uint32_t seed, double x, double z);

class CEndlessWalk {
public:
    // Patches of `world` made on all cores but one, each on one thread;
    // `made` is told on a making thread each time a patch is done.
    CEndlessWalk(const World& world, std::function<void()> made);

    CPatchView& View() { return m_view; }

    // Put the eye at world (x, z), keeping the direction of view, and over
    // the ground there as the walk's grid coordinates find it; returns once
    // the patch under it is made.
    void PlaceEye(Camera& camera, std::int64_t x, std::int64_t z);
    // Once the camera is applied: wait for the land in view and ready it
    // for the view; the rest of the land around the eye is made after.
    void ReadyAll(const Camera& camera);
    // One walking key, as WalkKey over the patches' ground, the eye held to
    // the world's land; the set told where the eye went.
    bool Step(Key key, Camera& camera, double& heading);
    // The eye stands on the edge of the world's land: a step farther out is held.
    bool AtWorldsEnd() const { return m_bAtEnd; }
    // Patches the ground needed before a making thread had made them.
    int MadeAtOnce() const { return m_set.MadeAtOnce(); }

    // The ground at the sample nearest world (x, z): the centre sample of
    // the export the exit line offers.
    float GroundOfNearestSample(double x, double z);

private:
    double EyeHeight(double u, double v);

    // Whether (x, z) lies on the land's edge.
    bool OnEdge(double x, double z) const;

    World m_world;
    CPatchSet m_set;
    CPatchView m_view;
    bool m_bAtEnd = false;
};
