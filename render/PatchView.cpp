// CPatchView: patch lists, the eye-relative matrices, culling and fog.
#include "render/PatchView.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Constants.h"
#include "terrain/Terrain.h"

namespace {

constexpr double kNearPlane = 1.0;

Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 m{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
            m[c * 4 + r] = s;
        }
    }
    return m;
}

// gluPerspective's matrix.
Matrix4 Perspective(double fovY, double aspect, double zNear, double zFar) {
    const double f = 1.0 / std::tan(fovY * M_PI / 360.0);
    Matrix4 m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zFar + zNear) / (zNear - zFar);
    m[11] = -1.0;
    m[14] = 2.0 * zFar * zNear / (zNear - zFar);
    return m;
}

// gluLookAt's rotation for an eye at the origin looking along (dx, dy, dz), +y up.
Matrix4 Rotation(double dx, double dy, double dz) {
    const double fl = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double f[3] = {dx / fl, dy / fl, dz / fl};
    // s = f x up, up = (0, 1, 0); u = s x f.
    double s[3] = {-f[2], 0.0, f[0]};
    const double sl = std::sqrt(s[0] * s[0] + s[2] * s[2]);
    for (double& v : s) v /= sl;
    const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2],
                         s[0] * f[1] - s[1] * f[0]};
    Matrix4 m{};
    for (int i = 0; i < 3; ++i) {
        m[i * 4 + 0] = s[i];
        m[i * 4 + 1] = u[i];
        m[i * 4 + 2] = -f[i];
    }
    m[15] = 1.0;
    return m;
}

// World extent of a patch's side.
double PatchSide(const Patch& patch) { return static_cast<double>(patch.samples - 1) * kCellSize; }

}  // namespace

int LevelFor(double distance) {
    int level = 0;
    while (level < kLevels - 1 && distance > kLevelReach[level]) ++level;
    return level;
}

namespace {

// The four edges in the order the skirts walk them: from (j0, i0) by (dj, di),
// so that each skirt's front face looks outward.
struct Edge {
    int j0, i0, dj, di;
};
std::array<Edge, 4> EdgesOf(int last) {
    return {Edge{0, last, 1, 0}, Edge{last, last, 0, -1}, Edge{last, 0, -1, 0}, Edge{0, 0, 0, 1}};
}

// The step of a level for a patch whose side is `last` cells: a step that does
// not divide the side would leave a partial cell, so such a patch is drawn at
// the finest level whose step does.
int StepOf(int last, int level) {
    int step = 1 << level;
    while (step > 1 && last % step != 0) step /= 2;
    return step;
}

// World height of a skirt's foot below an edge.
double SkirtBottom(const Patch& patch, const Edge& e) {
    std::uint8_t lowest = 255;
    for (int k = 0; k < patch.samples; ++k) {
        lowest = std::min(lowest, patch.HeightByte(e.j0 + k * e.dj, e.i0 + k * e.di));
    }
    return MeshHeight(lowest, kWorldHeightScale, 0.0) - kSkirtDepth;
}

}  // namespace

PatchArrays ArraysOf(const Patch& patch) {
    const int n = patch.samples;
    PatchArrays a;
    a.positions.reserve(static_cast<std::size_t>(3) * (n * n + 4 * n));
    a.colours.reserve(a.positions.capacity());
    const auto add = [&](int j, int i, double y) {
        float r, g, b;
        ColourToRgb(r, g, b, patch.ColourAt(j, i));
        a.colours.insert(a.colours.end(), {r, g, b});
        a.positions.insert(a.positions.end(),
                           {static_cast<float>(j * kCellSize), static_cast<float>(y),
                            static_cast<float>(i * kCellSize)});
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            add(j, i, MeshHeight(patch.HeightByte(j, i), kWorldHeightScale, 0.0));
    }
    for (const Edge& e : EdgesOf(n - 1)) {
        const double bottom = SkirtBottom(patch, e);
        for (int k = 0; k < n; ++k) add(e.j0 + k * e.dj, e.i0 + k * e.di, bottom);
    }
    return a;
}

