"""The built program's command line, run without any display.

ORVENNA_BIN_DIR names the folder of the built program and its noise library;
ORVENNA_VERSION the project's version number, as the build has it.
"""
import os
import pty
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

import numpy as np
import pytest
from PIL import Image

BIN_DIR = os.environ["ORVENNA_BIN_DIR"]
PROGRAM = os.path.join(BIN_DIR, "orvenna")
VERSION = os.environ["ORVENNA_VERSION"]
NOBODY = 65534
MAPS = ("height.png", "height16.png", "colour.png")
MESH = "terrain.glb"
# The largest side the mesh is written for; above it the maps alone, and one
# line on stderr that says why.
MESH_MAX_SIZE = 1025
# Each map's Pillow mode, bit depth and PNG colour type.
KINDS = {"height.png": ("L", 8, 0), "height16.png": ("I", 16, 0), "colour.png": ("RGB", 8, 2)}
# A size whose export takes well over half a second and holds many bands.
LARGE = 8193


def no_display():
    return {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def as_from_a_terminal():
    """preexec: SIGINT and SIGTERM at their defaults, whatever the runner set."""
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, signal.SIG_DFL)


def run(args, program=PROGRAM, preexec=None, timeout=120):
    """Run the program with no display of any kind; (exit status, stdout, stderr)."""
    done = subprocess.run([program] + args, env=no_display(), capture_output=True,
                          timeout=timeout, preexec_fn=preexec, stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def files_at(size):
    """The files an export of `size` samples a side writes."""
    return sorted(MAPS + ((MESH,) if size <= MESH_MAX_SIZE else ()))


def mesh_note(size):
    """What an export of `size` says on stderr on success: why it wrote no mesh."""
    return "" if size <= MESH_MAX_SIZE else \
        "orvenna: no terrain.glb at %d samples a side: a mesh of more than %d x %d samples " \
        "is too large for 3-D programs to open in reasonable time; the maps are written\n" % (
            size, MESH_MAX_SIZE, MESH_MAX_SIZE)


def export(folder, *extra, preexec=None):
    status, out, err = run(["--export", str(folder)] + list(extra), preexec=preexec)
    assert status == 0, err
    size = int(extra[extra.index("--size") + 1]) if "--size" in extra else 250
    assert err == mesh_note(size)
    return out


def chunks(path):
    """The chunks of a PNG file as (type, body), each CRC checked."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "%s has no PNG signature" % path
    found, pos = [], 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) == crc, "bad CRC in %r of %s" % (kind, path)
        found.append((kind, body))
        pos += 12 + length
    return found


def check_file(path):
    """The file's own make-up: its chunks' CRCs, and a zlib stream (header,
    Adler-32 and all) that Python's zlib reads to its end, holding the rows
    of the map's layout. Returns its (width, height)."""
    parts = chunks(path)
    assert parts[0][0] == b"IHDR" and parts[-1] == (b"IEND", b"")
    width, height, depth, colour = struct.unpack(">IIBB", parts[0][1][:10])
    _, want_depth, want_colour = KINDS[path.name]
    assert (depth, colour) == (want_depth, want_colour), path
    inflater, length = zlib.decompressobj(), 0
    for kind, body in parts:
        if kind == b"IDAT":
            length += len(inflater.decompress(body))
    assert inflater.eof and inflater.unused_data == b"", "%s: the stream does not end" % path
    assert length == height * (1 + width * depth // 8 * (3 if colour == 2 else 1))
    return width, height


def load(path, corner=None):
    """The pixels of a map as Pillow decodes them (the top-left corner x
    corner only, when given), after check_file."""
    size = check_file(path)
    with Image.open(path) as image:
        image.load()
        assert image.mode == KINDS[path.name][0] and image.size == size, path
        if corner is not None:
            image = image.crop((0, 0, corner, corner))
        return np.asarray(image)


def load_all(folder):
    return {name: load(folder / name) for name in MAPS}


# ---- help and version ----------------------------------------------------------

def test_help_goes_to_stdout_and_names_every_option_and_file():
    status, out, err = run(["--help"])
    assert (status, err) == (0, "")
    assert out.startswith("Usage: orvenna ")
    for option in ("--seed N", "--export DIR", "--size N", "--origin X,Y", "-h, --help",
                   "-V, --version"):
        assert option in out
    for name, kind in (("height.png", "8-bit grey"), ("height16.png", "16-bit grey"),
                       ("colour.png", "8-bit RGB")):
        line = next(line for line in out.splitlines() if line.strip().startswith(name))
        assert kind in line
    assert "2 to 16385" in out and "default 250" in out
    assert run(["-h"]) == (status, out, err)


def test_help_lists_each_exit_status_once():
    """Every status the program gives, each under its own number: 1 for a
    display that cannot be opened too."""
    out = run(["--help"])[1]
    section = out.split("\nExit status:\n", 1)[1]
    entries = re.findall(r"^  (\d+) +(.*(?:\n {7}\S.*)*)", section, re.M)
    assert [status for status, _ in entries] == ["0", "1", "2", "130", "143"], section
    said = {status: " ".join(text.split()) for status, text in entries}
    assert "noise library" in said["1"] and "display could not be opened" in said["1"]
    assert "SIGINT" in said["130"] and "SIGTERM" in said["143"]
    assert "License" not in section


def test_version_is_the_projects_number_with_a_copyright_and_a_licence():
    status, out, err = run(["--version"])
    assert (status, err) == (0, "")
    lines = out.splitlines()
    assert lines[0] == "orvenna " + VERSION
    assert lines[1].startswith("Copyright (C) ")
    assert any(line.startswith("License: ") for line in lines[2:])
    assert run(["-V"]) == (status, out, err)


def test_help_wins_over_what_follows_it():
    assert run(["--help", "--bogus", "stray"])[0] == 0
    assert run(["-h", "--size", "1"])[0] == 0


# ---- bad command lines: a message and a pointer to --help on stderr, exit 2 ----

@pytest.mark.parametrize("args, says", [
    (["--seed", "-1"], "invalid seed '-1'"),
    (["--seed", "4294967296"], "invalid seed '4294967296'"),
    (["--seed", "99999999999999999999999"], "invalid seed"),
    (["--seed", "abc"], "invalid seed 'abc'"),
    (["--seed", "12x"], "invalid seed '12x'"),
    (["--seed", " 12"], "invalid seed ' 12'"),
    (["--seed", "+12"], "invalid seed '+12'"),
    (["--seed", ""], "invalid seed ''"),
    (["--seed="], "invalid seed ''"),
    (["--seed"], "option '--seed' requires an argument"),
    (["--export"], "option '--export' requires an argument"),
    (["--export", ""], "--export needs a folder name"),
    (["--export", "d", "--size", "0"], "invalid size '0'"),
    (["--export", "d", "--size", "1"], "invalid size '1'"),
    (["--export", "d", "--size", "16386"], "invalid size '16386'"),
    (["--export", "d", "--size", "-5"], "invalid size '-5'"),
    (["--export", "d", "--size", "abc"], "invalid size 'abc'"),
    (["--export", "d", "--size", "12x"], "invalid size '12x'"),
    (["--export", "d", "--size"], "option '--size' requires an argument"),
    (["--size", "300"], "--size goes with --export"),
    (["--origin", "1,2"], "--origin goes with --export"),
    (["--export", "d", "--origin", "1"], "invalid origin '1'"),
    (["--export", "d", "--origin", "1,2,3"], "invalid origin '1,2,3'"),
    (["--export", "d", "--origin", "1,"], "invalid origin '1,'"),
    (["--export", "d", "--origin", ",1"], "invalid origin ',1'"),
    (["--export", "d", "--origin", "+1,2"], "invalid origin '+1,2'"),
    (["--export", "d", "--origin", "1,+2"], "invalid origin '1,+2'"),
    (["--export", "d", "--origin", " 1,2"], "invalid origin ' 1,2'"),
    (["--export", "d", "--origin", "1, 2"], "invalid origin '1, 2'"),
    (["--export", "d", "--origin", "1 ,2"], "invalid origin '1 ,2'"),
    (["--export", "d", "--origin", "--5,2"], "invalid origin '--5,2'"),
    (["--export", "d", "--origin", "-,2"], "invalid origin '-,2'"),
    (["--export", "d", "--origin", "1.5,2"], "invalid origin '1.5,2'"),
    (["--export", "d", "--origin", "0x10,2"], "invalid origin '0x10,2'"),
    (["--export", "d", "--origin", "2147483648,0"], "invalid origin '2147483648,0'"),
    (["--export", "d", "--origin", "0,-2147483649"], "invalid origin '0,-2147483649'"),
    (["--export", "d", "--origin", "99999999999999999999999,0"], "invalid origin"),
    (["--export", "d", "--origin", ""], "invalid origin ''"),
    (["--export", "d", "--origin"], "option '--origin' requires an argument"),
    # The region itself must stay within the 32-bit sample coordinates.
    (["--export", "d", "--origin", "2147483647,0"], "the 250 x 250 samples from 2147483647,0"),
    (["--export", "d", "--origin", "0,2147483399"], "the 250 x 250 samples from 0,2147483399"),
    (["--export", "d", "--size", "3", "--origin", "2147483646,-5"],
     "the 3 x 3 samples from 2147483646,-5"),
    (["--help=yes"], "unrecognised option '--help'"),
    (["--bogus"], "unrecognised option '--bogus'"),
    (["-x"], "unrecognised option '-x'"),
    (["stray"], "unexpected argument 'stray'"),
    (["--seed", "5", "stray"], "unexpected argument 'stray'"),
])
def test_bad_command_line_exits_2_with_one_line_and_a_pointer(tmp_path, args, says):
    args = [str(tmp_path) if arg == "d" else arg for arg in args]
    status, out, err = run(args)
    assert status == 2
    assert out == ""
    lines = err.splitlines()
    assert len(lines) == 2 and err.endswith("\n"), err
    assert lines[0].startswith("orvenna: " + says)
    assert lines[1] == "Try 'orvenna --help' for more information."
    assert os.listdir(tmp_path) == []


# ---- export ----------------------------------------------------------------------

def test_same_seed_writes_identical_maps_of_the_right_kind(tmp_path):
    first, second, other = tmp_path / "a", tmp_path / "b", tmp_path / "c"
    for folder in (first, second, other):
        folder.mkdir()
    assert export(first, "--seed", "1234") == "1234\n"
    assert export(second, "--seed", "1234") == "1234\n"
    export(other, "--seed", "1235")
    assert sorted(os.listdir(first)) == files_at(250)
    for name in files_at(250):
        assert (first / name).read_bytes() == (second / name).read_bytes(), name
        assert (first / name).read_bytes() != (other / name).read_bytes(), name

    maps = load_all(first)
    for name, pixels in maps.items():
        assert pixels.shape[:2] == (250, 250), name
        assert len(np.unique(pixels)) > 16, "%s is nearly flat" % name
    assert len(np.unique(maps["height16.png"])) > 4 * len(np.unique(maps["height.png"])), \
        "the 16-bit map holds no more than the bytes"


@pytest.mark.parametrize("seed", ["0", "4294967295"])
def test_seed_range_ends_are_accepted(tmp_path, seed):
    assert export(tmp_path, "--seed", seed) == seed + "\n"


def test_without_a_seed_the_printed_one_makes_the_terrain_again(tmp_path):
    first, second = tmp_path / "a", tmp_path / "b"
    first.mkdir()
    second.mkdir()
    seed = export(first).strip()
    assert seed.isdigit()
    export(second, "--seed", seed)
    for name in files_at(250):
        assert (first / name).read_bytes() == (second / name).read_bytes(), name


def test_export_replaces_old_maps_whole(tmp_path):
    (tmp_path / "height.png").write_bytes(b"old")
    export(tmp_path, "--seed", "7")
    assert load(tmp_path / "height.png").shape == (250, 250)
    assert sorted(os.listdir(tmp_path)) == files_at(250)


# ---- larger maps: the same world, extended --------------------------------------

SEEDS = (1, 42, 4294967295)


@pytest.fixture(scope="module")
def start_maps(tmp_path_factory):
    """seed -> the maps of the 250 x 250 export, the start-up's own size."""
    maps = {}
    for seed in SEEDS:
        folder = tmp_path_factory.mktemp("start%d" % seed)
        export(folder, "--seed", str(seed))
        maps[seed] = load_all(folder)
    return maps


def assert_heights_agree(maps):
    """The 16-bit heights round to the 8-bit ones, give or take a step."""
    h8 = maps["height.png"].astype(np.int64)
    h16 = maps["height16.png"].astype(np.int64)
    assert h16.min() >= 0 and h16.max() <= 65535
    assert np.abs(np.rint(h16 / 257.0) - h8).max() <= 1


@pytest.mark.parametrize("size", [2, 251, 777, 1025])
@pytest.mark.parametrize("seed", SEEDS)
def test_a_larger_map_begins_with_the_start_ups_map(tmp_path, start_maps, seed, size):
    assert export(tmp_path, "--seed", str(seed), "--size", str(size)) == "%d\n" % seed
    assert sorted(os.listdir(tmp_path)) == files_at(size)
    maps = load_all(tmp_path)
    corner = min(size, 250)
    for name, pixels in maps.items():
        assert pixels.shape[:2] == (size, size), name
        assert np.array_equal(pixels[:corner, :corner], start_maps[seed][name][:corner, :corner]), \
            name
    assert_heights_agree(maps)


def test_the_start_ups_heights_agree_in_both_depths(start_maps):
    for maps in start_maps.values():
        assert_heights_agree(maps)


def one_core():
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})


