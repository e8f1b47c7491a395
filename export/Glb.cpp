// The terrain mesh as binary glTF 2.0: a JSON chunk describing one indexed
// triangle mesh, then a BIN chunk with its positions, normals, colours and
// indices, each streamed through a small buffer as it is computed.
#include "export/Glb.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/Constants.h"
#include "terrain/SetUp.h"
#include "terrain/Terrain.h"

#ifndef ORVENNA_VERSION
#error "ORVENNA_VERSION must be defined by the build"
#endif

// The BIN chunk is written from the host's own floats and integers.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "glTF's binary data is little-endian");

namespace {

constexpr std::uint32_t kMagic = 0x46546C67;      // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;   // "BIN\0"
// The header's length field is 32 bits wide.
constexpr std::uint64_t kMaxFileLength = 0xFFFFFFFFu;
// glTF's component type codes and buffer-view targets.
constexpr int kUnsignedShort = 5123;
constexpr int kUnsignedInt = 5125;
constexpr int kFloat = 5126;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
// Per vertex: a position, a normal and a colour, three floats each.
constexpr std::uint64_t kVertexBytes = 3 * 3 * sizeof(float);

std::uint64_t PadTo4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

// The world coordinate of each sample along one axis, where the mesh puts
// it, rounded to single precision as the mesh's vertices are: one vertex per
// sample holds the mesh's own values.
std::vector<float> SampleCoordinates(int count, double cellSize, double origin) {
    std::vector<float> out(static_cast<std::size_t>(count));
    for (std::int32_t k = 0; k < count - 1; ++k) {
        out[k] = static_cast<float>(MeshCorner(k, cellSize, origin));
    }
    out[count - 1] = static_cast<float>(MeshCorner(count - 2, cellSize, origin) + cellSize);
    return out;
}

// The window shows a colour byte as it is, which a screen shows as sRGB;
// glTF's vertex colours are linear.
float SrgbToLinear(std::uint32_t byte) {
    const double c = byte / 255.0;
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// A number as JSON, exactly: 17 significant digits give back the very double,
// and so the float it came from, which the validator compares min and max with.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Bytes on their way to the file, in blocks of kCapacity. After a failed
// write it drops everything and keeps the write's errno.
class Sink {
public:
    explicit Sink(int fd) : m_fd(fd), m_buffer(new unsigned char[kCapacity]) {}

    void Put(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        while (size > 0) {
            const std::size_t n = std::min(size, kCapacity - m_used);
            std::memcpy(m_buffer.get() + m_used, bytes, n);
            m_used += n;
            bytes += n;
            size -= n;
            if (m_used == kCapacity) Flush();
        }
    }

    template <typename T>
    void Put(T value) {
        Put(&value, sizeof value);
    }

    void Flush() {
        std::size_t done = 0;
        while (m_error == 0 && done < m_used) {
            const ssize_t n = write(m_fd, m_buffer.get() + done, m_used - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                m_error = n == 0 ? EIO : errno;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        m_used = 0;
    }

    bool Failed() const { return m_error != 0; }
    int Error() const { return m_error; }

private:
    static constexpr std::size_t kCapacity = 1 << 20;
    int m_fd;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_used = 0;
    int m_error = 0;
};

// Two triangles per cell, cells row by row, split along the diagonal the
// mesh's strips share, from (j + 1, i) to (j, i + 1); each wound
// counter-clockwise seen from +y, as glTF's front faces are.
template <typename Index>
void PutIndices(Sink& sink, int columns, int rows) {
    std::vector<Index> row(static_cast<std::size_t>(columns - 1) * 6);
    for (int i = 0; i < rows - 1 && !sink.Failed(); ++i) {
        Index* out = row.data();
        for (int j = 0; j < columns - 1; ++j) {
            const auto near = static_cast<Index>(static_cast<std::uint64_t>(i) * columns + j);
            const auto far = static_cast<Index>(near + columns);
            const Index triangles[6] = {near,
                                        far,
                                        static_cast<Index>(near + 1),
                                        static_cast<Index>(near + 1),
                                        far,
                                        static_cast<Index>(far + 1)};
            std::memcpy(out, triangles, sizeof triangles);
            out += 6;
        }
        sink.Put(row.data(), row.size() * sizeof(Index));
    }
}

// One row of cells' two triangles as the cross products of their edges (each
// triangle's normal times twice its area), from the heights of the cells'
// near row and far row. A cell's near triangle has the corner (j, i), its far
// triangle the corner (j + 1, i + 1); both have the cell's area as y.
struct CellNormals {
    double nearX, nearZ, farX, farZ, y;
};

void CellRowNormals(const float* nearHeights, const float* farHeights, const std::vector<float>& xs,
                    double depth, CellNormals* out) {
    for (std::size_t j = 0; j + 1 < xs.size(); ++j) {
        const double width = static_cast<double>(xs[j + 1]) - xs[j];
        const double h00 = nearHeights[j], h10 = nearHeights[j + 1];
        const double h01 = farHeights[j], h11 = farHeights[j + 1];
        out[j] = {-depth * (h10 - h00), -width * (h01 - h00), -depth * (h11 - h01),
                  -width * (h11 - h10), width * depth};
    }
}

// Each vertex's normal: the sum of the cross products of the triangles that
// share it, made unit. The sum weights each triangle by its area and takes in
// the two neighbours along the mesh's diagonal, which central differences
// would miss, so that the normal follows the mesh's own facets. Row i's
// normals need the rows of cells on either side of it, from rows i - 1 to
// i + 1: each row of cells is made once, from the two rows of heights it
// spans, and kept for the next row. Cells beyond the grid, an empty one at
// each end of a row and empty rows before the first and after the last, add
// nothing, so that a border vertex sums the triangles it has and no more.
void PutNormals(Sink& sink, const std::uint8_t* heightBytes, const float* heightOf,
                const std::vector<float>& xs, const std::vector<float>& zs) {
    const int columns = static_cast<int>(xs.size());
    const int rows = static_cast<int>(zs.size());
    std::vector<float> window[2];
    for (auto& heights : window) heights.resize(static_cast<std::size_t>(columns));
    const auto loadRow = [&](int i) {
        const std::uint8_t* bytes = heightBytes + static_cast<std::size_t>(i) * columns;
        std::vector<float>& heights = window[i % 2];
        for (int j = 0; j < columns; ++j) heights[j] = heightOf[bytes[j]];
    };
    // Cell j - 1 of a row at entry j.
    std::vector<CellNormals> previousCells(static_cast<std::size_t>(columns) + 1, CellNormals{});
    std::vector<CellNormals> nextCells(previousCells.size(), CellNormals{});
    std::vector<float> row(static_cast<std::size_t>(columns) * 3);
    loadRow(0);
    for (int i = 0; i < rows && !sink.Failed(); ++i) {
        std::swap(previousCells, nextCells);
        if (i < rows - 1) {
            loadRow(i + 1);
            CellRowNormals(window[i % 2].data(), window[(i + 1) % 2].data(), xs,
                           static_cast<double>(zs[i + 1]) - zs[i], nextCells.data() + 1);
        } else {
            std::fill(nextCells.begin(), nextCells.end(), CellNormals{});
        }
        for (int j = 0; j < columns; ++j) {
            // The far triangle of cell (j - 1, i - 1), the near one of cell
            // (j, i), and both of cells (j, i - 1) and (j - 1, i).
            const CellNormals& a = previousCells[j];
            const CellNormals& b = previousCells[j + 1];
            const CellNormals& c = nextCells[j];
            const CellNormals& d = nextCells[j + 1];
            const double x = a.farX + b.nearX + b.farX + c.nearX + c.farX + d.nearX;
            const double y = a.y + 2.0 * b.y + 2.0 * c.y + d.y;
            const double z = a.farZ + b.nearZ + b.farZ + c.nearZ + c.farZ + d.nearZ;
            const double scale = 1.0 / std::sqrt(x * x + y * y + z * z);
            row[3 * j] = static_cast<float>(x * scale);
            row[3 * j + 1] = static_cast<float>(y * scale);
            row[3 * j + 2] = static_cast<float>(z * scale);
        }
        sink.Put(row.data(), row.size() * sizeof(float));
    }
}

}  // namespace

bool WriteTerrainGlb(int fd, const std::uint8_t* heightBytes, const Colour* colours, int columns,
                     int rows, std::string& error) {
    if (columns < 2 || rows < 2) {
        error = "a mesh needs at least 2 x 2 samples";
        return false;
    }
    const std::uint64_t vertices = static_cast<std::uint64_t>(columns) * rows;
    if (vertices > kMaxFileLength / kVertexBytes) {
        error = "the mesh is larger than the 4 GiB a .glb file can hold";
        return false;
    }
    const std::uint64_t indexCount = 6 * static_cast<std::uint64_t>(columns - 1) * (rows - 1);
    // The largest index of its type is the restart value, which glTF forbids.
    const bool shortIndices = vertices <= 0xFFFFu;
    const std::uint64_t indexBytes = indexCount * (shortIndices ? 2 : 4);
    const std::uint64_t attributeBytes = vertices * 3 * sizeof(float);
    const std::uint64_t binLength = 3 * attributeBytes + indexBytes;

    const TerrainPlacement placement = PlacementFor(columns, rows);
    const std::vector<float> xs = SampleCoordinates(columns, placement.cellSize, placement.originX);
    const std::vector<float> zs = SampleCoordinates(rows, placement.cellSize, placement.originZ);
    float heightOf[256];
    float linearOf[256];
    bool used[256] = {};
    for (std::uint32_t b = 0; b < 256; ++b) {
        heightOf[b] = static_cast<float>(MeshHeight(b, placement.heightScale, placement.originY));
        linearOf[b] = SrgbToLinear(b);
    }
    for (std::uint64_t k = 0; k < vertices; ++k) used[heightBytes[k]] = true;
    float lowest = std::numeric_limits<float>::infinity();
    float highest = -lowest;
    for (int b = 0; b < 256; ++b) {
        if (!used[b]) continue;
        lowest = std::min(lowest, heightOf[b]);
        highest = std::max(highest, heightOf[b]);
    }

    const std::string count = std::to_string(vertices);
    std::string json =
        "{\"asset\":{\"version\":\"2.0\",\"generator\":\"Orvenna " ORVENNA_VERSION
        "\"},"
        "\"extensionsUsed\":[\"KHR_materials_unlit\"],"
        "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
        "\"nodes\":[{\"name\":\"terrain\",\"mesh\":0}],"
        "\"meshes\":[{\"name\":\"terrain\",\"primitives\":[{\"attributes\":"
        "{\"POSITION\":0,\"NORMAL\":1,\"COLOR_0\":2},\"indices\":3,\"material\":0,\"mode\":4}]}],"
        // The window draws without lighting: unlit where the viewer knows the
        // extension, else a dull, non-metallic surface under its lights.
        "\"materials\":[{\"name\":\"vertex colours\",\"pbrMetallicRoughness\":"
        "{\"baseColorFactor\":[1,1,1,1],\"metallicFactor\":0,\"roughnessFactor\":1},"
        "\"doubleSided\":false,\"extensions\":{\"KHR_materials_unlit\":{}}}],"
        "\"accessors\":["
        "{\"bufferView\":0,\"componentType\":" +
        std::to_string(kFloat) + ",\"count\":" + count + ",\"type\":\"VEC3\",\"min\":[" +
        Number(xs.front()) + "," + Number(lowest) + "," + Number(zs.front()) + "],\"max\":[" +
        Number(xs.back()) + "," + Number(highest) + "," + Number(zs.back()) +
        "]},"
        "{\"bufferView\":1,\"componentType\":" +
        std::to_string(kFloat) + ",\"count\":" + count +
        ",\"type\":\"VEC3\"},"
        "{\"bufferView\":2,\"componentType\":" +
        std::to_string(kFloat) + ",\"count\":" + count +
        ",\"type\":\"VEC3\"},"
        "{\"bufferView\":3,\"componentType\":" +
        std::to_string(shortIndices ? kUnsignedShort : kUnsignedInt) +
        ",\"count\":" + std::to_string(indexCount) +
        ",\"type\":\"SCALAR\"}],"
        "\"bufferViews\":["
        "{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" +
        std::to_string(attributeBytes) + ",\"target\":" + std::to_string(kArrayBuffer) +
        "},"
        "{\"buffer\":0,\"byteOffset\":" +
        std::to_string(attributeBytes) + ",\"byteLength\":" + std::to_string(attributeBytes) +
        ",\"target\":" + std::to_string(kArrayBuffer) +
        "},"
        "{\"buffer\":0,\"byteOffset\":" +
        std::to_string(2 * attributeBytes) + ",\"byteLength\":" + std::to_string(attributeBytes) +
        ",\"target\":" + std::to_string(kArrayBuffer) +
        "},"
        "{\"buffer\":0,\"byteOffset\":" +
        std::to_string(3 * attributeBytes) + ",\"byteLength\":" + std::to_string(indexBytes) +
        ",\"target\":" + std::to_string(kElementArrayBuffer) +
        "}],"
        "\"buffers\":[{\"byteLength\":" +
        std::to_string(binLength) + "}]}";
    // Chunks are padded to 4 bytes: JSON with spaces, BIN with zeros.
    json.resize(PadTo4(json.size()), ' ');
    const std::uint64_t binChunk = PadTo4(binLength);
    const std::uint64_t fileLength = 12 + 8 + json.size() + 8 + binChunk;
    if (fileLength > kMaxFileLength) {
        error = "the mesh is larger than the 4 GiB a .glb file can hold";
        return false;
    }

    Sink sink(fd);
    sink.Put(kMagic);
    sink.Put(std::uint32_t{2});
    sink.Put(static_cast<std::uint32_t>(fileLength));
    sink.Put(static_cast<std::uint32_t>(json.size()));
    sink.Put(kJsonChunk);
    sink.Put(json.data(), json.size());
    sink.Put(static_cast<std::uint32_t>(binChunk));
    sink.Put(kBinChunk);

    std::vector<float> row(static_cast<std::size_t>(columns) * 3);
    for (int i = 0; i < rows && !sink.Failed(); ++i) {
        const std::uint8_t* heights = heightBytes + static_cast<std::size_t>(i) * columns;
        for (int j = 0; j < columns; ++j) {
            row[3 * j] = xs[j];
            row[3 * j + 1] = heightOf[heights[j]];
            row[3 * j + 2] = zs[i];
        }
        sink.Put(row.data(), row.size() * sizeof(float));
    }
    PutNormals(sink, heightBytes, heightOf, xs, zs);
    for (int i = 0; i < rows && !sink.Failed(); ++i) {
        const Colour* samples = colours + static_cast<std::size_t>(i) * columns;
        for (int j = 0; j < columns; ++j) {
            row[3 * j] = linearOf[RedOf(samples[j])];
            row[3 * j + 1] = linearOf[GreenOf(samples[j])];
            row[3 * j + 2] = linearOf[BlueOf(samples[j])];
        }
        sink.Put(row.data(), row.size() * sizeof(float));
    }
    if (shortIndices) {
        PutIndices<std::uint16_t>(sink, columns, rows);
    } else {
        PutIndices<std::uint32_t>(sink, columns, rows);
    }
    const unsigned char zeros[3] = {};
    sink.Put(zeros, binChunk - binLength);
    sink.Flush();
    if (sink.Failed()) {
        error = std::strerror(sink.Error());
        return false;
    }
    return true;
}
