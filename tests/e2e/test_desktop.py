"""The program on a desktop: sizes that follow the font resolution (Xft.dpi),
the fixed frame the main window asks for, SIGINT and SIGTERM at a box and in
the walk, the boxes' helper missing or dying, and the command of the installed
Debian package.

Screenshots of the boxes and the window go to $ORVENNA_E2E_SHOTS (or the
test's scratch folder); their paths are printed (-s shows them):
ORVENNA_E2E_SHOTS=/tmp/shots python3 -m pytest tests/e2e/test_desktop.py -k scaling -s
"""

import os
import shutil
import signal

import pytest

from box_text import assert_box_texts, box_drawn, box_layout
from harness import (ERROR_CAPTION, MAIN_TITLE, PROGRESS_CAPTION, PROGRESS_TEXTS,
                     assert_ends_with_zero, child_pids, copy_program, ended, log, set_xft_dpi,
                     wait_until)
from pictures import lit_share, percentages, tone_shares

PROGRAM = "orvenna"
PROBE = "orvenna_probe"

# The main window's client area at each font resolution; 96 is also what an
# unset Xft.dpi means.
CLIENT_SIZES = {96: (419, 284), 144: (629, 426), 192: (838, 568)}

# _MOTIF_WM_HINTS of the main window: flags (functions | decorations),
# functions (move | close), decorations (border | title | menu).
FIXED_FRAME_HINTS = (0x3, 0x24, 0x1a)

# Below this client width openbox cuts the progress boxes' caption in the
# title bar (measured: cut at 300 px, whole at 330 px).
WHOLE_CAPTION_WIDTH = 330

# The same terrain at every resolution, its start view nearly all ground
# (97% lit): a picture left at the old size in the grown window would light
# about a quarter of it at 192 dpi.
SEED = "1234"


def settled_frame(session, box):
    """The box's frame once the window manager has stopped moving it, and a
    screenshot of the screen taken while it stood there."""
    for _ in range(10):
        frame = session.frame_of(box)
        root = session.screenshot()
        if session.frame_of(box) == frame:
            break
    return frame, root


def frame_picture(root, frame):
    left, top, right, bottom = frame
    left, top = max(left, 0), max(top, 0)
    right, bottom = min(right, root.width), min(bottom, root.height)
    return root.crop(left, top, right - left, bottom - top)


def wait_for_picture(session, main, what, timeout=15):
    """A screenshot of the main window once a frame has been drawn in it."""
    return session.wait_for(lambda: (lambda im: im if im.distinct_colours() > 200 else None)(
        session.screenshot(main)), what, timeout)


def assert_fixed_frame(session, main, size, what):
    """Move and close only, border, title and menu; no size but `size`."""
    hints = session.motif_hints(main)
    log("%s: _MOTIF_WM_HINTS %s" % (what, hints and ", ".join("0x%x" % v for v in hints)))
    assert hints is not None and tuple(hints[:3]) == FIXED_FRAME_HINTS, \
        "%s: _MOTIF_WM_HINTS %r, not flags, functions, decorations %r" % (
            what, hints, FIXED_FRAME_HINTS)
    sizes = session.size_hints(main)
    log("%s: WM_NORMAL_HINTS %r" % (what, sizes))
    assert sizes.get("minimum") == size and sizes.get("maximum") == size, \
        "%s: the window can be resized: WM_NORMAL_HINTS %r, client %dx%d" % (
            (what, sizes) + size)