def test_bands_leave_no_trace(tmp_path):
    """The bands' edges fall on other rows at 777 (bands of 6 rows) than at
    1025 (5): the 777 map is the 1025 map's corner, sample for sample, and a
    map made on one core, one band after the other, is the same file as one
    made on all of them."""
    small, large, alone = tmp_path / "777", tmp_path / "1025", tmp_path / "alone"
    for folder in (small, large, alone):
        folder.mkdir()
    export(small, "--seed", "42", "--size", "777")
    export(large, "--seed", "42", "--size", "1025")
    export(alone, "--seed", "42", "--size", "1025", preexec=one_core)
    small_maps, large_maps = load_all(small), load_all(large)
    for name in MAPS:
        assert np.array_equal(large_maps[name][:777, :777], small_maps[name]), name
        assert (alone / name).read_bytes() == (large / name).read_bytes(), name


# ---- progress on a terminal, silence elsewhere ------------------------------------

def test_a_long_export_shows_a_progress_bar_on_a_terminal(tmp_path):
    master, slave = pty.openpty()
    proc = subprocess.Popen([PROGRAM, "--export", str(tmp_path), "--seed", "3", "--size",
                             str(LARGE)], env=no_display(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=slave, preexec_fn=as_from_a_terminal)
    os.close(slave)
    seen = b""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 1.0)
        if not ready:
            if proc.poll() is not None:
                break
            continue
        try:
            data = os.read(master, 65536)
        except OSError:  # EIO: the program's end of the terminal has closed
            break
        if not data:
            break
        seen += data
    os.close(master)
    out, _ = proc.communicate(timeout=60)
    assert proc.returncode == 0, seen
    assert out == b"3\n"
    # The bar, then, once it is gone, why no mesh comes at this size (the
    # terminal turns the line's newline into a carriage return and a newline).
    note = mesh_note(LARGE).replace("\n", "\r\n")
    text = seen.decode()
    assert text.endswith(note), repr(text[-300:])
    text = text[:-len(note)]
    percentages = [int(p) for p in re.findall(r"(\d+)%", text)]
    assert len(percentages) >= 2, text
    assert percentages == sorted(percentages), "the percentage went back"
    assert "\n" not in text, "the bar is redrawn in place"
    # The last thing on the line is its erasure: a carriage return, spaces
    # as wide as the bar, and a carriage return.
    assert re.search(r"\r +\r$", text), repr(text[-100:])
    assert sorted(os.listdir(tmp_path)) == files_at(LARGE)


