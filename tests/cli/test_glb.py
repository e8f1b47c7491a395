"""The terrain mesh as binary glTF: the export's terrain.glb, and the same
writer on maps of other sizes through glb_sample (a test-only program).

The files are read here independently of the writer: the GLB chunks by hand,
the accessors as numpy arrays, and the mesh the window draws derived afresh
from height.png and colour.png. The Khronos validator (ORVENNA_NODE with
ORVENNA_NODE_MODULES) and assimp judge them as other programs do.
"""
import json
import os
import re
import resource
import struct
import subprocess
import time

import numpy as np
import pytest
from PIL import Image

BIN_DIR = os.environ["ORVENNA_BIN_DIR"]
PROGRAM = os.path.join(BIN_DIR, "orvenna")
SAMPLE = os.path.join(BIN_DIR, "glb_sample")
VERSION = os.environ["ORVENNA_VERSION"]
NODE = os.environ["ORVENNA_NODE"]
NODE_MODULES = os.environ["ORVENNA_NODE_MODULES"]
VALIDATE = os.path.join(os.path.dirname(__file__), "validate_glb.js")

# The program's placement: 10 units a cell, 400 units for height byte 255,
# the grid centred on x = z = 0; the single-precision 1/255 of the mesh.
CELL = 10
HEIGHT_SCALE = 400.0
BYTE_TO_UNIT = np.float32(0.003921568859368563)

COMPONENTS = {5121: "<u1", 5123: "<u2", 5125: "<u4", 5126: "<f4"}
WIDTHS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}


# ---- reading a .glb ----------------------------------------------------------

def read_glb(data):
    """(JSON document, BIN chunk) of a .glb, its framing checked on the way."""
    magic, version, length = struct.unpack_from("<4sII", data, 0)
    assert (magic, version) == (b"glTF", 2)
    assert length == len(data)
    chunks, pos = [], 12
    while pos < length:
        size, kind = struct.unpack_from("<I4s", data, pos)
        assert size % 4 == 0, "chunk %r of %d bytes" % (kind, size)
        chunks.append((kind, data[pos + 8:pos + 8 + size]))
        pos += 8 + size
    assert pos == length
    assert [kind for kind, _ in chunks] == [b"JSON", b"BIN\0"]
    text = chunks[0][1]
    assert text == text.rstrip(b" ") + b" " * (len(text) - len(text.rstrip(b" ")))
    doc = json.loads(text.decode("utf-8"))
    binary = chunks[1][1]
    (buffer,) = doc["buffers"]
    assert "uri" not in buffer
    assert buffer["byteLength"] <= len(binary) <= buffer["byteLength"] + 3
    assert binary[buffer["byteLength"]:] == b"\0" * (len(binary) - buffer["byteLength"])
    return doc, binary


def accessor(doc, binary, index):
    """Accessor `index` as a numpy array of count rows (count values for SCALAR)."""
    a = doc["accessors"][index]
    view = doc["bufferViews"][a["bufferView"]]
    dtype = np.dtype(COMPONENTS[a["componentType"]])
    width = WIDTHS[a["type"]]
    assert view.get("byteStride", dtype.itemsize * width) == dtype.itemsize * width
    start = view.get("byteOffset", 0) + a.get("byteOffset", 0)
    end = start + a["count"] * width * dtype.itemsize
    assert end <= view.get("byteOffset", 0) + view["byteLength"]
    values = np.frombuffer(binary, dtype, a["count"] * width, start)
    return values if width == 1 else values.reshape(a["count"], width)


# ---- the mesh the window draws, from the maps ----------------------------------

def mesh_axis(count):
    """Sample coordinates along one axis as the mesh places them: each cell's near
    corner truncated toward zero, the last sample the last cell's far corner."""
    origin = -(CELL * count) // 2
    near = np.trunc(np.arange(count - 1) * float(CELL) + origin)
    return np.append(near, near[-1] + CELL).astype(np.float32)


def mesh_heights(height_bytes):
    """y of each sample: the byte times the single-precision 1/255 in single
    precision, then times the height scale in double, rounded to single."""
    n = height_bytes.astype(np.float32) * BYTE_TO_UNIT
    return (n.astype(np.float64) * HEIGHT_SCALE + 0.0).astype(np.float32)


def srgb_to_linear(byte_values):
    c = byte_values.astype(np.float64) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def linear_to_srgb_bytes(linear):
    c = np.clip(linear.astype(np.float64), 0.0, 1.0)
    s = np.where(c <= 0.0031308, c * 12.92, 1.055 * c ** (1 / 2.4) - 0.055)
    return np.rint(s * 255.0).astype(np.int64)