std::vector<unsigned> IndicesOf(int samples, int level) {
    const int n = samples, last = n - 1, step = StepOf(last, level);
    const auto at = [n](int j, int i) { return static_cast<unsigned>(i * n + j); };
    std::vector<unsigned> indices;
    // A strip's two triangles a cell as GL forms them from (a, c, b, d):
    // (a, c, b) and (b, c, d).
    for (int i = 0; i < last; i += step) {
        for (int j = 0; j < last; j += step) {
            const unsigned a = at(j, i), b = at(j + step, i), c = at(j, i + step),
                           d = at(j + step, i + step);
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    }
    const std::array<Edge, 4> edges = EdgesOf(last);
    for (int e = 0; e < 4; ++e) {
        const auto top = [&](int k) {
            return at(edges[e].j0 + k * edges[e].dj, edges[e].i0 + k * edges[e].di);
        };
        const auto foot = [&](int k) { return static_cast<unsigned>(n * n + e * n + k); };
        for (int k = 0; k < last; k += step) {
            indices.insert(indices.end(), {top(k), foot(k), top(k + step), top(k + step), foot(k),
                                           foot(k + step)});
        }
    }
    return indices;
}

void BuildPatchMesh(const Patch& patch, int level) {
    const int last = patch.samples - 1;
    const int step = StepOf(last, level);
    const auto vertex = [&patch](int j, int i, double y) {
        float r, g, b;
        ColourToRgb(r, g, b, patch.ColourAt(j, i));
        glColor3f(r, g, b);
        glVertex3f(static_cast<float>(j * kCellSize), static_cast<float>(y),
                   static_cast<float>(i * kCellSize));
    };
    const auto ground = [&patch](int j, int i) {
        return MeshHeight(patch.HeightByte(j, i), kWorldHeightScale, 0.0);
    };
    // Along a row of cells the strip runs (j, i), (j, i + s), (j + s, i), ...: its
    // triangles share the diagonal from (j + s, i) to (j, i + s), as the
    // bounded mesh's two triangles a cell do.
    for (int i = 0; i < last; i += step) {
        glBegin(GL_TRIANGLE_STRIP);
        for (int j = 0; j <= last; j += step) {
            vertex(j, i, ground(j, i));
            vertex(j, i + step, ground(j, i + step));
        }
        glEnd();
    }
    // A skirt down each edge, from its samples to below the lowest of them:
    // the gap between this edge and a neighbour's edge of another level lies
    // between the two, which share every sample of the coarser one.
    for (const Edge& e : EdgesOf(last)) {
        const double bottom = SkirtBottom(patch, e);
        glBegin(GL_TRIANGLE_STRIP);
        for (int k = 0; k <= last; k += step) {
            const int j = e.j0 + k * e.dj, i = e.i0 + k * e.di;
            vertex(j, i, ground(j, i));
            vertex(j, i, bottom);
        }
        glEnd();
    }
}

CPatchView::CPatchView(CPatchSet& set, PatchDrawing drawing) : m_set(set), m_drawing(drawing) {}

bool CPatchView::Has(const PatchLists& lists, int level) const {
    return m_drawing == PatchDrawing::kVertexArrays ? lists.arrays != nullptr
                                                    : lists.list[level] != 0;
}

void CPatchView::Prepare(PatchLists& lists, int level) {
    if (m_drawing == PatchDrawing::kVertexArrays) {
        lists.arrays = std::make_unique<PatchArrays>(ArraysOf(*lists.patch));
        return;
    }
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    BuildPatchMesh(*lists.patch, level);
    glEndList();
    lists.list[level] = list;
}

const std::vector<unsigned>& CPatchView::Indices(int samples, int level) {
    std::vector<unsigned>& indices = m_indices[{samples, level}];
    if (indices.empty()) indices = IndicesOf(samples, level);
    return indices;
}

void CPatchView::InitScene() {
    glEnable(GL_COLOR_MATERIAL);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);

    GLfloat background[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, background);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogfv(GL_FOG_COLOR, background);
    glEnable(GL_FOG);
}

void CPatchView::ApplyCamera(const Camera& camera, int width, int height, double fovY) {
    if (height <= 0) return;
    m_camera = camera;
    m_bApplied = true;
    m_bMoved = true;
    const double aspect = static_cast<double>(width) / static_cast<double>(height);

    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fovY, aspect, kNearPlane, camera.farPlane);
    glMatrixMode(GL_MODELVIEW);
    glFogf(GL_FOG_START, static_cast<GLfloat>(kFogStart * camera.farPlane));
    glFogf(GL_FOG_END, static_cast<GLfloat>(kFogEnd * camera.farPlane));

    m_rotation = Rotation(camera.targetX - camera.eyeX, camera.targetY - camera.eyeY,
                          camera.targetZ - camera.eyeZ);
    const Matrix4 clip =
        Multiply(Perspective(fovY, aspect, kNearPlane, camera.farPlane), m_rotation);
    const auto row = [&clip](int k, int j) { return clip[j * 4 + k]; };
    for (int j = 0; j < 4; ++j) {
        m_planes[0][j] = row(3, j) + row(0, j);  // left
        m_planes[1][j] = row(3, j) - row(0, j);  // right
        m_planes[2][j] = row(3, j) + row(1, j);  // bottom
        m_planes[3][j] = row(3, j) - row(1, j);  // top
    }
    // Beyond the fog's end everything is the background: nothing to draw.
    m_planes[4] = {m_rotation[2], m_rotation[6], m_rotation[10], kFogEnd * camera.farPlane};
}