def test_a_long_export_shows_no_progress_when_stderr_is_not_a_terminal(tmp_path):
    """Only the line on why no mesh comes at this size; export() checks stderr."""
    large, start = tmp_path / "large", tmp_path / "start"
    large.mkdir()
    start.mkdir()
    assert export(large, "--seed", "3", "--size", str(LARGE)) == "3\n"
    assert sorted(os.listdir(large)) == files_at(LARGE)
    # The large maps decode whole, and begin with the start-up's.
    export(start, "--seed", "3")
    for name in MAPS:
        assert np.array_equal(load(large / name, corner=250), load(start / name)), name


# ---- regions: any square of the one world --------------------------------------

@pytest.mark.parametrize("origin,size", [
    ("-2147483648,-2147483648", "2"), ("2147483646,2147483646", "2"), ("-0,0", "2"),
    ("2147483397,-2147483648", "250")])
def test_a_region_at_the_ends_of_the_sample_range_is_exported(tmp_path, origin, size):
    assert export(tmp_path, "--seed", "3", "--size", size, "--origin", origin) == "3\n"
    maps = load_all(tmp_path)
    for name, pixels in maps.items():
        assert pixels.shape[:2] == (int(size), int(size)), name
    assert_heights_agree(maps)


def test_a_region_is_the_same_samples_of_a_larger_export(tmp_path):
    """300 x 300 from (1000, 2000) is that square of the 4097 map, every map;
    and the default origin is 0,0."""
    region, large, plain = tmp_path / "region", tmp_path / "large", tmp_path / "plain"
    for folder in (region, large, plain):
        folder.mkdir()
    export(region, "--seed", "42", "--size", "300", "--origin", "1000,2000")
    export(large, "--seed", "42", "--size", "4097")
    export(plain, "--seed", "42", "--size", "300", "--origin", "0,0")
    region_maps, large_maps = load_all(region), load_all(large)
    for name in MAPS:
        assert region_maps[name].shape[:2] == (300, 300), name
        assert np.array_equal(region_maps[name], large_maps[name][2000:2300, 1000:1300]), name
        assert np.array_equal(load(plain / name), large_maps[name][:300, :300]), name
    assert_heights_agree(region_maps)