def check_mesh(data, heights, colours):
    """The .glb `data` holds exactly the window's mesh of the rows x columns
    `heights` (bytes) and `colours` (rows x columns x 3 bytes)."""
    rows, columns = heights.shape
    doc, binary = read_glb(data)
    assert doc["asset"] == {"version": "2.0", "generator": "Orvenna " + VERSION}
    scene = doc["scenes"][doc["scene"]]
    (node,) = scene["nodes"]
    assert len(doc["nodes"]) == 1 and len(doc["meshes"]) == 1
    (primitive,) = doc["meshes"][doc["nodes"][node]["mesh"]]["primitives"]
    assert primitive.get("mode", 4) == 4  # triangles
    material = doc["materials"][primitive["material"]]
    assert material.get("doubleSided", False) is False
    pbr = material.get("pbrMetallicRoughness", {})
    assert (pbr.get("metallicFactor", 1), pbr.get("roughnessFactor", 1)) == (0, 1)
    assert pbr.get("baseColorFactor", [1, 1, 1, 1]) == [1, 1, 1, 1]
    for used in material.get("extensions", {}):
        assert used in doc.get("extensionsUsed", [])

    positions = accessor(doc, binary, primitive["attributes"]["POSITION"])
    normals = accessor(doc, binary, primitive["attributes"]["NORMAL"])
    colour_values = accessor(doc, binary, primitive["attributes"]["COLOR_0"])
    indices = accessor(doc, binary, primitive["indices"])
    assert {positions.dtype, normals.dtype, colour_values.dtype} == {np.dtype(np.float32)}
    assert normals.shape == colour_values.shape == positions.shape
    # One vertex per sample, and the smallest index type that holds them (the
    # type's largest value is reserved for primitive restart).
    assert len(positions) == rows * columns
    assert indices.dtype == np.dtype("<u2" if rows * columns <= 0xFFFF else "<u4")
    declared = doc["accessors"][primitive["attributes"]["POSITION"]]
    assert declared["min"] == positions.min(axis=0).tolist()
    assert declared["max"] == positions.max(axis=0).tolist()

    # Each vertex stands on its own sample, at the mesh's height, in the
    # sample's colour.
    xs, zs = mesh_axis(columns), mesh_axis(rows)
    j = np.searchsorted(xs, positions[:, 0])
    i = np.searchsorted(zs, positions[:, 2])
    assert (j < columns).all() and (i < rows).all()
    assert (xs[j] == positions[:, 0]).all() and (zs[i] == positions[:, 2]).all()
    sample = i * columns + j
    assert len(np.unique(sample)) == rows * columns
    assert (positions[:, 1] == mesh_heights(heights)[i, j]).all()
    want = srgb_to_linear(colours[i, j])
    assert np.abs(colour_values - want).max() <= 1e-7
    assert (linear_to_srgb_bytes(colour_values) == colours[i, j]).all()

    # Every cell's two triangles once each, split from (j + 1, i) to (j, i + 1)
    # as the strips are, counter-clockwise seen from above.
    assert len(indices) == 6 * (rows - 1) * (columns - 1)
    corners = sample[indices.reshape(-1, 3)]
    cj, ci = corners % columns, corners // columns
    left, top = cj.min(axis=1), ci.min(axis=1)
    # A corner's place in its cell: 0 (j, i), 1 (j, i + 1), 2 (j + 1, i), 3 (j + 1, i + 1).
    place = np.sort((cj - left[:, None]) * 2 + (ci - top[:, None]), axis=1)
    code = place[:, 0] * 16 + place[:, 1] * 4 + place[:, 2]
    kinds = np.select([code == 6, code == 27], [0, 1], -1)  # {0, 1, 2}, {1, 2, 3}
    assert (kinds >= 0).all(), "a triangle that is not half a cell along the mesh's diagonal"
    found = np.sort((top * (columns - 1) + left) * 2 + kinds)
    assert (found == np.arange(2 * (rows - 1) * (columns - 1))).all()
    p = positions[indices].reshape(-1, 3, 3).astype(np.float64)
    faces = np.cross(p[:, 1] - p[:, 0], p[:, 2] - p[:, 0])
    assert (faces[:, 1] > 0).all()

    # Each vertex's normal is the sum of the cross products (normal times twice
    # the area) of the triangles the file gives it, made unit: smooth, and
    # pointing up.
    corner_of = indices.reshape(-1, 3)
    summed = np.zeros((len(positions), 3))
    for k in range(3):
        for corner in range(3):
            summed[:, k] += np.bincount(corner_of[:, corner], faces[:, k], len(positions))
    want_normals = summed / np.linalg.norm(summed, axis=1, keepdims=True)
    assert np.abs(normals - want_normals).max() <= 1e-6
    assert np.abs(np.linalg.norm(normals.astype(np.float64), axis=1) - 1).max() <= 1e-6
    assert (normals[:, 1] > 0).all()
    return doc