std::array<double, 3> CPatchView::Offset(const Patch& patch) const {
    return {WorldOfSample(patch.x0) - m_camera.eyeX, -m_camera.eyeY,
            WorldOfSample(patch.y0) - m_camera.eyeZ};
}

Matrix4 CPatchView::ModelViewOf(const Patch& patch) const {
    const std::array<double, 3> o = Offset(patch);
    Matrix4 m = m_rotation;
    for (int r = 0; r < 3; ++r) m[12 + r] = m[r] * o[0] + m[4 + r] * o[1] + m[8 + r] * o[2];
    return m;
}

bool CPatchView::InView(const Patch& patch) const {
    const std::array<double, 3> o = Offset(patch);
    const double side = PatchSide(patch);
    // The skirts reach below the lowest sample.
    const double low[3] = {
        o[0], o[1] + MeshHeight(patch.lowest, kWorldHeightScale, 0.0) - kSkirtDepth, o[2]};
    const double high[3] = {o[0] + side, o[1] + MeshHeight(patch.highest, kWorldHeightScale, 0.0),
                            o[2] + side};
    return BoxInView(low, high);
}

bool CPatchView::MayShow(PatchKey key) const {
    if (!m_bApplied) return true;
    const PatchGrid& grid = m_set.Grid();
    const double x = WorldOfSample(grid.Origin(key.px)) - m_camera.eyeX;
    const double z = WorldOfSample(grid.Origin(key.py)) - m_camera.eyeZ;
    const double side = grid.Cells() * kCellSize;
    const double low[3] = {x, MeshHeight(0, kWorldHeightScale, 0.0) - kSkirtDepth - m_camera.eyeY,
                           z};
    const double high[3] = {x + side, MeshHeight(255, kWorldHeightScale, 0.0) - m_camera.eyeY,
                            z + side};
    return BoxInView(low, high);
}

bool CPatchView::BoxInView(const double low[3], const double high[3]) const {
    for (const auto& plane : m_planes) {
        // The box's corner farthest along the plane's normal.
        double reach = plane[3];
        for (int k = 0; k < 3; ++k) reach += plane[k] * (plane[k] >= 0.0 ? high[k] : low[k]);
        if (reach < 0.0) return false;
    }
    return true;
}

double CPatchView::DistanceTo(const Patch& patch) const {
    const std::array<double, 3> o = Offset(patch);
    const double side = PatchSide(patch);
    const double dx = std::max({o[0], 0.0, -(o[0] + side)});
    const double dz = std::max({o[2], 0.0, -(o[2] + side)});
    return std::hypot(dx, dz);
}