def mean_step(values, axis):
    """Mean absolute difference between neighbouring samples along `axis`,
    over all channels: one entry per gap."""
    return np.abs(np.diff(values.astype(np.float64), axis=axis)).reshape(
        values.shape[0] - (axis == 0), values.shape[1] - (axis == 1), -1).mean(axis=2)


def test_a_region_across_zero_continues_into_the_plain_export_without_mirror_or_seam(tmp_path):
    """The 300 x 300 samples from (-150, -150) hold the plain export's corner
    where x, y >= 0; across x = 0 and y = 0 the land goes on as it does
    anywhere else, not reflected and without a step."""
    region, plain = tmp_path / "region", tmp_path / "plain"
    region.mkdir()
    plain.mkdir()
    export(region, "--seed", "4242", "--size", "300", "--origin", "-150,-150")
    export(plain, "--seed", "4242")
    maps = load_all(region)
    for name in MAPS:
        assert np.array_equal(maps[name][150:, 150:], load(plain / name)[:150, :150]), name
    for name in ("height16.png", "colour.png"):
        pixels = maps[name].astype(np.int64)
        for axis in (0, 1):
            # Not mirrored about the seam (between -1 and 0) nor about 0 itself.
            near = np.take(pixels, range(150 - 40, 150), axis=axis)
            far = np.take(pixels, range(150, 150 + 40), axis=axis)
            mirrored = np.flip(near, axis=axis)
            assert (mirrored == far).mean() < 0.5, "%s mirrored across 0 (axis %d)" % (name, axis)
            about_zero = np.flip(np.take(pixels, range(150 - 40, 150), axis=axis), axis=axis)
            shifted = np.take(pixels, range(151, 151 + 40), axis=axis)
            assert (about_zero == shifted).mean() < 0.5, "%s mirrored about 0 (axis %d)" % (
                name, axis)
            # The step across the seam is like a step anywhere in the region.
            steps = mean_step(pixels, axis)
            seam = np.take(steps, 149, axis=axis).mean()
            elsewhere = np.delete(steps, 149, axis=axis).mean()
            assert seam < 3 * elsewhere, "%s steps %.1f at 0, %.1f elsewhere (axis %d)" % (
                name, seam, elsewhere, axis)


