// CPatchView: the made patches of an endless world, made ready for GL 1.1
// (vertex arrays, or display lists), drawn where they are in view, fading
// into the background before the far plane.
//
// A patch is drawn at a level of detail by its distance: every sample near
// the eye, every second and every fourth sample farther out, where the
// cells have shrunk to a few pixels and the fog has begun. Each level hangs a
// skirt below the patch's four edges, down past their lowest sample, which
// closes the gaps where a patch of one level meets a neighbour of another;
// between neighbours of one level the edges are the same samples and meet
// exactly.
//
// Every patch is drawn relative to the eye: its vertices are positions
// measured from the patch's own top-left sample (small whole numbers), and
// its model-view matrix is the camera's rotation times the patch's origin
// minus the eye, worked out in double precision. The projection holds the
// perspective alone. So a vertex never carries a coordinate as large as the
// eye's distance from the world's start, and the picture of the same land
// seen from the same place relative to it is the same anywhere.
//
// All of it runs on the thread whose GL context is current.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "render/Camera.h"
#include "terrain/PatchSet.h"

// Where the fog starts and where the land has faded wholly into the
// background, as fractions of the far plane: the land ends before the far
// plane cuts it, so patches do not appear at a hard edge.
constexpr double kFogStart = 0.5;
constexpr double kFogEnd = 0.9;

// Levels of detail: level k draws every 2^k-th sample. A patch whose nearest
// point is within kLevelReach[k] world units of the eye is drawn at level k
// or finer.
constexpr int kLevels = 3;
constexpr double kLevelReach[kLevels - 1] = {1000.0, 1750.0};
// A finer level's display list is deleted once the patch is this much
// farther away than the level's reach, so that a walker at the boundary does
// not compile it again and again.
constexpr double kLevelKeep = 500.0;
// How far a skirt reaches below the lowest sample of its edge.
constexpr double kSkirtDepth = 10.0;

// The level a patch whose nearest point is `distance` from the eye is drawn at.
int LevelFor(double distance);

using Matrix4 = std::array<double, 16>;  // column-major, as GL takes it

// How the patches go to GL: each patch and level compiled into a display
// list, or each patch's vertices kept in client arrays (a vertex and a colour
// per sample and per skirt foot) and drawn by glDrawElements through index
// arrays that every patch of the size shares, one per level.
enum class PatchDrawing { kDisplayLists, kVertexArrays };

// The drawing the view takes unless told: the faster of the two measured.
constexpr PatchDrawing kPatchDrawing = PatchDrawing::kVertexArrays;

// One patch's vertex arrays: positions and colours, three floats each, the
// samples row by row, then the skirts' feet edge after edge.
struct PatchArrays {
    std::vector<float> positions, colours;
};
PatchArrays ArraysOf(const Patch& patch);
// The triangles of a patch of `samples` a side at a level, over ArraysOf's
// vertices: the same triangles, corners and skirts as BuildPatchMesh's.
std::vector<unsigned> IndicesOf(int samples, int level);

class CPatchView {
public:
    explicit CPatchView(CPatchSet& set, PatchDrawing drawing = kPatchDrawing);
    // Display lists are left to the context, which deletes them with itself.
    ~CPatchView() = default;
    CPatchView(const CPatchView&) = delete;
    CPatchView& operator=(const CPatchView&) = delete;

    // One-time GL state: colour material, smooth shading and depth testing as
    // for the bounded terrain, and linear fog to the current clear colour.
    void InitScene();

    // Viewport and perspective (fovY degrees, near plane 1, the camera's far
    // plane) and the fog's distances from the far plane; the eye and the
    // direction of view are kept for the frames to come. A height of 0
    // leaves everything as it was.
    void ApplyCamera(const Camera& camera, int width, int height, double fovY);

    // Between frames: drop what the view holds of the patches the set has
    // released (and the display lists of levels a patch has gone too far
    // for), and make ready what the made patches want, those in view first,
    // nearest first: every patch's arrays, or up to `budget` display lists.
    // True when what a frame draws has changed: a patch in view made ready,
    // or one the last frame drew let go.
    bool Update(int budget);
    // Patches or levels wanted and not ready yet (as of the last Update).
    int Waiting() const { return m_nWaiting; }
    // Patches that can be drawn, and their arrays and lists in all.
    int Compiled() const;
    int Lists() const;

    // Draw the compiled patches whose boxes meet the view, nearest first,
    // each through its own model-view matrix, at its level or, until that
    // list is compiled, the nearest level it has. Returns how many it drew.
    int Draw();
    // The patches the last Draw drew, and the level each was drawn at.
    const std::vector<PatchKey>& Drawn() const { return m_drawn; }
    const std::vector<int>& DrawnLevels() const { return m_drawnLevels; }

    // Whether a patch could be in view, whatever its heights turn out to be
    // (as of the last ApplyCamera; before it, every patch could).
    bool MayShow(PatchKey key) const;

    // The model-view matrix a patch is drawn through: the camera's rotation
    // times the translation from the eye to the patch's top-left sample.
    Matrix4 ModelViewOf(const Patch& patch) const;

    // Drop every patch's arrays and lists (the context must be current).
    void ReleaseLists();

private:
    struct PatchLists {
        std::shared_ptr<const Patch> patch;
        unsigned list[kLevels] = {};  // 0: not compiled
        std::unique_ptr<PatchArrays> arrays;
    };
    // Whether a patch can be drawn at a level, and making it so.
    bool Has(const PatchLists& lists, int level) const;
    void Prepare(PatchLists& lists, int level);
    // The level indices of patches of `samples` a side.
    const std::vector<unsigned>& Indices(int samples, int level);
    // Whether the patch's box meets the view, cut off where the fog ends.
    bool InView(const Patch& patch) const;
    // Whether a box, relative to the eye, meets it.
    bool BoxInView(const double low[3], const double high[3]) const;
    // The patch's top-left sample relative to the eye, in world units.
    std::array<double, 3> Offset(const Patch& patch) const;
    double DistanceTo(const Patch& patch) const;

    CPatchSet& m_set;
    const PatchDrawing m_drawing;
    std::map<std::pair<int, int>, std::vector<unsigned>> m_indices;  // by samples, level
    std::map<PatchKey, PatchLists> m_lists;
    std::uint64_t m_nGeneration = ~std::uint64_t{0};
    bool m_bMoved = true;  // the camera changed since the last Update
    int m_nWaiting = 0;
    std::vector<PatchKey> m_drawn;
    std::vector<int> m_drawnLevels;

    Camera m_camera;
    Matrix4 m_rotation{};  // the camera's rotation, the eye at the origin
    // The view's side planes and the fog's end, as a x + b y + c z + d >= 0
    // inside, over positions relative to the eye.
    std::array<std::array<double, 4>, 5> m_planes{};
    bool m_bApplied = false;
};

// Emit one patch's mesh at a level of detail: a triangle strip per row of
// cells, each vertex after its own colour, positions from the patch's
// top-left sample, then the skirts. At level 0 the triangles and their
// shared diagonals are those of the bounded terrain's mesh.
void BuildPatchMesh(const Patch& patch, int level = 0);