def run_at(session, launch, boxes, bindir, shots, dpi):
    """One run of the program at the server's current Xft.dpi (`dpi` names
    it): the boxes read and measured, the main window measured and closed.
    Returns what was measured."""
    s = session
    program = launch(os.path.join(bindir, PROGRAM), args=["--seed", SEED])
    measured = {"boxes": []}

    def look(number, box):
        shot = s.settled_picture(box, "%d dpi, box %d drawn" % (dpi, number), ready=box_drawn)
        frame, root = settled_frame(s, box)
        shots.save(frame_picture(root, frame), "%d-box%d-framed" % (dpi, number))
        icon, lines = box_layout(shot)
        assert len(lines) >= 2, "%d dpi, box %d: not a text and a button label (%d lines)" % (
            dpi, number, len(lines))
        measured["boxes"].append({"size": (box.width, box.height), "icon": icon,
                                  "text height": len(lines[0]), "text width": len(lines[0][0])})
        log("%d dpi, box %d: client %dx%d, icon %d px wide, text %dx%d px" % (
            dpi, number, box.width, box.height, icon, len(lines[0][0]), len(lines[0])))
        return shot

    box_shots = boxes.step_through([PROGRESS_CAPTION] * 3, look=look)
    main = s.wait_for_window(MAIN_TITLE)
    s.activate(main)
    picture = wait_for_picture(s, main, "the terrain at %d dpi" % dpi)
    x, y, width, height = s.geometry(main)
    log("%d dpi: main window client %dx%d" % (dpi, width, height))
    assert (width, height) == CLIENT_SIZES[dpi], "%d dpi: client area %dx%d, not %dx%d" % (
        (dpi, width, height) + CLIENT_SIZES[dpi])
    assert_fixed_frame(s, main, CLIENT_SIZES[dpi], "%d dpi" % dpi)
    shots.save(picture, "%d-main" % dpi)
    frame, root = settled_frame(s, main)
    shots.save(frame_picture(root, frame), "%d-main-framed" % dpi)
    measured["lit"] = lit_share(picture)
    log("%d dpi: %.1f%% of the picture lit, tones %s" % (
        dpi, 100 * measured["lit"], percentages(tone_shares(picture))))
    # The texts last: the reference program needs the screen to itself.
    assert_box_texts(s, bindir, box_shots, PROGRESS_TEXTS)
    s.activate(main)
    assert_ends_with_zero(program, "Alt+F4 at %d dpi" % dpi, lambda: s.key("alt+F4"))
    return measured


def test_scaling(session, launch, boxes, bindir, shots):
    """Window, boxes, icons and text grow with Xft.dpi: unset (96), 144 and 192,
    one after the other in one X session, the same terrain each time."""
    runs = {}
    for dpi in (96, 144, 192):
        if dpi != 96:  # 96 is the run with Xft.dpi unset
            set_xft_dpi(session.env(), dpi)
        runs[dpi] = run_at(session, launch, boxes, bindir, shots, dpi)

    for number, box in enumerate(runs[96]["boxes"], 1):
        assert box["size"][0] >= WHOLE_CAPTION_WIDTH, \
            "96 dpi, box %d: %d px wide, the title bar cuts its caption" % (number, box["size"][0])
    for dpi in (144, 192):
        factor = dpi / 96
        for number, (small, large) in enumerate(zip(runs[96]["boxes"], runs[dpi]["boxes"]), 1):
            # The frame's text and buttons keep their size: a little under the factor.
            assert large["size"][0] >= 0.9 * factor * small["size"][0], \
                "%d dpi, box %d: %d px wide, at 96 dpi %d" % (dpi, number, large["size"][0],
                                                             small["size"][0])
            assert large["size"][1] > small["size"][1], \
                "%d dpi, box %d: %d px high, at 96 dpi %d" % (dpi, number, large["size"][1],
                                                             small["size"][1])
            for part in ("text height", "icon"):
                ratio = large[part] / small[part]
                assert 0.8 * factor <= ratio <= 1.2 * factor, \
                    "%d dpi, box %d: %s %d px, at 96 dpi %d (ratio %.2f)" % (
                        dpi, number, part, large[part], small[part], ratio)
    for dpi in (144, 192):
        assert abs(runs[dpi]["lit"] - runs[96]["lit"]) < 0.05, \
            "%d dpi: %.1f%% of the window lit, at 96 dpi %.1f%%" % (
                dpi, 100 * runs[dpi]["lit"], 100 * runs[96]["lit"])


def windows_left(session, program, helpers=()):
    """The windows of the program and of its boxes' helpers (`helpers`: their
    pids) still on the screen once it has ended: the X server destroys them as
    soon as it sees the connection close."""
    pids = {program.pid} | set(helpers)

    def left():
        return [w for w in session.windows() if w.pid in pids]
    try:
        wait_until(lambda: not left(), "the program's windows to go", timeout=2.0)
        return []
    except AssertionError:
        return left()


def helper_of(program):
    """The pid of the program's boxes' helper, the one child it has while a
    GTK box is up."""
    def one():
        children = child_pids(program.pid)
        return children[0] if len(children) == 1 else None
    return wait_until(one, "the boxes' helper of %d" % program.pid, timeout=5.0)


def toolkit(session, box):
    """Which toolkit drew a box: GTK's windows carry the helper's class."""
    props = session.properties(box.id, "WM_CLASS") or ""
    return "GTK" if '"orvenna-boxes"' in props else "SDL"


def promptly(sanitizer):
    """The outer limit of the time a signal may take to end the program: the sanitizer
    build's leak check at exit takes a good part of a second by itself."""
    return 10.0 if sanitizer.sanitized else 5.0


def start_as_from_a_terminal(launch, path, sanitizer):
    program = launch(path, env=sanitizer.env())
    ignored = program.ignored_signals() & {signal.SIGINT, signal.SIGTERM}
    assert not ignored, "started with %s ignored, not as from a terminal" % ignored
    return program


