"""The built program's command line, run without any display.

ORVENNA_BIN_DIR names the folder of the built program and its noise library;
ORVENNA_VERSION the project's version number, as the build has it.
"""
import os
import resource
import shutil
import signal
import stat
import subprocess
import tempfile

import pytest

from pngcheck import read_png

BIN_DIR = os.environ["ORVENNA_BIN_DIR"]
PROGRAM = os.path.join(BIN_DIR, "orvenna")
VERSION = os.environ["ORVENNA_VERSION"]
NO_LIBRARY = "Не могу найти необходимую ДЛЛ!"
NOBODY = 65534


def run(args, program=PROGRAM, preexec=None, timeout=60):
    """Run the program with no display of any kind; (exit status, stdout, stderr)."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run([program] + args, env=env, capture_output=True, timeout=timeout,
                          preexec_fn=preexec, stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def export(folder, *extra):
    status, out, err = run(["--export", str(folder)] + list(extra))
    assert status == 0, err
    assert err == ""
    return out


# ---- help and version ----------------------------------------------------------

def test_help_goes_to_stdout_and_names_every_option():
    status, out, err = run(["--help"])
    assert (status, err) == (0, "")
    assert out.startswith("Usage: orvenna ")
    for option in ("--seed N", "--export DIR", "--help", "--version"):
        assert option in out


def test_version_is_the_projects_number_with_a_licence():
    status, out, err = run(["--version"])
    assert (status, err) == (0, "")
    lines = out.splitlines()
    assert lines[0] == "orvenna " + VERSION
    assert any(line.startswith("License: ") for line in lines[1:])


def test_help_wins_over_what_follows_it():
    assert run(["--help", "--bogus", "stray"])[0] == 0


# ---- bad command lines: a message and the usage on stderr, exit 2 -------------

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
    (["--help=yes"], "unrecognised option '--help'"),
    (["--bogus"], "unrecognised option '--bogus'"),
    (["-x"], "unrecognised option '-x'"),
    (["stray"], "unexpected argument 'stray'"),
    (["--seed", "5", "stray"], "unexpected argument 'stray'"),
])
def test_bad_command_line_exits_2_with_usage_on_stderr(args, says):
    status, out, err = run(args)
    assert status == 2
    assert out == ""
    assert err.startswith("orvenna: " + says)
    assert "Usage: orvenna " in err


# ---- export ----------------------------------------------------------------------

def test_same_seed_writes_identical_maps_of_the_right_kind(tmp_path):
    first, second, other = tmp_path / "a", tmp_path / "b", tmp_path / "c"
    for folder in (first, second, other):
        folder.mkdir()
    assert export(first, "--seed", "1234") == "1234\n"
    assert export(second, "--seed", "1234") == "1234\n"
    export(other, "--seed", "1235")
    assert sorted(os.listdir(first)) == ["colour.png", "height.png", "terrain.glb"]
    for name in ("height.png", "colour.png", "terrain.glb"):
        assert (first / name).read_bytes() == (second / name).read_bytes(), name
        assert (first / name).read_bytes() != (other / name).read_bytes(), name

    width, height, kind, rows = read_png(first / "height.png")
    assert (width, height, kind) == (250, 250, 0)
    assert len(set(b"".join(rows))) > 16, "the height map is nearly flat"
    width, height, kind, rows = read_png(first / "colour.png")
    assert (width, height, kind) == (250, 250, 2)
    assert len(set(b"".join(rows))) > 16, "the colour map is nearly one colour"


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
    for name in ("height.png", "colour.png"):
        assert (first / name).read_bytes() == (second / name).read_bytes(), name


def test_export_replaces_old_maps_whole(tmp_path):
    (tmp_path / "height.png").write_bytes(b"old")
    export(tmp_path, "--seed", "7")
    assert read_png(tmp_path / "height.png")[:3] == (250, 250, 0)
    assert sorted(os.listdir(tmp_path)) == ["colour.png", "height.png", "terrain.glb"]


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


def test_read_only_folder(open_tmp):
    folder = os.path.join(open_tmp, "ro")
    os.mkdir(folder, 0o555)
    os.chmod(folder, 0o555)
    # Root writes anywhere; the program then runs as a user the mode binds.
    preexec = as_nobody if os.geteuid() == 0 else None
    status, out, err = run(["--export", folder, "--seed", "1"], preexec=preexec)
    assert (status, out) == (1, ""), err
    assert "Permission denied" in err
    assert os.listdir(folder) == []


# About 56 kB of height map, 190 kB of colour map and 2.2 MB of mesh: the first
# limit stops the first file, the second lets it through and stops the second,
# the third stops only the mesh; a later file's failure must take the earlier
# ones away again.
@pytest.mark.parametrize("limit", [4096, 120000, 1000000])
def test_disk_full(tmp_path, limit):
    status, out, err = run(["--export", str(tmp_path), "--seed", "1"],
                           preexec=limit_file_size(limit))
    assert (status, out) == (1, ""), err
    assert "File too large" in err
    assert os.listdir(tmp_path) == []


def test_missing_noise_library(tmp_path):
    alone = tmp_path / "bin"
    alone.mkdir()
    shutil.copy2(PROGRAM, alone / "orvenna")
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    status, out, err = run(["--export", str(out_dir), "--seed", "1"],
                           program=str(alone / "orvenna"))
    assert (status, out) == (1, "")
    assert NO_LIBRARY in err
    assert os.listdir(out_dir) == []