bool CPatchView::Update(int budget) {
    const std::uint64_t generation = m_set.Generation();
    if (generation == m_nGeneration && !m_bMoved && m_nWaiting == 0) return false;
    m_bMoved = false;
    bool changed = false;

    if (generation != m_nGeneration) {
        m_nGeneration = generation;
        std::map<PatchKey, std::shared_ptr<const Patch>> current;
        for (auto& patch : m_set.Made()) current.emplace(patch->key, std::move(patch));
        for (auto it = m_lists.begin(); it != m_lists.end();) {
            if (current.count(it->first) == 0) {
                for (const unsigned list : it->second.list) {
                    if (list != 0) glDeleteLists(list, 1);
                }
                changed = changed ||
                          std::find(m_drawn.begin(), m_drawn.end(), it->first) != m_drawn.end();
                it = m_lists.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [key, patch] : current) {
            if (m_lists.count(key) == 0) m_lists[key].patch = std::move(patch);
        }
    }

    // The lists each patch wants at its level; in view before out of view,
    // then nearest first. Finer lists a patch has gone too far for go.
    struct Want {
        bool hidden;
        double distance;
        PatchLists* lists;
        int level;
    };
    std::vector<Want> wanted;
    for (auto& [key, lists] : m_lists) {
        const double distance = m_bApplied ? DistanceTo(*lists.patch) : 0.0;
        const int level = LevelFor(distance);
        for (int finer = 0; finer < level; ++finer) {
            if (lists.list[finer] != 0 && distance > kLevelReach[finer] + kLevelKeep) {
                glDeleteLists(lists.list[finer], 1);
                lists.list[finer] = 0;
            }
        }
        if (!Has(lists, level)) {
            wanted.push_back({m_bApplied && !InView(*lists.patch), distance, &lists, level});
        }
    }
    std::sort(wanted.begin(), wanted.end(), [](const Want& a, const Want& b) {
        return a.hidden != b.hidden ? b.hidden : a.distance < b.distance;
    });
    // A patch's arrays are a copy of its samples, made in microseconds, so
    // all are made at once; a display list costs a compile, and the budget
    // holds how many a frame waits for.
    int compiled = 0;
    for (const Want& want : wanted) {
        if (m_drawing == PatchDrawing::kDisplayLists && compiled == budget) break;
        Prepare(*want.lists, want.level);
        ++compiled;
        changed = changed || !want.hidden;
    }
    m_nWaiting = static_cast<int>(wanted.size()) - compiled;
    return changed;
}

int CPatchView::Compiled() const {
    int compiled = 0;
    for (const auto& entry : m_lists) {
        bool any = entry.second.arrays != nullptr;
        for (const unsigned list : entry.second.list) any = any || list != 0;
        compiled += any;
    }
    return compiled;
}

int CPatchView::Lists() const {
    int lists = 0;
    for (const auto& entry : m_lists) {
        lists += entry.second.arrays != nullptr;
        for (const unsigned list : entry.second.list) lists += list != 0;
    }
    return lists;
}

int CPatchView::Draw() {
    m_drawn.clear();
    m_drawnLevels.clear();
    if (!m_bApplied) return 0;
    struct Shown {
        double distance;
        const PatchLists* lists;
        int level;
    };
    std::vector<Shown> shown;
    for (const auto& [key, lists] : m_lists) {
        if (!InView(*lists.patch)) continue;
        const double distance = DistanceTo(*lists.patch);
        // The patch's own level, else the nearest one compiled, finer first.
        const int want = LevelFor(distance);
        for (int away = 0; away < kLevels; ++away) {
            if (want - away >= 0 && Has(lists, want - away)) {
                shown.push_back({distance, &lists, want - away});
                break;
            }
            if (want + away < kLevels && Has(lists, want + away)) {
                shown.push_back({distance, &lists, want + away});
                break;
            }
        }
    }
    // Nearest first: the depth test then throws the farther land's
    // fragments away before they are shaded.
    std::sort(shown.begin(), shown.end(),
              [](const Shown& a, const Shown& b) { return a.distance < b.distance; });
    const bool arrays = m_drawing == PatchDrawing::kVertexArrays;
    if (arrays) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
    }
    // The ground faces up and the skirts outward, counter-clockwise. The eye
    // stands 125 units over the ground one step back, more than the land
    // rises in a step, so it is always above the land, and a triangle turned
    // away from it lies behind land that faces it: culled, it costs the
    // rasterizer nothing (a third of a frame in the mountains) and the
    // picture stays the same.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    for (const Shown& s : shown) {
        const Matrix4 modelView = ModelViewOf(*s.lists->patch);
        glLoadMatrixd(modelView.data());
        if (arrays) {
            const std::vector<unsigned>& indices = Indices(s.lists->patch->samples, s.level);
            glVertexPointer(3, GL_FLOAT, 0, s.lists->arrays->positions.data());
            glColorPointer(3, GL_FLOAT, 0, s.lists->arrays->colours.data());
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT,
                           indices.data());
        } else {
            glCallList(s.lists->list[s.level]);
        }
        m_drawn.push_back(s.lists->patch->key);
        m_drawnLevels.push_back(s.level);
    }
    glDisable(GL_CULL_FACE);
    if (arrays) {
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    return static_cast<int>(shown.size());
}

void CPatchView::ReleaseLists() {
    for (const auto& entry : m_lists) {
        for (const unsigned list : entry.second.list) {
            if (list != 0) glDeleteLists(list, 1);
        }
    }
    m_lists.clear();
    m_nGeneration = ~std::uint64_t{0};
}