SIGNALS = pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])


@SIGNALS
def test_signal_at_first_box(session, launch, boxes, sanitizer, bindir, sig):
    """Ctrl+C or SIGTERM at the first box: status 0 at once, the box gone,
    no later stage run (no second box, no scene, no frame)."""
    program = start_as_from_a_terminal(launch, os.path.join(bindir, PROBE), sanitizer)
    box = boxes.next(1, PROGRESS_CAPTION)
    assert toolkit(session, box) == "GTK", "the first box is not the helper's"
    helper = helper_of(program)
    assert_ends_with_zero(program, sig.name + " at the first box",
                          lambda: program.send_signal(sig), promptly(sanitizer))
    assert windows_left(session, program, [helper]) == []
    # Reaped by the program itself before it ended, not left to others.
    assert not os.path.exists("/proc/%d" % helper), "the helper outlived the program"
    events = [e for e, _ in program.probe_events()]
    log("probe events: %s" % " ".join(events))
    assert events.count("box-shown") == 1, "boxes shown: %r" % events
    assert "scene-ready" not in events and "frame" not in events, \
        "the start-up went on after %s: %r" % (sig.name, events)
    sanitizer.assert_clean(sig.name + " at the first box")


@SIGNALS
def test_signal_in_walk(session, launch, boxes, sanitizer, bindir, sig):
    """Ctrl+C or SIGTERM while walking: status 0 at once, the window gone."""
    program = start_as_from_a_terminal(launch, os.path.join(bindir, PROBE), sanitizer)
    boxes.step_through([PROGRESS_CAPTION] * 3)
    main = session.wait_for_window(MAIN_TITLE)
    session.activate(main)
    session.key("w", "a", "w", delay=0)
    session.wait_for(lambda: len([e for e, _ in program.probe_events() if e == "walk"]) == 3 and
                     len(program.frames()) >= 2, "the walk's keys and their frames")
    assert_ends_with_zero(program, sig.name + " in the walk", lambda: program.send_signal(sig),
                          promptly(sanitizer))
    assert windows_left(session, program) == []
    sanitizer.assert_clean(sig.name + " in the walk")


def test_signal_at_error_box(session, launch, boxes, sanitizer, bindir):
    """Ctrl+C at the error box (no noise library): status 1 (the terrain could
    not be made) at once, no empty window opened after it."""
    alone = os.path.join(session.tmp, "alone")
    os.mkdir(alone)
    program = start_as_from_a_terminal(launch, copy_program(bindir, PROBE, alone), sanitizer)
    boxes.next(1, ERROR_CAPTION)
    assert_ends_with_zero(program, "SIGINT at the error box",
                          lambda: program.send_signal(signal.SIGINT), promptly(sanitizer), status=1)
    assert windows_left(session, program) == []
    events = [e for e, _ in program.probe_events()]
    assert "frame" not in events and events.count("box-shown") == 1, \
        "after SIGINT at the error box: %r" % events
    sanitizer.assert_clean("SIGINT at the error box")


# ---- the boxes' helper missing or dying ---------------------------------------


def install_without_helper(session, bindir):
    """The probe with its noise library and SDL's box, and no boxes' GTK
    helper beside it."""
    folder = os.path.join(session.tmp, "no-helper")
    os.mkdir(folder)
    path = copy_program(bindir, PROBE, folder, helper=False)
    shutil.copy2(os.path.join(bindir, "libPerlin.so"), folder)
    assert not os.path.exists(os.path.join(folder, "orvenna-boxes"))
    return path


def finish_start_up(session, program, what):
    """Frames drawn after the boxes, and Alt+F4 ends the run with 0."""
    session.wait_for(lambda: program.frames(), "a frame after the boxes (%s)" % what)
    events = [e for e, _ in program.probe_events()]
    assert events.count("box-shown") == 3 and events.count("box-closed") == 3, \
        "%s: %r" % (what, events)
    main = session.wait_for_window(MAIN_TITLE)
    session.activate(main)
    assert_ends_with_zero(program, "Alt+F4 " + what, lambda: session.key("alt+F4"))


def test_no_boxes_helper(session, launch, boxes, bindir):
    """Without its boxes' helper the program shows SDL's boxes instead, the
    same captions in the same order, and goes on to the terrain."""
    program = launch(install_without_helper(session, bindir))
    for number in (1, 2, 3):
        box = boxes.next(number, PROGRESS_CAPTION)
        assert toolkit(session, box) == "SDL", "box %d: %s drew it" % (
            number, toolkit(session, box))
        session.dismiss_box(box)
    finish_start_up(session, program, "without the helper")