def validate(path):
    """The Khronos validator's report of the file at `path`."""
    if not os.path.exists(os.path.join(NODE_MODULES, "gltf-validator", "package.json")):
        error = os.path.join(os.path.dirname(NODE_MODULES), "install-error.txt")
        reason = open(error).read() if os.path.exists(error) else \
            "its install step (ctest -R cli_gltf_validator) has not run"
        pytest.fail("the glTF validator is not in %s: %s" % (NODE_MODULES, reason), pytrace=False)
    done = subprocess.run([NODE, VALIDATE, str(path)], capture_output=True, text=True,
                          timeout=120, env=dict(os.environ, NODE_PATH=NODE_MODULES))
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def assimp_counts(path):
    """(vertices, faces) as `assimp info` reports them after importing the file."""
    done = subprocess.run(["assimp", "info", str(path)], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "Primitive Types:    triangles" in done.stdout
    count = {}
    for name in ("Vertices", "Faces"):
        count[name] = int(re.search(r"^%s:\s+(\d+)$" % name, done.stdout, re.M).group(1))
    return count["Vertices"], count["Faces"]


def clean(report):
    issues = report["issues"]
    return (issues["numErrors"], issues["numWarnings"], issues["numInfos"],
            issues["numHints"], issues["messages"])


# ---- the export's terrain.glb -----------------------------------------------------

@pytest.fixture(scope="module")
def exported(tmp_path_factory):
    folder = tmp_path_factory.mktemp("export")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run([PROGRAM, "--export", str(folder), "--seed", "4242"], env=env,
                          capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return folder


def test_export_mesh_is_the_windows_mesh_of_its_maps(exported):
    heights = np.asarray(Image.open(exported / "height.png"))
    colours = np.asarray(Image.open(exported / "colour.png"))
    assert heights.shape == (250, 250) and colours.shape == (250, 250, 3)
    doc = check_mesh((exported / "terrain.glb").read_bytes(), heights, colours)
    declared = doc["accessors"][doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"]]
    assert (declared["min"][0], declared["max"][0]) == (-1250, 1240)


def test_a_regions_mesh_is_centred_as_the_windows_terrain_is(tmp_path):
    """The mesh of 300 x 300 samples from (-150, 40) stands on x = z = 0 as
    the window's terrain does, whatever its place in the world."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run([PROGRAM, "--export", str(tmp_path), "--seed", "4242", "--size", "300",
                           "--origin", "-150,40"], env=env, capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    heights = np.asarray(Image.open(tmp_path / "height.png"))
    colours = np.asarray(Image.open(tmp_path / "colour.png"))
    doc = check_mesh((tmp_path / "terrain.glb").read_bytes(), heights, colours)
    declared = doc["accessors"][doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"]]
    assert (declared["min"][0], declared["max"][0]) == (-1500, 1490)
    assert (declared["min"][2], declared["max"][2]) == (-1500, 1490)


def test_export_mesh_passes_the_validator_and_assimp(exported):
    report = validate(exported / "terrain.glb")
    assert clean(report) == (0, 0, 0, 0, [])
    assert (report["info"]["totalVertexCount"], report["info"]["totalTriangleCount"]) == (
        62500, 124002)
    assert assimp_counts(exported / "terrain.glb") == (62500, 124002)


def test_export_mesh_is_the_writers_output_for_the_exported_maps(exported, tmp_path):
    """glb_sample, which the other tests use for other sizes, writes the
    export's very bytes from the exported maps."""
    heights = np.asarray(Image.open(exported / "height.png"))
    colours = np.asarray(Image.open(exported / "colour.png"))
    out = make_sample(tmp_path, heights, colours)
    assert out.read_bytes() == (exported / "terrain.glb").read_bytes()


# ---- the writer on other sizes ------------------------------------------------------

def make_sample(folder, heights, colours, extra=()):
    rows, columns = heights.shape
    (folder / "h.raw").write_bytes(heights.astype(np.uint8).tobytes())
    (folder / "c.raw").write_bytes(colours.astype(np.uint8).tobytes())
    out = folder / "mesh.glb"
    done = subprocess.run([SAMPLE, *extra, str(columns), str(rows), str(out),
                           str(folder / "h.raw"), str(folder / "c.raw")],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return out


def random_maps(columns, rows, seed):
    rng = np.random.default_rng(seed)
    heights = rng.integers(0, 256, (rows, columns), dtype=np.uint8)
    colours = rng.integers(0, 256, (rows, columns, 3), dtype=np.uint8)
    # Both ends of every range somewhere in the map.
    heights.flat[:2] = (0, 255)
    colours.reshape(-1, 3)[:2] = ((0, 0, 0), (255, 255, 255))
    return heights, colours


# 255 x 257 is the largest grid with 16-bit indices, 256 x 256 the smallest
# with 32-bit ones; 5 x 17 and 17 x 5 would show rows and columns mixed up.
@pytest.mark.parametrize("columns, rows", [(2, 2), (3, 3), (5, 17), (17, 5), (255, 257),
                                           (256, 256)])
def test_sizes(tmp_path, columns, rows):
    heights, colours = random_maps(columns, rows, columns * 1000 + rows)
    out = make_sample(tmp_path, heights, colours)
    check_mesh(out.read_bytes(), heights, colours)
    assert clean(validate(out)) == (0, 0, 0, 0, [])
    cells = (columns - 1) * (rows - 1)
    assert assimp_counts(out) == (columns * rows, 2 * cells)


def test_largest_size_the_export_is_meant_for(tmp_path):
    heights, colours = random_maps(1025, 1025, 1025)
    out = make_sample(tmp_path, heights, colours)
    check_mesh(out.read_bytes(), heights, colours)
    assert clean(validate(out)) == (0, 0, 0, 0, [])


# Heights rising by so many bytes a column and a row: every vertex, on the
# borders too, has the plane's normal, and a flat map's is exactly (0, 1, 0).
@pytest.mark.parametrize("per_column, per_row", [(0, 0), (3, 0), (0, -5), (-2, 7)])
def test_a_plane_has_the_planes_normal_everywhere(tmp_path, per_column, per_row):
    columns, rows = 9, 6
    i, j = np.mgrid[0:rows, 0:columns]
    heights = (100 + per_column * j + per_row * i).astype(np.uint8)
    out = make_sample(tmp_path, heights, np.zeros((rows, columns, 3), np.uint8))
    doc, binary = read_glb(out.read_bytes())
    normals = accessor(doc, binary, doc["meshes"][0]["primitives"][0]["attributes"]["NORMAL"])
    assert len(normals) == rows * columns
    rise = HEIGHT_SCALE / 255 / CELL  # height a byte, over a cell's width
    want = np.array([-per_column * rise, 1.0, -per_row * rise])
    want /= np.linalg.norm(want)
    if per_column == per_row == 0:
        assert (normals == [0, 1, 0]).all()
    else:
        assert np.abs(normals - want).max() <= 1e-5


def test_short_and_interrupted_writes_lose_nothing(tmp_path):
    """Into a pipe read slowly, under a signal every millisecond that restarts no
    call, writes come back short or with EINTR: the file is the same."""
    heights, colours = random_maps(256, 256, 7)
    whole = make_sample(tmp_path, heights, colours).read_bytes()
    reader = subprocess.Popen([SAMPLE, "--interrupt", "256", "256", "-", str(tmp_path / "h.raw"),
                               str(tmp_path / "c.raw")], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    # A page at a time, with now and then a pause that leaves the pipe full
    # when a write starts, so that the signal finds it with nothing written.
    got = bytearray()
    while True:
        piece = reader.stdout.read1(4096)
        if not piece:
            break
        got += piece
        time.sleep(0.003 if len(got) % (16 * 4096) == 0 else 0.0002)
    assert reader.wait(timeout=60) == 0, reader.stderr.read()
    assert bytes(got) == whole


@pytest.mark.parametrize("args, says", [
    (["1", "5", "--zeros"], "a mesh needs at least 2 x 2 samples"),
    (["5", "1", "--zeros"], "a mesh needs at least 2 x 2 samples"),
    # 16385 x 16385: its vertices alone would take 9.7 GB; refused before a byte is written.
    (["16385", "16385", "--zeros"], "the mesh is larger than the 4 GiB a .glb file can hold"),
    # 9000 x 9000 takes 4.9 GB, and would fit but for its 0.97 GB of normals.
    (["9000", "9000", "--zeros"], "the mesh is larger than the 4 GiB a .glb file can hold"),
])
def test_meshes_a_glb_cannot_hold_are_refused_whole(tmp_path, args, says):
    out = tmp_path / "mesh.glb"
    # A writer that began the file anyway is stopped at 64 MB, not at the disk's end.
    limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 26, 1 << 26))
    done = subprocess.run([SAMPLE, args[0], args[1], str(out), args[2]], capture_output=True,
                          text=True, timeout=60, preexec_fn=limit)
    assert done.returncode == 1
    assert done.stderr.endswith("cannot write '%s': %s\n" % (out, says))
    assert out.stat().st_size == 0


def test_a_full_disk_is_reported(tmp_path):
    done = subprocess.run([SAMPLE, "64", "64", "/dev/full", "--zeros"], capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 1
    assert done.stderr.endswith("cannot write '/dev/full': No space left on device\n")
