#!/usr/bin/env python3
"""The program against hostile input: noise libraries that lie, libraries planted
where it must not look, a missing display, a GL driver that cannot load, and a
long random walk far past every edge of the terrain.

Usage: robustness.py <scenario> <bin-dir> [sanitized]. With `sanitized` the
programs in bin-dir are the address + undefined-behaviour sanitizer build: each
run writes its reports to files instead of stderr, with LeakSanitizer on at
exit, and a scenario fails on any report. Each scenario starts its own X server
on a display from 200 to 249.
"""

import glob
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from e2e import tone_shares  # noqa: E402
from harness import ERROR_CAPTION, MAIN_TITLE, PROGRESS_CAPTION, Failure, check, log  # noqa: E402

DISPLAYS = range(200, 250)
HERE = os.path.dirname(os.path.abspath(__file__))
SUPPRESSIONS = os.path.join(HERE, "lsan.supp")
LIBRARY = "libPerlin.so"
# The program with its test-only stderr lines (boxes shown and closed, frames,
# walking keys); everything else about it is the program's.
PROBE = "orvenna_probe"
# What the planted stand-in prints from its constructor when it is loaded.
PLANTED_MARK = "planted noise library loaded"

# Lines of stderr that Mesa itself writes when its driver does not load.
MESA_PREFIXES = ("libGL error:", "libGL warning:", "MESA-LOADER:")