def test_helper_killed_at_a_box(session, launch, boxes, bindir):
    """The helper killed while its box is up: the program neither hangs nor
    loses the message; SDL's box says it instead, the later boxes are SDL's
    too, the start-up goes on, and the dead helper is reaped at once."""
    program = launch(os.path.join(bindir, PROBE))
    first = boxes.next(1, PROGRESS_CAPTION)
    assert toolkit(session, first) == "GTK"
    helper = helper_of(program)
    os.kill(helper, signal.SIGKILL)

    def sdl_box():
        up = session.boxes()
        return up[0] if len(up) == 1 and toolkit(session, up[0]) == "SDL" else None
    box = session.wait_for(sdl_box, "SDL's box in place of the killed helper's", timeout=10)
    assert box.name == PROGRESS_CAPTION
    assert not os.path.exists("/proc/%d" % helper), "the killed helper was not reaped"
    session.dismiss_box(box)
    for number in (2, 3):
        box = boxes.next(number, PROGRESS_CAPTION)
        assert toolkit(session, box) == "SDL", "box %d came from a dead helper" % number
        session.dismiss_box(box)
    finish_start_up(session, program, "after the helper was killed")


def test_helper_ends_with_a_killed_program(session, launch, boxes, bindir):
    """SIGKILL to the program at a box, which nothing can catch: its helper
    ends too and takes its box off the screen."""
    program = launch(os.path.join(bindir, PROBE))
    boxes.next(1, PROGRESS_CAPTION)
    helper = helper_of(program)
    program.kill()
    wait_until(lambda: ended(helper), "the helper to end with the program", timeout=2.0)
    assert windows_left(session, program, [helper]) == []


def package_root(bindir):
    """The unpacked package: ORVENNA_PACKAGE_ROOT, as ctest gives it, or the
    build's own package-root beside its bin folder."""
    root = os.environ.get("ORVENNA_PACKAGE_ROOT") or os.path.join(os.path.dirname(bindir),
                                                                  "package-root")
    assert os.path.isfile(os.path.join(root, "usr", "lib", "orvenna", PROGRAM)), \
        "no unpacked package at %s (build the package target; ctest unpacks it)" % root
    return root


def look_round_for_terrain(session, main):
    """The best picture turning round 30 degrees at a time until one is
    mostly terrain: a new terrain's start view may face a slope or the sky."""
    best = wait_for_picture(session, main, "the terrain")
    for _ in range(12):
        if lit_share(best) > 0.2:
            break
        session.key(*(["d"] * 15), delay=0)
        shot = session.settled_picture(main, "the view after a turn", still_for=0.3)
        if lit_share(shot) > lit_share(best):
            best = shot
    return best


def test_packaged_command(session, launch, boxes, bindir, shots):
    """`orvenna` from the unpacked package's /usr/games on PATH, as its user
    runs it: the three boxes, the terrain, Alt+F4 ends it with 0."""
    root = package_root(bindir)
    home = os.path.join(session.tmp, "home")
    os.mkdir(home)
    path = os.pathsep.join([os.path.join(root, "usr", "games"), os.environ.get("PATH", "")])
    program = launch(PROGRAM, env={"PATH": path, "HOME": home}, cwd=home)
    first = boxes.next(1, PROGRESS_CAPTION)
    packaged = os.path.realpath(os.path.join(root, "usr", "lib", "orvenna"))
    assert os.path.realpath("/proc/%d/exe" % program.pid) == os.path.join(packaged, PROGRAM), \
        "the command on PATH ran %s" % os.path.realpath("/proc/%d/exe" % program.pid)
    with open("/proc/%d/maps" % program.pid) as f:
        libraries = {line.split()[-1] for line in f if "libPerlin" in line}
    assert libraries == {os.path.join(packaged, "libPerlin.so")}, \
        "noise library loaded from %r" % libraries
    shots.save(session.settled_picture(first, "the first box drawn", ready=box_drawn), "box1")
    session.dismiss_box(first)
    for number in (2, 3):
        session.dismiss_box(boxes.next(number, PROGRESS_CAPTION))
    main = session.wait_for_window(MAIN_TITLE)
    session.activate(main)
    picture = look_round_for_terrain(session, main)
    shots.save(picture, "main")
    shares = tone_shares(picture)
    log("packaged program: %.0f%% lit, tones %s" % (100 * lit_share(picture),
                                                    percentages(shares)))
    assert lit_share(picture) > 0.2 and sum(shares.values()) > 0.1, \
        "no terrain from the packaged program: %s" % percentages(shares)
    session.activate(main)
    assert_ends_with_zero(program, "Alt+F4", lambda: session.key("alt+F4"))
