"""The endless world, end to end: a walk far past the start's land, the line the program
leaves on stdout, and the two commands in it.

Run by ctest, or by hand:
python3 -m pytest tests/e2e/test_endless.py --bindir build/release/bin -s
"""

import os
import re
import signal
import time

import pytest
from PIL import Image

from harness import (MAIN_TITLE, PROGRESS_CAPTION, assert_ends_with_zero, log, run,
                     set_xft_dpi, tree_cpu_seconds)

PROBE = "orvenna_probe"
SEED = 42
# 1,000 steps of 5 units: 5,000 units along +z from the start, far past the
# 250 region's edge at 1,250 and past the land made before the first frame.
STEPS = 1000
EXIT_LINE = re.compile(
    r"place (-?\d+),(-?\d+): orvenna --endless --seed (\d+) --at (-?\d+),(-?\d+) starts here "
    r"again, orvenna --export DIR --seed (\d+) --size 1025 --origin (-?\d+),(-?\d+) exports "
    r"the land around it\n")


def is_background(p):
    """The clear colour, black, where no land is drawn (the darkest shaded rock is lighter)."""
    return max(p) <= 4


def land_to_the_horizon(picture):
    """(upper-middle background share, largest background share of a block of the lowest
    third, where the land is near and unfogged: a missing patch there is a hole)."""
    w, h = picture.width, picture.height
    band = [picture.pixel(x, y) for y in range(h // 3, h // 2) for x in range(w // 4, 3 * w // 4)]
    upper = sum(1 for p in band if is_background(p)) / len(band)
    worst = 0.0
    block = max(8, w // 16)
    for y0 in range(2 * h // 3, h - block + 1, block):
        for x0 in range(0, w - block + 1, block):
            holes = sum(1 for y in range(y0, y0 + block) for x in range(x0, x0 + block)
                        if is_background(picture.pixel(x, y)))
            worst = max(worst, holes / (block * block))
    return upper, worst


def start(session, launch, sanitizer, bindir, args):
    program = launch(os.path.join(bindir, PROBE), env=sanitizer.env(),
                     args=["--endless", "--seed", str(SEED)] + args)
    for _ in range(3):
        box = session.wait_for(lambda: session.boxes() or None, "a progress box")
        assert box[0].name == PROGRESS_CAPTION
        session.dismiss_box(box[0])
    main = session.wait_for_window(MAIN_TITLE)
    session.activate(main)
    session.wait_for(lambda: program.frames(), "the first frame")
    return program, main


def difference(a, b):
    """Mean absolute difference of two pictures of one size, 0 to 255."""
    pa, pb = list(a.pixels()), list(b.pixels())
    assert len(pa) == len(pb)
    return sum(abs(x - y) for p, q in zip(pa, pb) for x, y in zip(p, q)) / (3 * len(pa))


def test_walk_past_the_start_then_start_and_export_there(session, launch, sanitizer, bindir,
                                                        shots, tmp_path):
    s = session
    program, main = start(s, launch, sanitizer, bindir, [])
    start_view = s.settled_picture(main, "the start view", still_for=0.5)
    shots.save(start_view, "start")

    # Straight ahead, in bursts, each drawn before the next.
    for _ in range(STEPS // 50):
        s.key(*(["w"] * 50), delay=0)
    far = s.settled_picture(main, "the view after the walk", still_for=1.0)
    shots.save(far, "far")
    upper, worst = land_to_the_horizon(far)
    log("after %d steps: %.1f %% of the upper middle and at most %.1f %% of a lower block "
        "of the lowest third are background" % (STEPS, 100 * upper, 100 * worst))
    assert upper < 0.9, "no land toward the horizon after the walk"
    assert worst < 0.25, "a hole of background in the land after the walk"
    assert far.differing_pixels(start_view) > far.width * far.height // 4, \
        "the walk did not move the view"

    # The land around the eye made: no frame, no thread at work, the picture kept.
    frames, cpu, mark = len(program.frames()), tree_cpu_seconds(program.pid), time.monotonic()
    time.sleep(5.0)
    cpu = (tree_cpu_seconds(program.pid) - cpu) / (time.monotonic() - mark)
    frames = len(program.frames()) - frames
    log("at rest after the walk: %d frames, %.2f %% of one core" % (frames, 100 * cpu))
    assert frames == 0 and cpu <= 0.02
    assert s.screenshot(main).differing_pixels(far) == 0, "the picture changed at rest"

    s.activate(main)
    assert_ends_with_zero(program, "SIGTERM", lambda: program.send_signal(signal.SIGTERM))
    said = program.stdout_text().splitlines(keepends=True)
    log("stdout: %r" % said)
    assert said[0].startswith("seed %d: " % SEED)
    assert len(said) == 2, "stdout: %r" % said
    m = EXIT_LINE.fullmatch(said[1])
    assert m is not None, "exit line: %r" % said[1]
    x, z = int(m.group(1)), int(m.group(2))
    assert (int(m.group(3)), int(m.group(6))) == (SEED, SEED)
    assert (int(m.group(4)), int(m.group(5))) == (x, z)
    # Heading +z from 0,0, 5 units a step: the eye went STEPS x 5 units along z.
    assert abs(x) <= 1 and abs(z - 5 * STEPS) <= 5, "the place %d,%d" % (x, z)
    origin = (int(m.group(7)), int(m.group(8)))
    grounds = [e for e, _ in program.probe_events() if e.startswith("ground-")]
    assert len(grounds) == 1, grounds
    ground = float(grounds[0][len("ground-"):])

    # The first command: the same place, the same picture as before leaving,
    # nearer to it than the start view is.
    again, main = start(s, launch, sanitizer, bindir, ["--at", "%d,%d" % (x, z)])
    there = s.settled_picture(main, "the view at the place again", still_for=1.0)
    shots.save(there, "again")
    near, away = difference(there, far), difference(there, start_view)
    log("at the place again: %.1f from the picture before leaving, %.1f from the start" % (
        near, away))
    assert near < 0.25 * away and near < 12, "not the same place"
    assert_ends_with_zero(again, "SIGTERM", lambda: again.send_signal(signal.SIGTERM))

    # The second: the export's centre sample is the ground at the place.
    folder = tmp_path / "around"
    folder.mkdir()
    out = run([os.path.join(bindir, "orvenna"), "--export", str(folder), "--seed", str(SEED),
               "--size", "1025", "--origin", "%d,%d" % origin], timeout=120)
    log("export: %r" % (out,))
    heights = Image.open(folder / "height.png")
    assert heights.size == (1025, 1025)
    centre = heights.getpixel((512, 512))
    # Sample heights: the byte over 255 of the 400 units the ground spans.
    log("export centre byte %d, ground at the place %.3f" % (centre, ground))
    assert abs(centre * 400.0 / 255.0 - ground) < 1e-3
    sanitizer.assert_clean("the endless walk, the start there and the export")


@pytest.mark.parametrize("dpi", [96, 192])
def test_a_start_a_million_units_out_draws_land_with_no_hole_and_stands_still(
        session, launch, sanitizer, bindir, shots, dpi):
    s = session
    if dpi != 96:
        set_xft_dpi(s.env(), dpi)
    program, main = start(s, launch, sanitizer, bindir, ["--at", "1000000,1000000"])
    picture = s.settled_picture(main, "the view a million units out", still_for=1.0)
    shots.save(picture, "million-%d" % dpi)
    upper, worst = land_to_the_horizon(picture)
    log("a million units out: %.1f %% of the upper middle and at most %.1f %% of a lower "
        "block of the lowest third are background" % (100 * upper, 100 * worst))
    assert upper < 0.9 and worst < 0.25
    assert picture.distinct_colours() > 200, "the picture is (nearly) uniform"
    # Two frames of the standing eye, the second drawn after a turn there and back.
    s.key("a", "d", delay=50)
    again = s.settled_picture(main, "the view after a turn there and back", still_for=0.5)
    assert again.differing_pixels(picture) == 0, "the picture moved with the eye standing"
    assert_ends_with_zero(program, "SIGTERM", lambda: program.send_signal(signal.SIGTERM))
    said = program.stdout_text().splitlines()
    assert said[-1].startswith("place 1000000,1000000: "), said
    sanitizer.assert_clean("the start a million units out")