def preloads(program):
    """The program's shared sanitizer runtime (it must come first), then the Mesa
    modules that GL loads at run time."""
    found = []
    ldd = subprocess.run(["ldd", program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         timeout=30).stdout.decode(errors="replace")
    for line in ldd.splitlines():
        parts = line.split()
        if parts and parts[0].startswith("libasan.so") and len(parts) >= 3:
            found.append(parts[2])
    for name in ("libGLX_mesa.so.0", "dri/swrast_dri.so"):
        for folder in ("/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu"):
            path = os.path.join(folder, name)
            if os.path.exists(path):
                found.append(path)
                break
    return found


class Run:
    """How the scenario runs programs: plain, or under the sanitizers with their
    reports sent to files in a folder of their own."""

    def __init__(self, bindir, sanitized):
        self.bindir = bindir
        self.sanitized = sanitized
        # Outside every X session's scratch folder, which goes when the session
        # ends: the reports are read after that.
        self.reports = tempfile.mkdtemp(prefix="orvenna-sanitizer-") if sanitized else None

    def close(self):
        if self.reports:
            shutil.rmtree(self.reports, ignore_errors=True)

    def env(self):
        if not self.sanitized:
            return {}
        base = os.path.join(self.reports, "report")
        return {
            # exitcode: a report that does reach the end of the run still fails it.
            "ASAN_OPTIONS": "log_path=%s:halt_on_error=1:detect_leaks=1:exitcode=86:"
                            "detect_stack_use_after_return=1:check_initialization_order=1" % base,
            "UBSAN_OPTIONS": "log_path=%s:halt_on_error=1:print_stacktrace=1" % base,
            "LSAN_OPTIONS": "suppressions=%s:print_suppressions=0" % SUPPRESSIONS,
            # The GL driver modules unload before the leak check at exit, and
            # with them the globals through which they still reach what they
            # allocated, which would then look leaked. Loaded up front (after
            # the sanitizer runtime, which must come first) they stay mapped;
            # the program loads them all the same.
            "LD_PRELOAD": " ".join(preloads(os.path.join(self.bindir, "orvenna"))),
        }

    def report_text(self):
        """Every sanitizer report the runs so far wrote, or an empty string."""
        if not self.sanitized:
            return ""
        texts = []
        for path in sorted(glob.glob(os.path.join(self.reports, "report*"))):
            with open(path, errors="replace") as f:
                texts.append("%s:\n%s" % (os.path.basename(path), f.read()))
        return "\n".join(texts)

    def check_clean(self, what):
        if not self.sanitized:
            return
        reports = self.report_text()
        check(not reports, "%s: sanitizer reports\n%s" % (what, reports))
        log("%s: no sanitizer report" % what)


def install(s, bindir, program, library=None):
    """A copy of `program` in a fresh folder, with `library` beside it as libPerlin.so."""
    folder = os.path.join(s.tmp, "app")
    os.mkdir(folder)
    shutil.copy2(os.path.join(bindir, program), folder)
    if library:
        shutil.copy2(library, os.path.join(folder, LIBRARY))
    return os.path.join(folder, program)


def close_with_alt_f4(s, main, run, what):
    s.activate(main)
    s.key("alt+F4")
    status = s.wait_exit(timeout=30)
    log("%s: Alt+F4 -> exit status %s" % (what, status))
    check(status == 0, "%s: exit status %s after Alt+F4\nstderr:\n%s\n%s" %
          (what, status, s.stderr_text(), run.report_text()))


def keys_fast(s, keys):
    """Key-downs (each followed by its key-up) as fast as the X server takes them."""
    harness.run(["xdotool", "key", "--delay", "0"] + list(keys), env=s.env(), timeout=120)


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


def lit_share(image):
    pixels = image.pixels()
    return sum(1 for p in pixels if max(p) > 24) / len(pixels)


def closed_boxes(s):
    return sum(1 for e, _ in s.probe_events() if e == "box-closed")


def wait_for_boxes(s, captions):
    """Close the message boxes one by one, each with Return as a user would,
    checking they come in the order of `captions` and one at a time. A box is
    known closed when the program says so: the next box may get the same
    window id from the X server."""
    for i, caption in enumerate(captions):
        boxes = s.wait_for(lambda: [w for w in s.program_windows() if w.name != MAIN_TITLE],
                           "message box %d (%s)" % (i + 1, caption), timeout=60)
        check(len(boxes) == 1, "more than one message box at once: %r" % boxes)
        box = boxes[0]
        check(box.name == caption, "box %d is %r, not %r" % (i + 1, box.name, caption))
        s.activate(box)
        s.key("Return")
        # A key that comes while the box is still setting itself up can be
        # lost on a loaded machine: while this box is still open, send another
        # to it alone.
        for attempt in range(4):
            try:
                s.wait_for(lambda: closed_boxes(s) > i, "box %d to close" % (i + 1), timeout=5)
                break
            except Failure:
                if attempt == 3 or not s.alive():
                    raise
                try:
                    harness.run(["xdotool", "key", "--window", box.id, "Return"], env=s.env())
                except Failure:
                    pass  # it went meanwhile


def sceneless_run(s, run, boxes, what):
    """The program shows exactly `boxes`, then a window without a scene that
    takes walking and other keys and closes with status 0."""
    wait_for_boxes(s, boxes)
    main = s.wait_for_window(MAIN_TITLE)
    time.sleep(1.0)
    others = [w for w in s.program_windows() if w.name != MAIN_TITLE]
    check(not others, "%s: a box after the expected ones: %r" % (what, others))
    s.activate(main)
    shares = tone_shares(s.screenshot(main))
    check(shares["grass"] == 0 and shares["snow"] == 0, "%s: terrain drawn" % what)
    keys_fast(s, ["w"] * 300 + ["a", "s", "d", "q", "Return", "Escape"] * 10)
    time.sleep(0.3)
    check(s.alive(), "%s: keys ended the program" % what)
    close_with_alt_f4(s, main, run, what)


# ---- noise libraries ----------------------------------------------------------


def scenario_hostile_library(run):
    """NaN, infinite and out-of-range noise and colours: the program starts,
    draws something, walks far off the terrain and closes, all without a fault."""
    with harness.session(DISPLAYS) as s:
        program = install(s, run.bindir, PROBE, os.path.join(run.bindir, "libPerlinHostile.so"))
        s.launch(program, env=run.env())
        wait_for_boxes(s, [PROGRESS_CAPTION] * 3)
        main = s.wait_for_window(MAIN_TITLE)
        s.activate(main)
        # The first frames may take a while under the sanitizers.
        shot = s.wait_for(lambda: (lambda im: im if lit_share(im) > 0.05 else None)(
            s.screenshot(main)), "a frame showing something", timeout=60)
        log("hostile library: %d colours, %.1f%% of the window lit" %
            (shot.distinct_colours(), 100 * lit_share(shot)))
        # Out past the far edge, round, and back past the near edge.
        for keys in (["w"] * 400, ["d"] * 45, ["w"] * 400, ["a"] * 90, ["s"] * 800):
            keys_fast(s, keys)
        time.sleep(0.5)
        check(s.alive(), "the program ended while walking")
        close_with_alt_f4(s, main, run, "hostile library")
    run.check_clean("hostile library")


def scenario_unusable_library(run):
    """A libPerlin.so that cannot be bound: the error box and nothing else."""
    stubs = os.path.join(run.bindir, "..", "test-libs")
    garbage = bytes(random.Random(6).randrange(256) for _ in range(4096))
    cases = [
        ("without GetNoiseColor", os.path.join(stubs, "no_colour", LIBRARY), None),
        ("without PerlinNoise2d", os.path.join(stubs, "no_noise", LIBRARY), None),
        ("not a library at all", None, b"\x7fELF" + garbage),
        ("an empty file", None, b""),
    ]
    for what, library, content in cases:
        with harness.session(DISPLAYS) as s:
            program = install(s, run.bindir, PROBE, library)
            if content is not None:
                with open(os.path.join(os.path.dirname(program), LIBRARY), "wb") as f:
                    f.write(content)
            s.launch(program, env=run.env())
            sceneless_run(s, run, [ERROR_CAPTION], "library " + what)
        run.check_clean("library " + what)


def scenario_planted_library(run):
    """A library in the working directory or on LD_LIBRARY_PATH is never loaded;
    the same library beside the program is (the control)."""
    planted = os.path.join(run.bindir, "..", "test-libs", "planted", LIBRARY)
    with harness.session(DISPLAYS) as s:
        program = install(s, run.bindir, PROBE)
        cwd = os.path.join(s.tmp, "cwd")
        search = os.path.join(s.tmp, "search")
        for folder in (cwd, search):
            os.mkdir(folder)
            shutil.copy2(planted, os.path.join(folder, LIBRARY))
        env = dict(run.env(), LD_LIBRARY_PATH=search)
        s.launch(program, env=env, cwd=cwd)
        wait_for_boxes(s, [ERROR_CAPTION])
        main = s.wait_for_window(MAIN_TITLE)
        check(PLANTED_MARK not in s.stderr_text(), "a planted library was loaded")
        close_with_alt_f4(s, main, run, "planted libraries")
        check(PLANTED_MARK not in s.stderr_text(), "a planted library was loaded")
        log("planted in the working directory and on LD_LIBRARY_PATH: not loaded")
    run.check_clean("planted libraries")

    with harness.session(DISPLAYS) as s:
        program = install(s, run.bindir, PROBE, planted)
        s.launch(program, env=run.env())
        s.wait_for(lambda: [w for w in s.program_windows() if w.name == PROGRESS_CAPTION],
                   "the first progress box")
        check(PLANTED_MARK in s.stderr_text(), "the control: the library beside it did not load")
        log("control: the same library beside the program is loaded")


# ---- the platform failing -------------------------------------------------------


def scenario_no_display(run):
    """DISPLAY unset: one line on stderr and a non-zero exit, no crash."""
    folder = os.path.join(os.environ.get("TMPDIR", "/tmp"), "orvenna-nodisplay-%d" % os.getpid())
    os.makedirs(folder, exist_ok=True)
    try:
        env = dict(os.environ, **run.env())
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
            env.pop(name, None)
        result = subprocess.run([os.path.join(run.bindir, "orvenna")], env=env, cwd=folder,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=30)
        lines = our_lines(result.stderr.decode(errors="replace"))
        log("no display: exit status %d, stderr %r" % (result.returncode, lines))
        check(result.returncode > 0 and result.returncode < 128,
              "exit status %d (a signal or success)" % result.returncode)
        check(result.returncode != 86, "a sanitizer report ended the run")
        check(len(lines) == 1, "expected one stderr line, got %r" % lines)
        run.check_clean("no display")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def scenario_gl_context_fails(run):
    """No GL driver can load: the start-up runs, nothing is drawn, no box beyond
    the three progress boxes, one line on stderr, keys and close are harmless."""
    with harness.session(DISPLAYS) as s:
        empty = os.path.join(s.tmp, "no-drivers")
        os.mkdir(empty)
        # Mesa finds no DRI driver there; GLX falls back to an indirect context,
        # which the X server refuses, so creating the context fails.
        env = dict(run.env(), LIBGL_DRIVERS_PATH=empty)
        program = install(s, run.bindir, PROBE, os.path.join(run.bindir, LIBRARY))
        s.launch(program, env=env)
        sceneless_run(s, run, [PROGRESS_CAPTION] * 3, "no GL context")
        lines = our_lines(s.stderr_text())
        log("no GL context: stderr %r" % lines)
        check(len(lines) == 1, "expected one stderr line of ours, got %r" % lines)
    run.check_clean("no GL context")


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


def scenario_sanitizer_session(run):
    """Start-up, 10,000 random key-downs with long walks past every edge, close."""
    total = 10000
    keys = walk_plan(20261222, total)
    us, vs = trace(keys)
    log("planned walk: u %.0f .. %.0f, v %.0f .. %.0f (the grid is 0 .. 250)" %
        (min(us), max(us), min(vs), max(vs)))
    check(min(us) < -100 and min(vs) < -100 and max(us) > 350 and max(vs) > 350,
          "the planned walk does not go far past every edge")
    walking = sum(1 for k in keys if k in WALK_KEYS)
    with harness.session(DISPLAYS) as s:
        program = install(s, run.bindir, PROBE, os.path.join(run.bindir, LIBRARY))
        s.launch(program, env=run.env())
        wait_for_boxes(s, [PROGRESS_CAPTION] * 3)
        main = s.wait_for_window(MAIN_TITLE)
        s.activate(main)
        t0 = time.monotonic()
        for i in range(0, total, 500):
            keys_fast(s, keys[i:i + 500])
            check(s.alive(), "the program ended after %d keys" % (i + 500))
        handled = s.wait_for(
            lambda: (lambda n: n if n >= walking else None)(
                sum(1 for e, _ in s.probe_events() if e == "walk")),
            "%d walking keys to be handled" % walking, timeout=120)
        log("%d keys sent, %d walking keys handled in %.1f s" %
            (total, handled, time.monotonic() - t0))
        check(handled == walking, "%d walking keys handled, %d sent" % (handled, walking))
        close_with_alt_f4(s, main, run, "sanitizer session")
    run.check_clean("sanitizer session")


SCENARIOS = {
    "hostile_library": scenario_hostile_library,
    "unusable_library": scenario_unusable_library,
    "planted_library": scenario_planted_library,
    "no_display": scenario_no_display,
    "gl_context_fails": scenario_gl_context_fails,
    "sanitizer_session": scenario_sanitizer_session,
}


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in SCENARIOS or \
            (len(sys.argv) == 4 and sys.argv[3] != "sanitized"):
        print("usage: %s {%s} <bin-dir> [sanitized]" % (sys.argv[0], "|".join(SCENARIOS)),
              file=sys.stderr)
        return 2
    run = Run(os.path.abspath(sys.argv[2]), len(sys.argv) == 4)
    try:
        SCENARIOS[sys.argv[1]](run)
    except Failure as e:
        print("FAILED: %s" % e, file=sys.stderr, flush=True)
        reports = run.report_text()
        if reports and reports not in str(e):
            print("sanitizer reports:\n%s" % reports, file=sys.stderr, flush=True)
        return 1
    finally:
        run.close()
    print("passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
