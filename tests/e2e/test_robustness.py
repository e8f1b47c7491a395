"""The program against hostile input: noise libraries that lie, libraries planted
where it must not look, a missing display, a GL driver that cannot load, and a
long random walk far past every edge of the terrain.

With --sanitized the programs in --bindir are the address + undefined-behaviour
sanitizer build: each run writes its reports to files instead of stderr, with
LeakSanitizer on at exit, and a test fails on any report.
"""

import math
import os
import random
import re
import shutil
import struct
import subprocess
import time

import pytest

from harness import (ERROR_CAPTION, MAIN_TITLE, PROGRESS_CAPTION, XServer, child_pids,
                     copy_program, ended, log)
from pictures import lit_share, tone_shares

LIBRARY = "libPerlin.so"
# The program with its test-only stderr lines (boxes shown and closed, frames,
# walking keys); everything else about it is the program's.
PROBE = "orvenna_probe"
# What the planted stand-in prints from its constructor when it is loaded.
PLANTED_MARK = "planted noise library loaded"

# Lines of stderr that Mesa itself writes when its driver does not load.
MESA_PREFIXES = ("libGL error:", "libGL warning:", "MESA-LOADER:")

# Under the sanitizers the start-up and the first frames take a while.
SLOW = 60


def install(session, bindir, program, library=None):
    """A copy of `program` in a fresh folder, with `library` beside it as libPerlin.so."""
    folder = os.path.join(session.tmp, "app")
    os.mkdir(folder)
    path = copy_program(bindir, program, folder)
    if library:
        shutil.copy2(library, os.path.join(folder, LIBRARY))
    return path


def close_with_alt_f4(session, program, main, sanitizer, what, status=0):
    session.activate(main)
    session.key("alt+F4")
    got = program.wait_exit(timeout=30)
    log("%s: Alt+F4 -> exit status %s" % (what, got))
    assert got == status, "%s: exit status %s after Alt+F4, not %s\nstderr:\n%s\n%s" % (
        what, got, status, program.stderr_text(), sanitizer.report_text())


def keys_fast(session, keys):
    """Key-downs (each followed by its key-up) as fast as the X server takes them."""
    session.key(*keys, delay=0, timeout=120)


def our_lines(text):
    """The program's own stderr lines: without Mesa's and the probe's."""
    def probe(line):
        parts = line.split()
        try:
            return len(parts) == 2 and float(parts[1]) >= 0
        except ValueError:
            return False
    return [line for line in text.splitlines()
            if line.strip() and not line.startswith(MESA_PREFIXES) and not probe(line)]


def sceneless_run(session, program, boxes, sanitizer, captions, what, status=0):
    """The program shows exactly the boxes `captions`, then a window without a
    scene that takes walking and other keys and closes with `status`."""
    boxes.step_through(captions, timeout=SLOW)
    main = session.wait_for_window(MAIN_TITLE, timeout=SLOW)
    time.sleep(1.0)
    assert not session.boxes(), "%s: a box after the expected ones: %r" % (what, session.boxes())
    session.activate(main)
    shares = tone_shares(session.screenshot(main))
    assert shares["grass"] == 0 and shares["snow"] == 0, "%s: terrain drawn %r" % (what, shares)
    keys_fast(session, ["w"] * 300 + ["a", "s", "d", "q", "Return", "Escape"] * 10)
    time.sleep(0.3)
    assert program.alive(), "%s: keys ended the program" % what
    close_with_alt_f4(session, program, main, sanitizer, what, status)


# ---- noise libraries ----------------------------------------------------------


def test_hostile_library(session, launch, boxes, sanitizer, bindir):
    """NaN, infinite and out-of-range noise and colours: the program starts,
    draws something, walks far off the terrain and closes, all without a fault."""
    s = session
    path = install(s, bindir, PROBE, os.path.join(bindir, "libPerlinHostile.so"))
    program = launch(path, env=sanitizer.env())
    boxes.step_through([PROGRESS_CAPTION] * 3, timeout=SLOW)
    main = s.wait_for_window(MAIN_TITLE, timeout=SLOW)
    s.activate(main)
    shot = s.wait_for(lambda: (lambda im: im if lit_share(im) > 0.05 else None)(
        s.screenshot(main)), "a frame showing something", timeout=SLOW)
    log("hostile library: %d colours, %.1f%% of the window lit" %
        (shot.distinct_colours(), 100 * lit_share(shot)))
    # Out past the far edge, round, and back past the near edge.
    for keys in (["w"] * 400, ["d"] * 45, ["w"] * 400, ["a"] * 90, ["s"] * 800):
        keys_fast(s, keys)
    time.sleep(0.5)
    assert program.alive(), "the program ended while walking"
    close_with_alt_f4(s, program, main, sanitizer, "hostile library")
    sanitizer.assert_clean("hostile library")