# ---- interrupted: nothing left behind --------------------------------------------

def start_large_export(folder, preexec=as_from_a_terminal):
    """An export of LARGE into `folder`, returned once it is writing its bands
    (a temporary file has grown past 1 MB) and still running."""
    proc = subprocess.Popen([PROGRAM, "--export", str(folder), "--seed", "5", "--size",
                             str(LARGE)], env=no_display(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec)

    def writing():
        for entry in os.scandir(folder):
            try:
                if entry.name.startswith(".") and entry.stat().st_size > 1 << 20:
                    return True
            except FileNotFoundError:  # renamed into place meanwhile
                pass
        return False
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and proc.poll() is None and not writing():
        time.sleep(0.005)
    assert proc.poll() is None, "the export ended before it could be signalled"
    return proc


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def test_an_interrupted_export_leaves_the_folder_as_it_was(tmp_path, sig):
    old = {"height.png": b"old heights", "colour.png": b"old colours", "notes.txt": b"keep"}
    for name, data in old.items():
        (tmp_path / name).write_bytes(data)
    proc = start_large_export(tmp_path)
    sent = time.monotonic()
    proc.send_signal(sig)
    out, err = proc.communicate(timeout=60)
    took = time.monotonic() - sent
    assert proc.returncode == 128 + sig, err
    assert took < 5, "stopped %.2f s after the signal" % took
    assert out == b""
    lines = err.decode().splitlines()
    assert len(lines) == 1 and "interrupted" in lines[0], lines
    assert sorted(os.listdir(tmp_path)) == sorted(old), "a file added or left behind"
    for name, data in old.items():
        assert (tmp_path / name).read_bytes() == data, name


def dispositions(pid):
    """The signals a process ignores and those it takes, from /proc: taken is
    caught by a handler, or blocked for the signal descriptor it reads them
    from (an ignored signal is never pending, so never read there)."""
    with open("/proc/%d/status" % pid) as f:
        status = f.read()

    def mask(name):
        bits = int(re.search(r"^%s:\s*([0-9a-f]+)$" % name, status, re.M).group(1), 16)
        return {sig for sig in signal.Signals if bits & (1 << (sig - 1))}
    return mask("SigIgn"), mask("SigCgt") | mask("SigBlk")


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def test_a_signal_ignored_at_the_start_stays_ignored(tmp_path, sig):
    """Started with the signal ignored (by a nohup-like parent, `trap '' INT`,
    a shell's background job), the export leaves it ignored: it takes only
    the other one, and the signal neither stops it nor costs it a file."""
    other = signal.SIGTERM if sig == signal.SIGINT else signal.SIGINT

    def ignoring():
        as_from_a_terminal()
        signal.signal(sig, signal.SIG_IGN)
    proc = start_large_export(tmp_path, preexec=ignoring)
    ignored, taken = dispositions(proc.pid)
    assert other in taken, "the export takes neither stop signal: look at the test"
    assert sig in ignored and sig not in taken, "%s taken during the export" % sig.name
    proc.send_signal(sig)
    out, err = proc.communicate(timeout=120)
    assert proc.returncode == 0, err
    assert out == b"5\n"
    assert err.decode() == mesh_note(LARGE)
    assert sorted(os.listdir(tmp_path)) == files_at(LARGE)


# ---- export failures: exit 1, a message, nothing left behind ------------------

def limit_file_size(limit):
    """preexec: files may grow to `limit` bytes; a write past it fails with EFBIG
    instead of killing the process, because SIGXFSZ is ignored."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def as_nobody():
    """preexec for root: drop to an unprivileged user, whom permissions bind."""
    os.setgid(NOBODY)
    os.setgroups([])
    os.setuid(NOBODY)


@pytest.fixture
def open_tmp():
    """A temporary folder every user may enter (pytest's own is its owner's only)."""
    folder = tempfile.mkdtemp(prefix="orvenna-cli-")
    os.chmod(folder, 0o755)
    yield folder
    for root, dirs, _ in os.walk(folder):
        for d in dirs:
            os.chmod(os.path.join(root, d), 0o755)
    shutil.rmtree(folder)


def test_missing_folder(tmp_path):
    status, out, err = run(["--export", str(tmp_path / "none"), "--seed", "1"])
    assert (status, out) == (1, "")
    assert "No such file or directory" in err
    assert not (tmp_path / "none").exists()


def test_not_a_folder(tmp_path):
    path = tmp_path / "file"
    path.write_bytes(b"keep")
    status, out, err = run(["--export", str(path), "--seed", "1"])
    assert (status, out) == (1, "")
    assert "not a folder" in err
    assert path.read_bytes() == b"keep"
    assert os.listdir(tmp_path) == ["file"]


def reachable_copy(folder):
    """The program and its noise library copied into `folder`, for a user who
    may not enter the build tree (a clone in root's home, mode 700)."""
    copy = os.path.join(folder, "bin")
    os.mkdir(copy)
    os.chmod(copy, 0o755)
    for name in ("orvenna", "libPerlin.so"):
        shutil.copy2(os.path.join(BIN_DIR, name), copy)
    return os.path.join(copy, "orvenna")


def test_read_only_folder(open_tmp):
    folder = os.path.join(open_tmp, "ro")
    os.mkdir(folder, 0o555)
    os.chmod(folder, 0o555)
    program = reachable_copy(open_tmp)
    # Root writes anywhere; the program then runs as a user the mode binds.
    preexec = None
    if os.geteuid() == 0:
        preexec = as_nobody
        try:
            run(["--version"], program=program, preexec=preexec)
        except PermissionError as e:
            pytest.skip("user %d cannot reach %s, so no user the folder's mode binds can run "
                        "the program: %s" % (NOBODY, program, e))
    status, out, err = run(["--export", folder, "--seed", "1"], program=program, preexec=preexec)
    assert (status, out) == (1, ""), err
    assert "Permission denied" in err
    assert os.listdir(folder) == []


@pytest.fixture(scope="module")
def seed1_sizes(tmp_path_factory):
    """The sizes of seed 1's three maps, smallest first, and of its mesh."""
    folder = tmp_path_factory.mktemp("sizes")
    export(folder, "--seed", "1")
    return sorted(os.path.getsize(folder / name) for name in MAPS), \
        os.path.getsize(folder / MESH)


# The three maps grow side by side, band by band; the mesh follows once they
# are complete. A limit below every file's size stops them all early; one
# between the smallest map and the next lets the smallest be written whole
# before another fails, and that whole file must go again; one byte short of
# the largest map fails on the maps' very last write; one byte short of the
# mesh fails when the three maps are complete. Nothing may be left.
@pytest.mark.parametrize("where", ["early", "after the first whole", "at the maps' last byte",
                                   "at the mesh's last byte"])
def test_disk_full(tmp_path, seed1_sizes, where):
    (smallest, middle, largest), mesh = seed1_sizes
    assert mesh > largest, "the limits below take the mesh for the largest file"
    limit = {"early": 4096, "after the first whole": (smallest + middle) // 2,
             "at the maps' last byte": largest - 1, "at the mesh's last byte": mesh - 1}[where]
    status, out, err = run(["--export", str(tmp_path), "--seed", "1"],
                           preexec=limit_file_size(limit))
    assert (status, out) == (1, ""), err
    assert "File too large" in err
    assert len(err.splitlines()) == 1
    assert os.listdir(tmp_path) == []


# The line the window's start-up prints too, naming the file and the folder.
@pytest.mark.parametrize("library, says", [
    (None, "orvenna: no noise library libPerlin.so in %s\n"),
    (b"", "orvenna: the noise library libPerlin.so in %s cannot be used\n"),
    (b"\x7fELF" + bytes(range(256)) * 16,
     "orvenna: the noise library libPerlin.so in %s cannot be used\n"),
], ids=["missing", "empty file", "not a library"])
def test_noise_library_missing_or_unusable(tmp_path, library, says):
    alone = tmp_path / "bin"
    alone.mkdir()
    shutil.copy2(PROGRAM, alone / "orvenna")
    if library is not None:
        (alone / "libPerlin.so").write_bytes(library)
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    status, out, err = run(["--export", str(out_dir), "--seed", "1"],
                           program=str(alone / "orvenna"))
    assert (status, out) == (1, "")
    assert err == says % os.path.realpath(alone)
    assert os.listdir(out_dir) == []


# ---- the endless world's options ---------------------------------------------------

def test_help_names_the_endless_mode_and_its_place():
    status, out, err = run(["--help"])
    assert (status, err) == (0, "")
    assert "orvenna --endless [--seed N] [--at X,Z]" in out
    for option in ("--endless", "--at X,Z"):
        assert "\n  " + option in out


@pytest.mark.parametrize("args,says", [
    (["--at", "1,2"], "--at goes with --endless"),
    (["--export", "d", "--at", "1,2"], "--at goes with --endless"),
    (["--endless", "--export", "d"], "--endless does not go with --export"),
    (["--export", "d", "--endless", "--at", "0,0"], "--endless does not go with --export"),
    (["--endless", "--at", "1"], "invalid place '1'"),
    (["--endless", "--at", "1,2,3"], "invalid place '1,2,3'"),
    (["--endless", "--at", " 1,2"], "invalid place ' 1,2'"),
    (["--endless", "--at", "1.5,2"], "invalid place '1.5,2'"),
    (["--endless", "--at", "+1,2"], "invalid place '+1,2'"),
    (["--endless", "--at", "0,-21474837731"], "invalid place '0,-21474837731'"),
    (["--endless", "--at", ""], "invalid place ''"),
    (["--endless", "--at"], "option '--at' requires an argument"),
    (["--endless=1"], "unrecognised option '--endless'"),
    (["--endless", "stray"], "unexpected argument 'stray'"),
])
def test_bad_endless_command_line_exits_2_with_one_line_and_a_pointer(tmp_path, args, says):
    args = [str(tmp_path) if arg == "d" else arg for arg in args]
    status, out, err = run(args)
    assert (status, out) == (2, "")
    lines = err.splitlines()
    assert len(lines) == 2 and err.endswith("\n"), err
    assert lines[0].startswith("orvenna: " + says)
    assert lines[1] == "Try 'orvenna --help' for more information."
    assert os.listdir(tmp_path) == []