_GARBAGE = bytes(random.Random(6).randrange(256) for _ in range(4096))


@pytest.mark.parametrize("what, stub, content", [
    ("without GetNoiseColor", "no_colour", None),
    ("without PerlinNoise2d", "no_noise", None),
    ("not a library at all", None, b"\x7fELF" + _GARBAGE),
    ("an empty file", None, b""),
], ids=["no_colour", "no_noise", "not_a_library", "empty_file"])
def test_unusable_library(session, launch, boxes, sanitizer, bindir, what, stub, content):
    """A libPerlin.so that cannot be bound: the error box and nothing else."""
    library = os.path.join(bindir, "..", "test-libs", stub, LIBRARY) if stub else None
    path = install(session, bindir, PROBE, library)
    if content is not None:
        with open(os.path.join(os.path.dirname(path), LIBRARY), "wb") as f:
            f.write(content)
    program = launch(path, env=sanitizer.env())
    sceneless_run(session, program, boxes, sanitizer, [ERROR_CAPTION], "library " + what, status=1)
    # It was there, and could not be bound: said so, with the folder.
    lines = our_lines(program.stderr_text())
    log("library %s: stderr %r" % (what, lines))
    assert lines == ["orvenna: the noise library libPerlin.so in %s cannot be used" %
                     os.path.dirname(path)], "stderr: %r" % lines
    sanitizer.assert_clean("library " + what)


def planted(bindir):
    return os.path.join(bindir, "..", "test-libs", "planted", LIBRARY)


def test_planted_library(session, launch, boxes, sanitizer, bindir):
    """A library in the working directory or on LD_LIBRARY_PATH is never loaded;
    the same library beside the program is (the control, in the same X session)."""
    s = session
    path = install(s, bindir, PROBE)
    cwd = os.path.join(s.tmp, "cwd")
    search = os.path.join(s.tmp, "search")
    for folder in (cwd, search):
        os.mkdir(folder)
        shutil.copy2(planted(bindir), os.path.join(folder, LIBRARY))
    program = launch(path, env=dict(sanitizer.env(), LD_LIBRARY_PATH=search), cwd=cwd)
    boxes.step_through([ERROR_CAPTION], timeout=SLOW)
    main = s.wait_for_window(MAIN_TITLE, timeout=SLOW)
    assert PLANTED_MARK not in program.stderr_text(), "a planted library was loaded"
    close_with_alt_f4(s, program, main, sanitizer, "planted libraries", status=1)
    assert PLANTED_MARK not in program.stderr_text(), "a planted library was loaded"
    log("planted in the working directory and on LD_LIBRARY_PATH: not loaded")
    sanitizer.assert_clean("planted libraries")

    beside = os.path.join(s.tmp, "beside")
    os.mkdir(beside)
    control_path = copy_program(bindir, PROBE, beside)
    shutil.copy2(planted(bindir), os.path.join(beside, LIBRARY))
    control = launch(control_path, env=sanitizer.env())
    boxes.next(1, PROGRESS_CAPTION, timeout=SLOW)
    assert PLANTED_MARK in control.stderr_text(), \
        "the control: the library beside the program did not load"
    log("control: the same library beside the program is loaded")


# ---- the platform failing -------------------------------------------------------


def displays_in_use():
    """The display numbers some X server may hold: a socket or a lock file in
    /tmp, or an abstract socket of that name (which servers whose /tmp is
    another's leave in the shared namespace)."""
    taken = set()
    if os.path.isdir("/tmp/.X11-unix"):
        taken |= {int(name[1:]) for name in os.listdir("/tmp/.X11-unix") if name[1:].isdigit()}
    taken |= {int(m.group(1)) for m in re.finditer(r"^\.X(\d+)-lock$", "\n".join(os.listdir("/tmp")),
                                                 re.M)}
    with open("/proc/net/unix") as sockets:
        taken |= {int(m.group(1)) for m in re.finditer(r"@/tmp/\.X11-unix/X(\d+)$", sockets.read(),
                                                     re.M)}
    return taken


def test_no_display(sanitizer, bindir, tmp_path):
    """DISPLAY unset: one line on stderr and a non-zero exit, no crash."""
    env = dict(os.environ, **sanitizer.env())
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
        env.pop(name, None)
    result = subprocess.run([os.path.join(bindir, "orvenna")], env=env, cwd=str(tmp_path),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=30)
    lines = our_lines(result.stderr.decode(errors="replace"))
    log("no display: exit status %d, stderr %r" % (result.returncode, lines))
    assert 0 < result.returncode < 128, "exit status %d (a signal or success)" % result.returncode
    assert result.returncode != 86, "a sanitizer report ended the run"
    assert lines == ["orvenna: cannot open a window: DISPLAY is not set"], \
        "expected one stderr line, got %r" % lines
    sanitizer.assert_clean("no display")


def test_display_that_does_not_answer(sanitizer, bindir, tmp_path):
    """DISPLAY naming a display no server answers: one line that names it, status 1."""
    # A display number past any the tests' servers take, whose socket is not there.
    number = next(n for n in range(30000, 31000) if n not in displays_in_use())
    env = dict(os.environ, **sanitizer.env(), DISPLAY=":%d" % number)
    for name in ("WAYLAND_DISPLAY", "XAUTHORITY"):
        env.pop(name, None)
    result = subprocess.run([os.path.join(bindir, "orvenna")], env=env, cwd=str(tmp_path),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=30)
    lines = our_lines(result.stderr.decode(errors="replace"))
    log("display :%d: exit status %d, stderr %r" % (number, result.returncode, lines))
    assert result.returncode == 1, "exit status %d" % result.returncode
    assert lines == ["orvenna: cannot open the display :%d (no server is listening)" % number], \
        "stderr: %r" % lines
    assert result.stdout == b"", "stdout: %r" % result.stdout
    sanitizer.assert_clean("a display that does not answer")


def write_cookie(path, cookie):
    """An Xauthority file holding `cookie` (bytes) for every display, or
    nothing at all for None: one entry of the wildcard family, with no address
    and no display number, which Xlib offers to any server."""
    def counted(data):
        return struct.pack(">H", len(data)) + data
    with open(path, "wb") as f:
        if cookie is not None:
            f.write(struct.pack(">H", 0xFFFF) + counted(b"") + counted(b"") +
                    counted(b"MIT-MAGIC-COOKIE-1") + counted(cookie))


@pytest.mark.parametrize("cookie, says", [
    (None, "Authorization required"),
    (bytes(16), "Invalid MIT-MAGIC-COOKIE-1 key"),
], ids=["no cookie", "another cookie"])
def test_display_that_refuses(sanitizer, bindir, tmp_path, cookie, says):
    """An X server that lets in only clients with its cookie, and the program
    without it: one line naming the display with the server's own reason
    (not SDL's "x11 not available"), status 1, no window."""
    server_auth = str(tmp_path / "server.auth")
    client_auth = str(tmp_path / "client.auth")
    write_cookie(server_auth, os.urandom(16))
    write_cookie(client_auth, cookie)
    server = XServer(str(tmp_path / "xvfb.log"), auth=server_auth)
    try:
        env = dict(os.environ, **sanitizer.env(), DISPLAY=server.display,
                   XAUTHORITY=client_auth)
        env.pop("WAYLAND_DISPLAY", None)
        result = subprocess.run([os.path.join(bindir, "orvenna")], env=env, cwd=str(tmp_path),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=30)
    finally:
        server.close()
    lines = our_lines(result.stderr.decode(errors="replace"))
    log("display %s refusing (%s): exit status %d, stderr %r" % (
        server.display, "another cookie" if cookie else "no cookie", result.returncode, lines))
    assert result.returncode == 1, "exit status %d" % result.returncode
    prefix = "orvenna: cannot open the display %s (the X server refused it: " % server.display
    assert len(lines) == 1 and lines[0].startswith(prefix) and lines[0].endswith(")"), \
        "stderr: %r" % lines
    assert says in lines[0], "stderr: %r" % lines
    assert result.stdout == b"", "stdout: %r" % result.stdout
    sanitizer.assert_clean("a display that refuses the program")


@pytest.mark.parametrize("when", ["walk", "box"])
def test_display_goes_away(session, launch, boxes, sanitizer, bindir, when):
    """The X server ends under the program, in the walk or at a box: it ends at once with
    status 1 and one line, and leaves no process behind."""
    s = session
    program = launch(install(s, bindir, PROBE, os.path.join(bindir, LIBRARY)),
                     env=sanitizer.env())
    if when == "walk":
        boxes.step_through([PROGRESS_CAPTION] * 3, timeout=SLOW)
        main = s.wait_for_window(MAIN_TITLE, timeout=SLOW)
        s.activate(main)
        s.wait_for(lambda: program.frames(), "the first frame", timeout=SLOW)
    else:
        boxes.next(1, PROGRESS_CAPTION, timeout=SLOW)
    children = child_pids(program.pid)
    t0 = time.monotonic()
    s.server.process.kill()
    s.server.process.wait()
    status = program.wait_exit(timeout=10)
    elapsed = time.monotonic() - t0
    lines = our_lines(program.stderr_text())
    log("the X server killed (%s): status %s after %.3f s, stderr %r" % (when, status, elapsed,
                                                                          lines))
    assert status == 1, "status %s once the display went away" % status
    assert elapsed < 5.0, "%.1f s to end once the display went away" % elapsed
    assert lines == ["orvenna: the display went away"], "stderr: %r" % lines
    for child in children:
        assert ended(child), "process %d outlived the program" % child


def test_gl_context_fails(session, launch, boxes, sanitizer, bindir):
    """No GL driver can load: the start-up runs, nothing is drawn, no box beyond
    the three progress boxes, one line on stderr, keys and close are harmless."""
    empty = os.path.join(session.tmp, "no-drivers")
    os.mkdir(empty)
    # Mesa finds no DRI driver there; GLX falls back to an indirect context,
    # which the X server refuses, so creating the context fails.
    env = dict(sanitizer.env(), LIBGL_DRIVERS_PATH=empty)
    program = launch(install(session, bindir, PROBE, os.path.join(bindir, LIBRARY)), env=env)
    sceneless_run(session, program, boxes, sanitizer, [PROGRESS_CAPTION] * 3, "no GL context")
    lines = our_lines(program.stderr_text())
    log("no GL context: stderr %r" % lines)
    assert len(lines) == 1, "expected one stderr line of ours, got %r" % lines
    sanitizer.assert_clean("no GL context")


# ---- the long walk ------------------------------------------------------------

OTHER_KEYS = ["q", "x", "1", "space", "Left", "Right", "Up", "Down", "Tab", "Return", "Escape",
              "F1", "shift+w", "shift+a", "W", "D", "Shift_L", "Control_L", "BackSpace"]
WALK_KEYS = {"w", "s", "a", "d", "W", "D", "shift+w", "shift+a"}


def walk_plan(seed, total):
    """`total` key names: random keys of every kind, then long walks along two
    headings 90 degrees apart, each out past one edge, back past the opposite
    one and home again."""
    rng = random.Random(seed)
    out, back = 1000, 2000  # 5000 and 10000 units: four times the half-width and more
    walks = (["w"] * out + ["s"] * back + ["w"] * out) * 2
    turn = ["d"] * 45
    randoms = total - len(walks) - len(turn)
    keys = [rng.choice(["w", "w", "s", "a", "d", rng.choice(OTHER_KEYS)]) for _ in range(randoms)]
    half = len(walks) // 2
    return keys + walks[:half] + turn + walks[half:]


def trace(keys):
    """Grid coordinates the eye passes through, walking as the program walks."""
    heading, x, z = 90.0, 0.0, 0.0
    dx, dz = math.cos(90 * 0.017453292222222222), math.sin(90 * 0.017453292222222222)
    us, vs = [], []
    for k in keys:
        k = k[-1].lower()
        if k == "a":
            heading -= 2
        elif k == "d":
            heading += 2
        elif k in "ws":
            sign = 1 if k == "w" else -1
            x += sign * 5 * dx
            z += sign * 5 * dz
        else:
            continue
        a = heading * 0.017453292222222222
        dx, dz = math.cos(a), math.sin(a)
        us.append((1250 + x) / 10)
        vs.append((1250 + z) / 10)
    return us, vs


@pytest.mark.sanitized_only
def test_sanitizer_session(session, launch, boxes, sanitizer, bindir):
    """Start-up, 10,000 random key-downs with long walks past every edge, close."""
    total = 10000
    keys = walk_plan(20261222, total)
    us, vs = trace(keys)
    log("planned walk: u %.0f .. %.0f, v %.0f .. %.0f (the grid is 0 .. 250)" %
        (min(us), max(us), min(vs), max(vs)))
    assert min(us) < -100 and min(vs) < -100 and max(us) > 350 and max(vs) > 350, \
        "the planned walk does not go far past every edge"
    walking = sum(1 for k in keys if k in WALK_KEYS)
    s = session
    program = launch(install(s, bindir, PROBE, os.path.join(bindir, LIBRARY)),
                     env=sanitizer.env())
    boxes.step_through([PROGRESS_CAPTION] * 3, timeout=SLOW)
    main = s.wait_for_window(MAIN_TITLE, timeout=SLOW)
    s.activate(main)
    t0 = time.monotonic()
    for i in range(0, total, 500):
        keys_fast(s, keys[i:i + 500])
        assert program.alive(), "the program ended after %d keys" % (i + 500)
    handled = s.wait_for(
        lambda: (lambda n: n if n >= walking else None)(
            sum(1 for e, _ in program.probe_events() if e == "walk")),
        "%d walking keys to be handled" % walking, timeout=120)
    log("%d keys sent, %d walking keys handled in %.1f s" %
        (total, handled, time.monotonic() - t0))
    assert handled == walking, "%d walking keys handled, %d sent" % (handled, walking)
    close_with_alt_f4(s, program, main, sanitizer, "sanitizer session")
    sanitizer.assert_clean("sanitizer session")
